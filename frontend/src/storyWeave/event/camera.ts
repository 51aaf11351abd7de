// Zoom and pan of the event canvas: the canvas sits scaled on a larger travel
// area inside the scrolling view; the wheel zooms around the pointer, a drag on
// empty canvas pans, and each event keeps its own view for the frame's life.
import type { Core } from "./core";
import { covered } from "./keys";
import { type Box, centreAt, fitView, homeView, percentText, scrollFor, STEP, TRAVEL, type View, wheelFactor, zoomAround } from "./zoom";

const RULER = 26;
const COMPACT = 1080;

export interface Camera {
  /** After a draw: sizes the travel area and shows the event's view. */
  update(eventId: string): void;
  scale(): number;
}

/** Zooming waits while a drag, a form popover or a dialog is open. */
export function zoomBlocked(c: Core): boolean {
  return c.s.drag !== null || c.editor.busy() || covered(c) || c.app.querySelector("[data-ep-pop]:not([hidden]) form") !== null;
}

/** Targets where a press pans: the view, the canvas itself, the ruler and the wires. */
function empty(target: EventTarget | null, c: Core): boolean {
  const el = target as Element | null;
  if (!el || !c.app.contains(el)) return false;
  return el === c.canvas || el.matches("[data-ep-view],[data-ep-travel]") || el.closest(".ep-ruler,.ep-wires") !== null;
}

export function bindCamera(c: Core): Camera {
  const view = c.q("[data-ep-view]");
  const travel = document.createElement("div");
  travel.className = "ep-travel";
  travel.dataset.epTravel = "";
  view.replaceChild(travel, c.canvas);
  travel.appendChild(c.canvas);
  // An event absent here is at its first view, which follows the canvas and viewport sizes.
  const views = new Map<string, View>();
  let shown: string | null = null;
  let now: View = { scale: 1, cx: 0, cy: 0 };
  let set = { left: 0, top: 0 };

  const port = (): Box => ({ width: view.clientWidth || 1200, height: view.clientHeight || 800 });
  const size = (): Box => ({ width: parseFloat(c.canvas.style.width) || 0, height: parseFloat(c.canvas.style.height) || 0 });

  /** Keeps the ruler at the top of the view unless it would take too much of it. */
  function pin(): void {
    const ruler = c.canvas.querySelector<HTMLElement>(".ep-ruler");
    if (!ruler) return;
    const p = port();
    const offset = (view.scrollTop - TRAVEL * p.height) / now.scale;
    const room = size().height - RULER;
    const y = RULER * now.scale <= 0.3 * p.height ? Math.min(Math.max(0, offset), Math.max(0, room)) : 0;
    ruler.style.transform = y ? `translateY(${y}px)` : "";
  }

  function place(next: View | null): void {
    const p = port();
    now = next ?? homeView(size(), p);
    if (shown && next) views.set(shown, next);
    const s = size();
    travel.style.width = `${s.width * now.scale + 2 * TRAVEL * p.width}px`;
    travel.style.height = `${s.height * now.scale + 2 * TRAVEL * p.height}px`;
    c.canvas.style.left = `${TRAVEL * p.width}px`;
    c.canvas.style.top = `${TRAVEL * p.height}px`;
    c.canvas.style.transform = now.scale === 1 ? "" : `scale(${now.scale})`;
    const to = scrollFor(now, p);
    view.scrollLeft = to.left;
    view.scrollTop = to.top;
    // The scroll event of this placement is not the author's.
    set = { left: view.scrollLeft, top: view.scrollTop };
    pin();
    const label = c.app.querySelector<HTMLElement>('[data-zoom="reset"]');
    if (label) label.textContent = percentText(now.scale);
    c.app.classList.toggle("is-compact", p.width < COMPACT);
  }

  view.addEventListener("scroll", () => {
    pin();
    if (!shown || (Math.abs(view.scrollLeft - set.left) < 1 && Math.abs(view.scrollTop - set.top) < 1)) return;
    now = { scale: now.scale, ...centreAt({ left: view.scrollLeft, top: view.scrollTop }, now.scale, port()) };
    views.set(shown, now);
  });

  view.addEventListener(
    "wheel",
    (ev) => {
      if (!shown) return;
      const unit = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? 640 : 1;
      if (ev.shiftKey) {
        ev.preventDefault();
        view.scrollLeft += (ev.deltaY || ev.deltaX) * unit;
        return;
      }
      // Mostly sideways movement is the browser's own scrolling.
      if (Math.abs(ev.deltaX) > Math.abs(ev.deltaY) || zoomBlocked(c)) return;
      ev.preventDefault();
      const box = view.getBoundingClientRect();
      place(zoomAround(now, wheelFactor(ev.deltaY, ev.deltaMode), { x: ev.clientX - box.left, y: ev.clientY - box.top }, port()));
    },
    { passive: false },
  );

  bindPan(c, view);
  // The layout follows the viewport's width, so a resized window draws again.
  let width = view.clientWidth;
  if (typeof ResizeObserver !== "undefined")
    new ResizeObserver(() => {
      if (!shown) return;
      if (view.clientWidth === width) return place(views.get(shown) ?? null);
      width = view.clientWidth;
      if (c.s.drag === null) c.render();
    }).observe(view);

  c.app.addEventListener("click", (ev) => {
    const tool = (ev.target as HTMLElement).closest<HTMLElement>("[data-zoom]")?.dataset.zoom;
    if (!tool || !shown || zoomBlocked(c)) return;
    const p = port();
    const middle = { x: p.width / 2, y: p.height / 2 };
    if (tool === "in" || tool === "out") place(zoomAround(now, tool === "in" ? STEP : 1 / STEP, middle, p));
    else if (tool === "reset") {
      if (shown) views.delete(shown);
      place(null);
    } else if (tool === "fit") place(fitView(size(), p));
  });

  // A scene chosen in "定位场景" comes to the middle of the view (the scene list redrew first).
  c.q('[data-ep="locate"]').addEventListener("change", (ev) => {
    const piece = c.s.layout?.byKey.get((ev.target as HTMLSelectElement).value);
    if (piece && shown) place({ ...now, cx: piece.x + piece.w / 2 });
  });

  return {
    update(eventId) {
      shown = eventId;
      place(views.get(eventId) ?? null);
    },
    scale: () => now.scale,
  };
}

function bindPan(c: Core, view: HTMLElement): void {
  let pan: { pointer: number; x: number; y: number; left: number; top: number } | null = null;
  view.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || !empty(ev.target, c) || c.s.drag) return;
    pan = { pointer: ev.pointerId, x: ev.clientX, y: ev.clientY, left: view.scrollLeft, top: view.scrollTop };
    view.setPointerCapture?.(ev.pointerId);
    view.classList.add("is-panning");
  });
  view.addEventListener("pointermove", (ev) => {
    if (!pan || ev.pointerId !== pan.pointer) return;
    view.scrollLeft = pan.left - (ev.clientX - pan.x);
    view.scrollTop = pan.top - (ev.clientY - pan.y);
  });
  const end = (ev: PointerEvent) => {
    if (!pan || ev.pointerId !== pan.pointer) return;
    pan = null;
    view.classList.remove("is-panning");
  };
  view.addEventListener("pointerup", end);
  view.addEventListener("pointercancel", end);
  view.addEventListener("lostpointercapture", end);
}
