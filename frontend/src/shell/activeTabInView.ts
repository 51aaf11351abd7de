import { useLayoutEffect, type RefObject } from "react";

/** Scrolls `strip` the least that brings its active tab, close button included, into view. */
export function scrollActiveTabIntoView(strip: HTMLElement) {
  const item = strip.querySelector<HTMLElement>(".tab-item-active");
  if (!item) return;
  const view = strip.getBoundingClientRect();
  const box = item.getBoundingClientRect();
  if (box.left < view.left) strip.scrollLeft -= view.left - box.left;
  else if (box.right > view.right) strip.scrollLeft += Math.min(box.right - view.right, box.left - view.left);
}

/**
 * Keeps the active tab in the strip's view when another tab is chosen or
 * opened, when the tabs or their labels change, and when the strip changes width (a window
 * made smaller, the AI control growing beside it).
 */
export function useActiveTabInView(strip: RefObject<HTMLElement | null>, activeTabId: string | null, labels: string) {
  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    if (typeof ResizeObserver === "undefined") return scrollActiveTabIntoView(el);
    // Once the next layout is done, so reading the boxes does not force one in the middle of a render.
    const once = new ResizeObserver(() => {
      once.disconnect();
      scrollActiveTabIntoView(el);
    });
    once.observe(el);
    return () => once.disconnect();
  }, [strip, activeTabId, labels]);
  useLayoutEffect(() => {
    const el = strip.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => scrollActiveTabIntoView(el));
    observer.observe(el);
    return () => observer.disconnect();
  }, [strip]);
}
