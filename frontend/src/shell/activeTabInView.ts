import { useLayoutEffect, type RefObject } from "react";

/** The scroll that brings `box` into `view` the least, its close button included (0: it is in view). */
function scrollToShow(view: { left: number; right: number }, box: { left: number; right: number }): number {
  if (box.left < view.left) return box.left - view.left;
  if (box.right > view.right) return Math.min(box.right - view.right, box.left - view.left);
  return 0;
}

/** Scrolls `strip` the least that brings its active tab, close button included, into view. */
export function scrollActiveTabIntoView(strip: HTMLElement) {
  const item = strip.querySelector<HTMLElement>(".tab-item-active");
  if (item) strip.scrollLeft += scrollToShow(strip.getBoundingClientRect(), item.getBoundingClientRect());
}

/**
 * Keeps the active tab in the strip's view when another tab is chosen or
 * opened, when the tabs or their labels change, and when the strip changes width (a window
 * made smaller, the AI control growing beside it). Told by an intersection
 * observer, which measures with the frame's own layout: measuring at once
 * would lay out the page just switched to ahead of the frame.
 */
export function useActiveTabInView(strip: RefObject<HTMLElement | null>, activeTabId: string | null, labels: string) {
  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    if (typeof IntersectionObserver === "undefined") {
      scrollActiveTabIntoView(el);
      const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => scrollActiveTabIntoView(el));
      observer?.observe(el);
      return () => observer?.disconnect();
    }
    const item = el.querySelector<HTMLElement>(".tab-item-active");
    if (!item) return;
    const observer = new IntersectionObserver(
      (entries) => {
        const entry = entries[entries.length - 1];
        // Touched only to move: even reading the scroll would lay out the page again if it changed since the frame.
        const shift = entry?.rootBounds ? scrollToShow(entry.rootBounds, entry.boundingClientRect) : 0;
        if (shift) el.scrollLeft += shift;
      },
      { root: el, threshold: 1 },
    );
    observer.observe(item);
    return () => observer.disconnect();
  }, [strip, activeTabId, labels]);
}
