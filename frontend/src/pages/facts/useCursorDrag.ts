import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { edgeScroller, edgeScrollSpeed } from "./trackPlaces";
import { chapterAt, type ChapterWindow } from "./windowModel";

/** Movement before a press on a row counts as a drag, not a click. */
export const DRAG_PX = 4;

interface Follow {
  window: ChapterWindow;
  axis: number;
  onCursor: (n: number) => void;
  /** Moves the window by some chapters while the pointer is held near an edge. */
  onPan: (chapters: number) => void;
}

/**
 * The press handler of a row the chapter cursor can be dragged from (a track,
 * a card's summary track, the arcs band, a relation row): past 4 px the cursor
 * follows the pointer, the window scrolls near an edge, and the click that
 * ends the drag is swallowed. Escape, a lost pointer or a lost window focus
 * ends it where it is.
 */
export function useCursorDrag(win: ChapterWindow, axis: number, onCursor: (n: number) => void, onPan: (chapters: number) => void) {
  // A drag outlives renders while the window scrolls under it; it reads the latest of these.
  const latest = useRef<Follow>({ window: win, axis, onCursor, onPan });
  useEffect(() => {
    latest.current = { window: win, axis, onCursor, onPan };
  });
  // The drag under way, if any: a row that goes away mid-drag leaves no listener or scroller behind.
  const active = useRef<(() => void) | null>(null);
  useEffect(() => () => active.current?.(), []);
  return (e: ReactPointerEvent<HTMLElement>) => pressRow(e, latest, active);
}

/** A keydown listener that ends a drag on Escape (while `active` says so) and keeps the key from anything else. */
export function onEscape(end: () => void, active: () => boolean = () => true) {
  return (ev: KeyboardEvent) => {
    if (ev.key !== "Escape" || !active()) return;
    ev.preventDefault();
    ev.stopPropagation();
    end();
  };
}

function pressRow(e: ReactPointerEvent<HTMLElement>, latest: { current: Follow }, active: { current: (() => void) | null }) {
  if (e.button !== 0) return;
  active.current?.();
  const target = e.currentTarget;
  const startX = e.clientX;
  let lastX = startX;
  let moved = false;
  // Escape stops the cursor where it is; the release that follows is still no click.
  let stopped = false;
  const fraction = (clientX: number) => {
    const r = target.getBoundingClientRect();
    return r.width > 0 ? (clientX - r.left) / r.width : 0;
  };
  const at = (clientX: number) => chapterAt(fraction(clientX), latest.current.window, latest.current.axis);
  const scroller = edgeScroller(
    (d) => latest.current.onPan(d),
    () => latest.current.onCursor(at(lastX)),
  );
  const move = (ev: PointerEvent) => {
    // Released off the row before the drag began (nothing captured the pointer): no pointerup came here.
    if (ev.buttons === 0) {
      end();
      return;
    }
    if (stopped || (!moved && Math.abs(ev.clientX - startX) < DRAG_PX)) return;
    if (!moved) target.setPointerCapture?.(ev.pointerId);
    moved = true;
    lastX = ev.clientX;
    const r = target.getBoundingClientRect();
    scroller.update(edgeScrollSpeed(ev.clientX - r.left, r.width, latest.current.window.count));
    latest.current.onCursor(at(ev.clientX));
  };
  const swallow = (ev: MouseEvent) => {
    ev.stopPropagation();
    ev.preventDefault();
  };
  const end = () => {
    if (active.current === end) active.current = null;
    scroller.stop();
    target.removeEventListener("pointermove", move);
    target.removeEventListener("lostpointercapture", end);
    target.removeEventListener("pointerup", end);
    target.removeEventListener("pointercancel", end);
    window.removeEventListener("keydown", escape, true);
    window.removeEventListener("blur", end);
    if (!moved) return;
    window.addEventListener("click", swallow, { capture: true, once: true });
    // A drag released off the page sends no click; the next real one must not be lost.
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  const escape = onEscape(
    () => {
      stopped = true;
      scroller.stop();
    },
    () => moved && !stopped,
  );
  active.current = end;
  target.addEventListener("pointermove", move);
  target.addEventListener("lostpointercapture", end);
  target.addEventListener("pointerup", end);
  target.addEventListener("pointercancel", end);
  window.addEventListener("keydown", escape, true);
  window.addEventListener("blur", end);
}
