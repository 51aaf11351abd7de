// The catalogue's scrolled view: the band of rows worth building around what
// is in sight, and keeping the active chapter in sight as chapters open and
// the catalogue changes, unless the author scrolled while it was loading.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { CatalogueVolume } from "../../bridge/wireChapters";
import { ROW_HEIGHT, spotOf, type LayoutList } from "./catalogueLayout";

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
  const [view, setView] = useState({ top: 0, height: 0 });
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
  useLayoutEffect(() => {
    measure();
    const scroller = scrollRef.current;
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const resized = new ResizeObserver(() => measure());
    resized.observe(scroller);
    return () => resized.disconnect();
  }, [measure]);
  const band: Band = { from: view.top - OVERSCAN, to: view.top + view.height + STEP + OVERSCAN };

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
    const margin = 2 * ROW_HEIGHT.chapter;
    if (spot && seen.current && spot.top >= seen.current.from + margin && spot.top + spot.height <= seen.current.to - margin) return;
    if (at !== undefined) bringIntoView(at);
  }, [activeId, catalogLoading, bookPath, volumes, folded, positionOf, bringIntoView]);

  return { scrollRef, rowsRef, band, measure, bringIntoView, scrolledWhileLoading };
}
