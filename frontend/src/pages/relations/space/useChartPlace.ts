import { useEffect, useRef, useState } from "react";
import type { Page } from "../../../store/pages";
import { type ViewRange } from "../../facts/relationEvents";
import { readChartRange } from "../pair/pairReadings";
import { store, type Location } from "./spaceShared";

/** The pair chart's shown range and cursor, kept in the history entry so back and forward find them again. */
export function useChartPlace(page: Page, bookPath: string, pairKey: string | null) {
  const location = page as Location;
  const [cursor, setCursor] = useState<number | null>(typeof location.planOrdinal === "number" ? location.planOrdinal : null);
  const [chartView, setChartView] = useState<ViewRange | null>(() => readChartRange(location.chartRange, Number.MAX_SAFE_INTEGER));
  const [markedPlan, setMarkedPlan] = useState<number | null>(null);
  const placeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // What the history entry is about to take: calls before a render see each other's range and cursor.
  const pendingPlace = useRef<{ view: ViewRange | null; cursor: number | null } | null>(null);
  // Another pair starts from the range its own history entry names.
  useEffect(() => {
    clearTimeout(placeTimer.current);
    pendingPlace.current = null;
    setChartView(readChartRange((page as Location).chartRange, Number.MAX_SAFE_INTEGER));
    setMarkedPlan(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pairKey]);
  // The pair chart's range and cursor live in the history entry, so back and forward find them again.
  useEffect(() => () => clearTimeout(placeTimer.current), []);
  const placeChart = (next: { view?: ViewRange | null; cursor?: number | null }) => {
    const base = pendingPlace.current ?? { view: chartView, cursor };
    const view = next.view === undefined ? base.view : next.view;
    const place = next.cursor === undefined ? base.cursor : next.cursor;
    pendingPlace.current = { view, cursor: place };
    if (next.view !== undefined) setChartView(next.view);
    if (next.cursor !== undefined) setCursor(next.cursor);
    clearTimeout(placeTimer.current);
    placeTimer.current = setTimeout(() => {
      pendingPlace.current = null;
      // Only the entry of this pair's view takes it: the page may have moved on meanwhile.
      const history = store().history;
      const current = history?.entries[history.index];
      if (!current || current.view !== "relations" || current.pairKey !== pairKey) return;
      const entry: Page = { ...current };
      delete entry.chartRange;
      delete entry.planOrdinal;
      if (view) entry.chartRange = view;
      if (place !== null) entry.planOrdinal = place;
      store().rememberPage(bookPath, entry, true);
    }, 250);
  };
  return { cursor, setCursor, chartView, markedPlan, setMarkedPlan, placeChart };
}

export type ChartPlace = ReturnType<typeof useChartPlace>;
