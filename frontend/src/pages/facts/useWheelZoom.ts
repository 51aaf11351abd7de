import { useEffect, type RefObject } from "react";
import { chapterAt, pan, wheelFactor, wheelPixels, xOf, zoom, type ChapterWindow } from "./windowModel";

export interface WheelState {
  window: ChapterWindow;
  axis: number;
  cursor: number;
  setWindow: (w: ChapterWindow) => void;
}

const QUIET_MS = 250;
const CURSOR_PX = 24;

/**
 * Wheel zoom and pan over the chart's tracks. Without Ctrl a wheel that just
 * scrolled the rest of the page keeps scrolling it, so the chart never
 * catches a page scroll.
 */
export function useWheelZoom(chart: RefObject<HTMLElement | null>, state: RefObject<WheelState | null>, ready: boolean): void {
  useEffect(() => {
    const el = chart.current;
    if (!el) return;
    let pageWheel = 0;
    const elsewhere = (e: WheelEvent) => {
      if (!el.contains(e.target as Node)) pageWheel = e.timeStamp;
    };
    const onWheel = (e: WheelEvent) => {
      const now = state.current;
      const ruler = el.querySelector(".fact-ruler-track");
      if (!now || !ruler) return;
      const r = ruler.getBoundingClientRect();
      if (e.clientX < r.left || e.clientX > r.right || (e.target as Element).closest?.(".fact-relation")) return;
      if (!e.ctrlKey && e.timeStamp - pageWheel < QUIET_MS) return;
      e.preventDefault();
      const dx = wheelPixels(e.deltaX, e.deltaMode, r.width);
      const dy = wheelPixels(e.deltaY, e.deltaMode, r.width);
      if (e.shiftKey || Math.abs(dx) > Math.abs(dy)) {
        now.setWindow(pan(now.window, e.shiftKey && dx === 0 ? dy : dx, r.width, now.axis));
        return;
      }
      const fraction = (e.clientX - r.left) / r.width;
      const nearCursor = Math.abs(fraction - xOf(now.cursor, now.window)) * r.width <= CURSOR_PX;
      const anchor = nearCursor ? now.cursor : chapterAt(fraction, now.window, now.axis);
      now.setWindow(zoom(now.window, wheelFactor(dy, e.ctrlKey), anchor, now.axis));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    document.addEventListener("wheel", elsewhere, { passive: true, capture: true });
    return () => {
      el.removeEventListener("wheel", onWheel);
      document.removeEventListener("wheel", elsewhere, { capture: true });
    };
  }, [chart, state, ready]);
}
