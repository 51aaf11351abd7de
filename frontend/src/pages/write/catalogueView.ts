// The catalogue's scrolled view: the band of rows worth building around what
// is in sight, and keeping the active chapter in sight as chapters open and
// the catalogue changes, unless the author scrolled while it was loading.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { CatalogueVolume } from "../../bridge/wireChapters";
import { ROW_HEIGHT, spotOf, type LayoutList } from "./catalogueLayout";
import { afterNextFrame } from "./editor/afterFrame";

/** The rows are built a band at a time: a new band every STEP pixels of scrolling, with OVERSCAN more each side. */
const STEP = 8 * ROW_HEIGHT.chapter;
const OVERSCAN = 6 * ROW_HEIGHT.chapter;

/** A stretch of a list's height, from the top of its rows. */
export interface Band {
  from: number;
  to: number;
}

/** How far the rows start below the top of the scrolled content (the scroller is their offset parent). */
const rowsOffset = (rows: HTMLElement) => rows.offsetTop;
/** Without a layout (a test document) the window's height stands in. */
const viewHeight = (scroller: HTMLElement) => scroller.clientHeight || window.innerHeight;

interface Shown {
  activeId: number | null;
  catalogLoading: boolean;
  bookPath: string;
  volumes: CatalogueVolume[];
  folded: Set<string>;
}

export function useCatalogueView(layout: LayoutList, positionOf: Map<number, number>, shown: Shown) {
  const { activeId, catalogLoading, bookPath, volumes, folded } = shown;
  // The band of rows in view, moved in steps so that scrolling rebuilds the rows only now and then.
  const scrollRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLElement>(null);
  // Until the first measure the list stands at its top and the window's height is a guess at its view.
  const [view, setView] = useState(() => ({ top: 0, height: typeof window === "undefined" ? 0 : window.innerHeight }));
  // What the last measure read, in pixels from the top of the rows: the stretch in sight.
  const seen = useRef<Band | null>(null);
  const measure = useCallback(() => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows) return;
    const from = scroller.scrollTop - rowsOffset(rows);
    const top = Math.floor(from / STEP) * STEP;
    const height = viewHeight(scroller);
    seen.current = { from, to: from + height };
    setView((v) => (v.top === top && v.height === height ? v : { top, height }));
  }, []);
  // The row to bring into view once the list is first measured, when it was asked for before.
  const beforeMeasure = useRef<number | null>(null);
  const bringRef = useRef<(at: number) => void>(() => {});
  // The first measure comes with the resize observer's first callback: the page is laid out by then,
  // so reading it forces no layout, and the rows it changes are drawn in the same frame.
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller || typeof ResizeObserver === "undefined") return measure();
    const resized = new ResizeObserver(() =>
      flushSync(() => {
        const at = beforeMeasure.current;
        beforeMeasure.current = null;
        if (at === null) measure();
        else bringRef.current(at);
      }),
    );
    resized.observe(scroller);
    return () => resized.disconnect();
  }, [measure]);
  // The first frame with rows builds only those in sight: the spare ones each side would lengthen
  // the start's one long task and its layout, and come a frame later.
  const hasRows = layout.size > 0;
  const [spare, setSpare] = useState(false);
  useEffect(() => (hasRows && !spare ? afterNextFrame(() => setSpare(true)) : undefined), [hasRows, spare]);
  const inSight = seen.current ?? { from: 0, to: view.height };
  const band: Band = spare ? { from: view.top - OVERSCAN, to: view.top + view.height + STEP + OVERSCAN } : inSight;

  // Keep the active chapter in sight, unless the author scrolled while the catalogue was loading.
  const scrolledWhileLoading = useRef(false);
  const loadingFor = useRef<{ book: string; chapter: number | null } | null>(null);
  if (catalogLoading && !loadingFor.current) {
    loadingFor.current = { book: bookPath, chapter: activeId };
    scrolledWhileLoading.current = false;
  }
  const layoutNow = useRef(layout);
  useLayoutEffect(() => {
    layoutNow.current = layout;
  });
  /** Scrolls the least that shows the row of position `at`, or the folded head that holds it. */
  const bringIntoView = useCallback(
    (at: number) => {
      const scroller = scrollRef.current;
      const rows = rowsRef.current;
      const spot = spotOf(layoutNow.current, at);
      if (!scroller || !rows || !spot) return;
      const top = rowsOffset(rows) + spot.top;
      const height = viewHeight(scroller);
      if (top < scroller.scrollTop) scroller.scrollTop = top;
      else if (top + spot.height > scroller.scrollTop + height) scroller.scrollTop = top + spot.height - height;
      measure();
    },
    [measure],
  );
  bringRef.current = bringIntoView;
  // Where the active row stood when last shown: a save patches the catalogue, and that alone must not pull the list back.
  const shownAt = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (activeId === null || catalogLoading) return;
    const noted = loadingFor.current;
    loadingFor.current = null;
    const at = positionOf.get(activeId);
    const spot = at === undefined ? null : spotOf(layoutNow.current, at);
    const key = spot ? `${bookPath}\n${activeId}\n${spot.top}\n${spot.height}` : null;
    if (key === shownAt.current) return;
    shownAt.current = key;
    if (noted && scrolledWhileLoading.current && noted.book === bookPath && noted.chapter === activeId) return;
    // A row well inside what was last seen needs no scroll, nor the layout read that finds out:
    // the page has just changed around a newly opened chapter and is not laid out yet.
    // A list scrolled to its top hides nothing above its first row.
    const margin = 2 * ROW_HEIGHT.chapter;
    const last = seen.current;
    if (spot && last && spot.top >= (last.from <= 0 ? last.from : last.from + margin) && spot.top + spot.height <= last.to - margin) return;
    if (at === undefined) return;
    // Not measured yet: the first measure brings it into view.
    if (!last && typeof ResizeObserver !== "undefined") beforeMeasure.current = at;
    else bringIntoView(at);
  }, [activeId, catalogLoading, bookPath, volumes, folded, positionOf, bringIntoView]);

  return { scrollRef, rowsRef, band, measure, bringIntoView, scrolledWhileLoading };
}
