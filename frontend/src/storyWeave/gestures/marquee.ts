// The rectangle selection in both zones: a press on an empty spot (a lane of
// the time axis, or the reading zone's rows outside cards and controls), 5 px
// of movement, hits highlighted while dragging, and the hits selected on
// release (added with Shift; on the time axis scenes with Control). On the
// time axis the anchor is a minute, so it stays on its time while the axis
// pans under a rectangle drawn to its side edges.
import type { WeavePage } from "../page/context";
import { replace, union } from "../page/selection";
import { worldAxis } from "../world/index";
import { hits, MOVE_THRESHOLD, nearest, RECTANGLE_SCROLL, rectangleScroll, spanBox, type Box, type Card } from "./rectangle";

interface ZoneKind {
  type: "fact" | "occurrence";
  scroller: HTMLElement;
  /** Pixels per frame at full speed, across and down. */
  across: number;
}

interface Drag {
  zone: ZoneKind;
  pointer: number;
  /** The anchor in the scroller's content pixels. */
  anchor: { x: number; y: number };
  /** On the time axis, the anchor's minute. */
  minute: number | null;
  moved: boolean;
  scroller: HTMLElement;
  last: { x: number; y: number; shift: boolean; control: boolean };
  frame: number;
  lastScroll: number;
}

const WORLD_EXCLUDES = ".sw-bar, .sw-bubble, .sw-edge, .sw-lane-head, .hidden-lane, button, input";
const READING_EXCLUDES = "button, [role=button], input, select, textarea, a, [tabindex], [data-occ], [data-grip]";

/** The zone a press on an empty spot starts a rectangle in, or null. */
function zoneAt(target: HTMLElement): ZoneKind | null {
  const lanes = target.closest<HTMLElement>("[data-world=lanes]");
  if (lanes) {
    if (target.closest(WORLD_EXCLUDES)) return null;
    return { type: "fact", scroller: lanes.closest<HTMLElement>("[data-world=scroller]") ?? lanes, across: RECTANGLE_SCROLL.axis };
  }
  const content = target.closest<HTMLElement>("[data-rd-content]");
  const scroller = content?.closest<HTMLElement>("[data-rd-scroller]");
  if (!content || !scroller) return null;
  const control = target.closest<HTMLElement>(READING_EXCLUDES);
  if (control && content.contains(control)) return null;
  return { type: "occurrence", scroller, across: 15 };
}

export function mountMarquee(page: WeavePage): { cancel(): boolean } {
  const rect = page.el("weave-selection-rect");
  let drag: Drag | null = null;

  const contentPoint = (scroller: HTMLElement, x: number, y: number) => {
    const box = scroller.getBoundingClientRect();
    return { x: x - box.left + scroller.scrollLeft, y: y - box.top + scroller.scrollTop };
  };

  const cards = (zone: ZoneKind, scenes: boolean): Card[] => {
    const out: Card[] = [];
    if (zone.type === "occurrence") {
      const seen = new Map<string, Card>();
      // A telling cut across rows has several pieces: its box spans them all.
      for (const el of zone.scroller.querySelectorAll<HTMLElement>("[data-occ]")) {
        const box = boxOf(el);
        const had = seen.get(el.dataset.occ!);
        if (!had) seen.set(el.dataset.occ!, { id: el.dataset.occ!, box });
        else
          had.box = {
            left: Math.min(had.box.left, box.left),
            top: Math.min(had.box.top, box.top),
            right: Math.max(had.box.right, box.right),
            bottom: Math.max(had.box.bottom, box.bottom),
          };
      }
      return [...seen.values()];
    }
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
    const axis = d.minute === null ? null : worldAxis();
    const x = axis ? axis.clientXOf(d.minute!) : d.anchor.x - d.scroller.scrollLeft + b.left;
    const anchor = { x, y: d.anchor.y - d.scroller.scrollTop + b.top };
    const box = spanBox(anchor, d.last, viewport);
    const found = hits(cards(d.zone, d.zone.type === "fact" && d.last.control), box);
    return { box, found, anchor };
  };

  const paint = (d: Drag) => {
    const { box, found } = current(d);
    rect.hidden = false;
    Object.assign(rect.style, { left: `${box.left}px`, top: `${box.top}px`, width: `${box.right - box.left}px`, height: `${box.bottom - box.top}px` });
    const ids = new Set(found.map((c) => c.id));
    for (const el of d.scroller.querySelectorAll<HTMLElement>("[data-fact], [data-scene], [data-occ]")) {
      el.classList.toggle("is-rect-hit", ids.has(el.dataset.scene ?? el.dataset.occ ?? el.dataset.fact!));
    }
  };

  const tick = () => {
    if (!drag) return;
    drag.frame = 0;
    const now = performance.now();
    const b = drag.scroller.getBoundingClientRect();
    const axis = drag.minute === null ? null : worldAxis();
    const side = axis ? axis.timeArea() : { left: b.left, right: b.right };
    const step = rectangleScroll(drag.last, b, { ...side, full: drag.zone.across });
    if ((step.down !== 0 || step.across !== 0) && now - drag.lastScroll >= 32) {
      drag.lastScroll = now;
      const before = drag.scroller.scrollTop;
      drag.scroller.scrollTop += step.down;
      let moved = drag.scroller.scrollTop !== before;
      if (axis) moved = axis.pan(step.across) || moved;
      else {
        const left = drag.scroller.scrollLeft;
        drag.scroller.scrollLeft += step.across;
        moved ||= drag.scroller.scrollLeft !== left;
      }
      if (moved) drag.frame = requestAnimationFrame(tick);
    } else if (step.down !== 0 || step.across !== 0) drag.frame = requestAnimationFrame(tick);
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
    const type = d.zone.type;
    const next = d.last.shift ? union(page.model.view.selection, type, ids, primary) : replace(type, ids, primary);
    page.select(next, { focus: true });
    const attr = type === "occurrence" ? "data-occ" : "data-fact";
    [...d.scroller.querySelectorAll<HTMLElement>(`[${attr}]`)].find((el) => el.getAttribute(attr) === primary)?.focus();
    return true;
  };

  document.addEventListener("pointerdown", (e) => {
    const target = e.target as HTMLElement;
    if (e.button !== 0 || page.busy() || drag) return;
    const zone = zoneAt(target);
    if (!zone) return;
    const scroller = zone.scroller;
    drag = {
      zone,
      pointer: e.pointerId,
      anchor: contentPoint(scroller, e.clientX, e.clientY),
      minute: zone.type === "fact" ? (worldAxis()?.minuteAt(e.clientX) ?? null) : null,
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
