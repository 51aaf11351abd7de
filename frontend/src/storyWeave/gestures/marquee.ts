// The rectangle selection on the time axis: a press on an empty spot of a
// lane, 5 px of movement, hits highlighted while dragging, and the hits
// selected on release (added with Shift; scenes with Control).
import type { WeavePage } from "../page/context";
import { replace, union } from "../page/selection";
import { edgeSpeed, hits, MOVE_THRESHOLD, nearest, scrollBy, spanBox, type Box, type Card } from "./rectangle";

interface Drag {
  pointer: number;
  /** The anchor in the scroller's content pixels. */
  anchor: { x: number; y: number };
  moved: boolean;
  scroller: HTMLElement;
  last: { x: number; y: number; shift: boolean; control: boolean };
  frame: number;
  lastScroll: number;
}

const EMPTY_EXCLUDES = ".sw-bar, .sw-bubble, .sw-edge, .sw-lane-head, button, input";

export function mountMarquee(page: WeavePage): { cancel(): boolean } {
  const rect = page.el("weave-selection-rect");
  let drag: Drag | null = null;

  const contentPoint = (scroller: HTMLElement, x: number, y: number) => {
    const box = scroller.getBoundingClientRect();
    return { x: x - box.left + scroller.scrollLeft, y: y - box.top + scroller.scrollTop };
  };

  const cards = (scenes: boolean): Card[] => {
    const out: Card[] = [];
    for (const el of document.querySelectorAll<HTMLElement>(".sw-bar[data-fact]")) {
      const id = el.dataset.fact!;
      const isScene = !!page.model.events.get(id)?.parentId;
      if (scenes) {
        if (isScene) out.push({ id, box: boxOf(el) });
        for (const marker of el.querySelectorAll<HTMLElement>("[data-scene]")) out.push({ id: marker.dataset.scene!, box: boxOf(marker) });
      } else if (!isScene) out.push({ id, box: boxOf(el) });
    }
    return out;
  };

  const current = (d: Drag) => {
    const b = d.scroller.getBoundingClientRect();
    const viewport: Box = { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
    const anchor = { x: d.anchor.x - d.scroller.scrollLeft + b.left, y: d.anchor.y - d.scroller.scrollTop + b.top };
    const box = spanBox(anchor, d.last, viewport);
    const found = hits(cards(d.last.control), box);
    return { box, found, anchor };
  };

  const paint = (d: Drag) => {
    const { box, found } = current(d);
    rect.hidden = false;
    Object.assign(rect.style, { left: `${box.left}px`, top: `${box.top}px`, width: `${box.right - box.left}px`, height: `${box.bottom - box.top}px` });
    const ids = new Set(found.map((c) => c.id));
    for (const el of document.querySelectorAll<HTMLElement>("[data-fact], [data-scene]")) {
      el.classList.toggle("is-rect-hit", ids.has(el.dataset.scene ?? el.dataset.fact!));
    }
  };

  const tick = () => {
    if (!drag) return;
    drag.frame = 0;
    const now = performance.now();
    const b = drag.scroller.getBoundingClientRect();
    const speed = edgeSpeed(drag.last.y, b.top, b.bottom);
    if (speed !== 0 && now - drag.lastScroll >= 32) {
      drag.lastScroll = now;
      const before = drag.scroller.scrollTop;
      drag.scroller.scrollTop += scrollBy(speed, 10);
      if (drag.scroller.scrollTop !== before) drag.frame = requestAnimationFrame(tick);
    } else if (speed !== 0) drag.frame = requestAnimationFrame(tick);
    paint(drag);
  };

  const end = (commit: boolean) => {
    const d = drag;
    drag = null;
    if (!d) return false;
    if (d.frame) cancelAnimationFrame(d.frame);
    rect.hidden = true;
    for (const el of document.querySelectorAll(".is-rect-hit")) el.classList.remove("is-rect-hit");
    if (!commit) return true;
    if (!d.moved) {
      if (page.model.view.selection) page.select(null);
      return true;
    }
    const { found, anchor } = current(d);
    if (found.length === 0) {
      if (!d.last.shift) page.select(null);
      return true;
    }
    const primary = nearest(found, anchor)!.id;
    const ids = found.map((c) => c.id);
    const next = d.last.shift ? union(page.model.view.selection, "fact", ids, primary) : replace("fact", ids, primary);
    page.select(next, { focus: true });
    document.querySelector<HTMLElement>(`[data-fact="${CSS.escape(primary)}"]`)?.focus();
    return true;
  };

  document.addEventListener("pointerdown", (e) => {
    const target = e.target as HTMLElement;
    if (e.button !== 0 || page.busy() || drag) return;
    const lanes = target.closest<HTMLElement>("[data-world=lanes]");
    if (!lanes || target.closest(EMPTY_EXCLUDES) || target.closest(".hidden-lane")) return;
    const scroller = lanes.closest<HTMLElement>("[data-world=scroller]") ?? lanes;
    drag = {
      pointer: e.pointerId,
      anchor: contentPoint(scroller, e.clientX, e.clientY),
      moved: false,
      scroller,
      last: { x: e.clientX, y: e.clientY, shift: e.shiftKey, control: e.ctrlKey || e.metaKey },
      frame: 0,
      lastScroll: 0,
    };
  });
  document.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.pointer) return;
    drag.last = { x: e.clientX, y: e.clientY, shift: e.shiftKey, control: e.ctrlKey || e.metaKey };
    if (!drag.moved) {
      const start = current(drag).anchor;
      if (Math.hypot(e.clientX - start.x, e.clientY - start.y) < MOVE_THRESHOLD) return;
      drag.moved = true;
    }
    if (!drag.frame) drag.frame = requestAnimationFrame(tick);
  });
  document.addEventListener("pointerup", (e) => {
    if (drag && e.pointerId === drag.pointer) end(true);
  });
  document.addEventListener("pointercancel", () => end(false));
  window.addEventListener("blur", () => end(false));
  return { cancel: () => end(false) };
}

function boxOf(el: HTMLElement): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}
