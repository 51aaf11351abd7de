// Renaming a part in place: a double click on its title opens a box over it.
// While open, what is typed travels in the host's snapshots; Enter or leaving
// the box makes it one operation, Escape drops it.
import type { ReadingZone } from "./zone";

const PENDING = "reading-part-title";

export function renamePart(zone: ReadingZone, head: HTMLElement): void {
  const { page } = zone;
  const partId = head.dataset.part!;
  const part = page.model.parts.find((p) => p.id === partId);
  if (!part || page.busy()) return;
  const box = head.ownerDocument.createElement("input");
  box.className = "rd-rename";
  box.value = part.title;
  box.maxLength = 80;
  box.setAttribute("aria-label", "篇章标题");
  box.dataset.inlineBox = "";
  head.parentElement!.append(box);
  const index = () => page.model.parts.findIndex((p) => p.id === partId);
  page.setPending(PENDING, {
    inline: true,
    apply: (document) => {
      const i = index();
      if (i >= 0 && document.parts[i]) document.parts[i].title = box.value;
    },
  });
  let done = false;
  const close = (keep: boolean) => {
    if (done) return;
    done = true;
    page.setPending(PENDING, null);
    const target = page.model.parts[index()];
    if (keep && target && target.title !== box.value) {
      const start = page.startOperation();
      target.title = box.value;
      page.recordOperation(start);
    }
    box.remove();
    zone.redraw();
  };
  box.addEventListener("keydown", (event) => {
    if (event.isComposing) return;
    if (event.key === "Enter") close(true);
    else if (event.key === "Escape") {
      event.stopPropagation();
      close(false);
    }
  });
  box.addEventListener("blur", () => close(true));
  box.focus();
  box.select();
}
