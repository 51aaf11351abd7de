// The reading zone's wheel, minimap and telling hint.
import { quoted } from "./names";
import { zoomRows } from "./rows";
import { zoomScale } from "./units";
import type { ReadingZone } from "./zone";

const HINT_GAP = 7;

export function wireExtras(zone: ReadingZone): void {
  const { page, root } = zone;
  const m = page.model;
  const scroller = zone.q("[data-rd-scroller]");

  scroller.addEventListener(
    "wheel",
    (event) => {
      if (page.busy()) {
        event.preventDefault();
        return;
      }
      if (event.ctrlKey) {
        event.preventDefault();
        const before = event.clientX - scroller.getBoundingClientRect().left + scroller.scrollLeft;
        const width = scroller.scrollWidth;
        if (m.view.readMode === "units") m.view.readScale = zoomScale(m.view.readScale, Math.exp(-event.deltaY * 0.002));
        else if (zone.rowLayout) m.view.readZoom = zoomRows(zone.rowLayout.limit, zone.rowLayout.base, event.deltaY < 0 ? "in" : "out") ?? 0;
        zone.redraw();
        // The place under the pointer stays under it.
        if (width > 0) scroller.scrollLeft += before * (scroller.scrollWidth / width) - before;
        // The cards now under the view are written before it is painted.
        zone.scrolled();
        page.viewEdit("reading-zoom");
        return;
      }
      const vertical = Math.abs(event.deltaY) > Math.abs(event.deltaX);
      const overflowsDown = scroller.scrollHeight > scroller.clientHeight;
      if (vertical && overflowsDown && !event.shiftKey) return;
      event.preventDefault();
      scroller.scrollLeft += vertical ? event.deltaY : event.deltaX;
      page.viewEdit("reading-pan");
    },
    { passive: false },
  );

  let frame = 0;
  scroller.addEventListener("scroll", () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      zone.moveMinimapWindow();
      zone.scrolled();
    });
  });

  const map = zone.q("[data-rd-minimap]");
  const centreAt = (clientX: number) => {
    const lines = map.querySelector<HTMLElement>("[data-rd-map]");
    const layout = zone.rowLayout;
    if (!lines || !layout) return;
    const box = lines.getBoundingClientRect();
    const col = ((clientX - box.left) / Math.max(1, box.width)) * layout.widest;
    scroller.scrollLeft = 120 + col * layout.cell - scroller.clientWidth / 2;
  };
  let mapDrag = false;
  map.addEventListener("pointerdown", (event) => {
    mapDrag = true;
    centreAt(event.clientX);
  });
  map.addEventListener("pointermove", (event) => mapDrag && centreAt(event.clientX));
  root.ownerDocument.addEventListener("pointerup", () => (mapDrag = false));
  map.addEventListener("keydown", (event) => {
    const step = Math.max(zone.rowLayout?.cell ?? 8, scroller.clientWidth * 0.15);
    if (event.key === "Home") scroller.scrollLeft = 0;
    else if (event.key === "End") scroller.scrollLeft = scroller.scrollWidth;
    else if (event.key === "ArrowLeft") scroller.scrollLeft -= step;
    else if (event.key === "ArrowRight") scroller.scrollLeft += step;
    else return;
    event.preventDefault();
  });

  const hint = zone.q("[data-rd-hint]");
  let hinted: string | null = null;
  const hide = () => {
    hint.hidden = true;
    if (hinted) for (const el of root.querySelectorAll(`[data-occ="${quoted(hinted)}"]`)) el.classList.remove("is-hinted");
    hinted = null;
  };
  const show = (el: HTMLElement) => {
    const id = el.dataset.occ!;
    if (hinted === id) return;
    hide();
    hinted = id;
    const all = [...root.querySelectorAll<HTMLElement>(`[data-occ="${quoted(id)}"]`)];
    all.forEach((piece) => piece.classList.add("is-hinted"));
    hint.textContent = m.view.readMode === "units" ? (el.title ?? "") : (el.getAttribute("aria-label") ?? "");
    hint.hidden = false;
    const view = scroller.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const left = Math.max(box.left, view.left);
    const right = Math.min(box.right, view.right);
    const width = Math.min(450, hint.offsetWidth || 450);
    hint.style.left = `${(left + right) / 2 - width / 2}px`;
    const below = box.bottom + HINT_GAP;
    const room = innerHeight - below > (hint.offsetHeight || 24);
    hint.style.top = `${room ? below : box.top - HINT_GAP - (hint.offsetHeight || 24)}px`;
  };
  root.addEventListener("pointerover", (event) => {
    const el = (event.target as HTMLElement).closest<HTMLElement>("[data-occ]");
    if (!el || event.buttons !== 0 || page.busy()) return hide();
    show(el);
  });
  root.addEventListener("focusin", (event) => {
    const el = (event.target as HTMLElement).closest<HTMLElement>(".rd-block[data-occ]");
    if (el) show(el);
  });
  root.addEventListener("pointerdown", hide);
  root.addEventListener("pointerleave", hide);
  root.ownerDocument.defaultView?.addEventListener("blur", hide);
  scroller.addEventListener("scroll", hide);
}
