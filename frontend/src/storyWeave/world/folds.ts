// Time folds: their rules, the projection the axis draws through, and the
// planner of a fold action on a stretch of time.
import type { TimeFold } from "../model/types";
import { CALENDAR_MAX, CALENDAR_MIN } from "../model/types";
import { durationText } from "./time";

export const FOLD_OVERLAP = "折叠时段不能重叠。请选择另一段时间。";

/** Sorted, non-empty, never overlapping (touching allowed), inside the calendar. */
export function foldsValid(folds: unknown, min = CALENDAR_MIN, max = CALENDAR_MAX): folds is TimeFold[] {
  if (!Array.isArray(folds)) return false;
  let last = min;
  for (const fold of folds) {
    if (typeof fold !== "object" || fold === null) return false;
    const { start, end, collapsed } = fold as Record<string, unknown>;
    if (!Number.isSafeInteger(start) || !Number.isSafeInteger(end) || typeof collapsed !== "boolean") return false;
    if ((start as number) < last || (end as number) <= (start as number)) return false;
    last = end as number;
  }
  return last <= max;
}

interface Band {
  start: number;
  end: number;
  projStart: number;
  projEnd: number;
  ratio: number;
}

export interface Projection {
  forward(minute: number): number;
  inverse(projected: number): number;
  /** The stretches of [start, end) not inside collapsed folds. */
  unfolded(start: number, end: number): { start: number; end: number }[];
  /** The largest projected width of a collapsed fold inside [start, end). */
  widestFold(start: number, end: number): number;
  /** The collapsed fold strictly containing a minute. */
  foldAround(minute: number): TimeFold | null;
  readonly bands: readonly Band[];
}

/** The last index whose key is at or before the value, or −1. */
function lastAtOrBefore(bands: readonly Band[], value: number, key: (b: Band) => number): number {
  let lo = 0;
  let hi = bands.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (key(bands[mid]) <= value) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

export function foldWidth(duration: number, referenceSpan: number): number {
  return Math.max(duration / 100000, Math.min(duration / 6, referenceSpan * 0.032));
}

export function makeProjection(folds: readonly TimeFold[], referenceSpan: number): Projection {
  const bands: Band[] = [];
  let removed = 0;
  for (const fold of folds) {
    if (!fold.collapsed) continue;
    const duration = fold.end - fold.start;
    const width = foldWidth(duration, referenceSpan);
    const projStart = fold.start - removed;
    bands.push({ start: fold.start, end: fold.end, projStart, projEnd: projStart + width, ratio: width / duration });
    removed += duration - width;
  }
  const forward = (m: number) => {
    const i = lastAtOrBefore(bands, m, (b) => b.start);
    if (i < 0) return m;
    const b = bands[i];
    return m < b.end ? b.projStart + (m - b.start) * b.ratio : b.projEnd + (m - b.end);
  };
  const inverse = (p: number) => {
    const i = lastAtOrBefore(bands, p, (b) => b.projStart);
    if (i < 0) return p;
    const b = bands[i];
    return p < b.projEnd ? b.start + (p - b.projStart) / b.ratio : b.end + (p - b.projEnd);
  };
  return {
    bands,
    forward,
    inverse,
    unfolded(start, end) {
      const out: { start: number; end: number }[] = [];
      let cursor = start;
      for (const b of bands) {
        if (b.end <= cursor) continue;
        if (b.start >= end) break;
        if (b.start > cursor) out.push({ start: cursor, end: b.start });
        cursor = Math.max(cursor, b.end);
      }
      if (cursor < end) out.push({ start: cursor, end });
      return out;
    },
    widestFold(start, end) {
      let widest = 0;
      for (const b of bands) {
        if (b.end <= start || b.start >= end) continue;
        widest = Math.max(widest, forward(Math.min(b.end, end)) - forward(Math.max(b.start, start)));
      }
      return widest;
    },
    foldAround(minute) {
      const i = lastAtOrBefore(bands, minute, (b) => b.start);
      if (i < 0) return null;
      const b = bands[i];
      return minute > b.start && minute < b.end ? { start: b.start, end: b.end, collapsed: true } : null;
    },
  };
}

export type FoldAction = "toggle" | "remove";

export interface FoldOutcome {
  folds: TimeFold[];
  /** The feedback text of the change. */
  message: string;
}

/**
 * Applies a ruler action to a stretch: an existing fold of exactly that
 * stretch toggles or is removed; a new stretch becomes a collapsed fold unless
 * it overlaps one. A refusal answers the refusal text and no folds.
 */
export function applyFoldAction(folds: readonly TimeFold[], stretch: { start: number; end: number }, action: FoldAction): FoldOutcome | { refusal: string } {
  const index = folds.findIndex((f) => f.start === stretch.start && f.end === stretch.end);
  if (index >= 0) {
    if (action === "remove") return { folds: folds.filter((_, i) => i !== index), message: "已取消该时段的可折叠状态。" };
    const collapsed = !folds[index].collapsed;
    const next = folds.map((f, i) => (i === index ? { ...f, collapsed } : f));
    return { folds: next, message: collapsed ? "已折叠时段。" : "已展开时段。" };
  }
  if (action === "remove") return { refusal: FOLD_OVERLAP };
  if (!(stretch.end > stretch.start) || folds.some((f) => f.start < stretch.end && stretch.start < f.end)) return { refusal: FOLD_OVERLAP };
  const next = [...folds, { start: stretch.start, end: stretch.end, collapsed: true }].sort((a, b) => a.start - b.start);
  return { folds: next, message: "已折叠时段。" };
}

/** The ruler marker's label of a fold. */
export function foldMarkerText(fold: TimeFold): string {
  return `${fold.collapsed ? "展开" : "折叠"}时段 · ${durationText(fold.end - fold.start)}`;
}

export function foldHintText(fold: TimeFold): string {
  return `${fold.collapsed ? "已折叠" : "可折叠"} · ${durationText(fold.end - fold.start)}\u3000·\u3000双击${fold.collapsed ? "展开" : "折叠"}`;
}
