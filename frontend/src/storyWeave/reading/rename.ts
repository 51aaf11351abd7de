// Renaming in place: a double click on a part's title, or a click on the
// event name in the telling inspector, opens a box over it. While open, what
// is typed travels in the host's snapshots; Enter or leaving the box makes it
// one operation, Escape drops it.
import type { Document } from "../model/types";
import type { ReadingZone } from "./zone";

const PENDING = "reading-rename";

interface Renamed {
  label: string;
  value: string;
  /** Writes the typed name into a document copy for the host's snapshot. */
  pending(document: Document, value: string): void;
  /** Writes it into the model; answers whether it changed. */
  commit(value: string): boolean;
  done(): void;
}

function inlineBox(zone: ReadingZone, host: HTMLElement, r: Renamed): void {
  const { page } = zone;
  const box = host.ownerDocument.createElement("input");
  box.className = "rd-rename";
  box.value = r.value;
  box.maxLength = 80;
  box.setAttribute("aria-label", r.label);
  box.dataset.inlineBox = "";
  host.append(box);
  page.setPending(PENDING, { inline: true, apply: (document) => r.pending(document, box.value) });
  let done = false;
  const close = (keep: boolean) => {
    if (done) return;
    done = true;
    page.setPending(PENDING, null);
    const start = page.startOperation();
    const changed = keep && r.commit(box.value);
    page.recordOperation(start);
    box.remove();
    if (changed || !keep) r.done();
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

export function renamePart(zone: ReadingZone, head: HTMLElement): void {
  const { page } = zone;
  const partId = head.dataset.part!;
  const part = page.model.parts.find((p) => p.id === partId);
  if (!part || page.busy()) return;
  const index = () => page.model.parts.findIndex((p) => p.id === partId);
  inlineBox(zone, head.parentElement!, {
    label: "篇章标题",
    value: part.title,
    pending: (document, value) => {
      const i = index();
      if (i >= 0 && document.parts[i]) document.parts[i].title = value;
    },
    commit: (value) => {
      const target = page.model.parts[index()];
      if (!target || target.title === value) return false;
      target.title = value;
      return true;
    },
    done: () => zone.redraw(),
  });
}

/** The telling inspector's event name: renamed in place, the whole page redrawn. */
export function renameFact(zone: ReadingZone, button: HTMLElement, after: () => void): void {
  const { page } = zone;
  const factId = button.dataset.factId!;
  const fact = page.model.events.get(factId);
  if (!fact || page.busy()) return;
  inlineBox(zone, button.parentElement!, {
    label: "事件标题",
    value: fact.title,
    pending: (document, value) => {
      const record = document.facts.find((f) => f.id === factId);
      if (record) record.title = value.trim();
    },
    commit: (value) => {
      const title = value.trim();
      const target = page.model.events.get(factId);
      if (!target || target.title === title) return false;
      target.title = title;
      return true;
    },
    done: after,
  });
}
