import { useLayoutEffect, useRef, useState } from "react";

/** The rows [first, end) to build for a scroll window of fixed-height rows, with some to spare on each side. */
export function rowWindow(count: number, rowHeight: number, scrollTop: number, viewHeight: number, spare = 8): { first: number; end: number } {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - spare);
  const end = Math.min(count, Math.ceil((scrollTop + viewHeight) / rowHeight) + spare);
  return { first, end: Math.max(first, end) };
}

/**
 * A scrolled list of `count` rows of `rowHeight` pixels that builds only the
 * rows around the band in view. The scroller takes `ref` and calls `measure`
 * on scroll (and whenever its code moves the scroll itself).
 */
export function useRowWindow<T extends HTMLElement = HTMLDivElement>(count: number, rowHeight: number) {
  const ref = useRef<T>(null);
  const [band, setBand] = useState({ top: 0, height: 0 });
  const measure = () => {
    const node = ref.current;
    if (!node) return;
    // Before layout (or where nothing is laid out) the window's height stands in.
    const next = { top: node.scrollTop, height: node.clientHeight || window.innerHeight };
    setBand((b) => (b.top === next.top && b.height === next.height ? b : next));
  };
  useLayoutEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return { ref, measure, ...rowWindow(count, rowHeight, band.top, band.height) };
}
