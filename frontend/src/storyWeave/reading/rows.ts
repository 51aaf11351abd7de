// The chapter view's grid: how the book's chapters wrap into rows, where
// parts and tellings fall on them, the ruler's labels and the row zoom.
import type { Occurrence, Part } from "../model/types";

export const ROW_PADDING = 8;
export const ROW_TAIL = 40;
export const SMALLEST_CELL = 8;
export const AUTO_ROW_CHAPTERS = 200;

export type RowPreference = "auto" | number;

export interface RowSpan {
  /** First chapter of the row, counted from 0 across the book. */
  start: number;
  /** The chapter after the row. */
  end: number;
  count: number;
}

export interface RowLayout {
  rows: RowSpan[];
  widest: number;
  cell: number;
  limit: number;
  base: number;
  capacity: number;
  zoomed: boolean;
  manual: boolean;
  clipped: boolean;
  total: number;
}

export interface RowInput {
  zoneWidth: number;
  railWidth: number;
  total: number;
  preference: RowPreference;
  /** The row zoom limit, or null. */
  zoom: number | null;
  /** During a grip drag: the layout of the drag's start, whose breaks are kept. */
  keep?: RowLayout | null;
}

/** Sizes of the fewest rows of at most `limit` chapters, as even as possible, the first ones one larger. */
export function evenRows(total: number, limit: number): number[] {
  if (total <= 0) return [];
  const n = Math.ceil(total / limit);
  const small = Math.floor(total / n);
  const larger = total - small * n;
  return Array.from({ length: n }, (_, i) => small + (i < larger ? 1 : 0));
}

/** Full rows of `limit`, the last holding the rest. */
function fullRows(total: number, limit: number): number[] {
  const sizes: number[] = [];
  for (let left = total; left > 0; left -= limit) sizes.push(Math.min(limit, left));
  return sizes;
}

function toRows(sizes: number[]): RowSpan[] {
  let at = 0;
  return sizes.map((count) => {
    const row = { start: at, end: at + count, count };
    at += count;
    return row;
  });
}

export function availableRowWidth(zoneWidth: number, railWidth: number): number {
  return zoneWidth - railWidth - 2 * ROW_PADDING - ROW_TAIL;
}

export function layoutRows({ zoneWidth, railWidth, total, preference, zoom, keep }: RowInput): RowLayout {
  const available = availableRowWidth(zoneWidth, railWidth);
  const capacity = Math.max(1, Math.floor(available / SMALLEST_CELL));
  const manual = preference !== "auto";
  let base = 0;
  if (total > 0) base = manual ? Math.min(preference, capacity, total) : (evenRows(total, AUTO_ROW_CHAPTERS)[0] ?? 0);
  const zoomed = zoom !== null && zoom < base;
  const limit = zoomed ? zoom : base;
  let sizes: number[];
  if (keep && keep.rows.length > 0) sizes = keptRows(keep, total);
  else if (total === 0) sizes = [];
  else sizes = manual ? fullRows(total, limit) : evenRows(total, limit);
  const widest = Math.max(0, ...sizes);
  const cell = keep ? keep.cell : Math.max(SMALLEST_CELL, widest > 0 ? available / widest : SMALLEST_CELL);
  return { rows: toRows(sizes), widest, cell, limit, base, capacity, zoomed, manual, clipped: manual && preference > capacity, total };
}

/** The drag's row breaks: the last row grows to the widest, further chapters open rows of that width. */
function keptRows(keep: RowLayout, total: number): number[] {
  const sizes = keep.rows.map((r) => r.count);
  const widest = keep.widest;
  const before = sizes.slice(0, -1).reduce((s, n) => s + n, 0);
  if (total <= before) return evenOut(sizes, total);
  let left = total - before;
  const out = sizes.slice(0, -1);
  while (left > 0) {
    out.push(Math.min(widest, left));
    left -= widest;
  }
  return out;
}

/** The kept rows cut to a smaller total. */
function evenOut(sizes: number[], total: number): number[] {
  const out: number[] = [];
  for (const n of sizes) {
    if (total <= 0) break;
    out.push(Math.min(n, total));
    total -= n;
  }
  return out;
}

/** "＋": a closer row zoom; "−": a wider one; null when the base is reached again. */
export function zoomRows(limit: number, base: number, direction: "in" | "out"): number | null {
  const next = direction === "in" ? Math.max(1, Math.min(limit - 1, Math.round(limit * 0.75))) : Math.min(base, Math.max(limit + 1, Math.round(limit / 0.75)));
  return next >= base ? null : next;
}

/** The row holding a chapter of the book. */
export function rowOf(layout: RowLayout, chapter: number): number {
  const { rows } = layout;
  let lo = 0;
  let hi = rows.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows[mid].start <= chapter) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export interface Piece {
  row: number;
  /** Columns from the row's start, fractional for tellings sharing a chapter. */
  left: number;
  right: number;
  /** The piece continues from the row before. */
  continued: boolean;
  /** The piece goes on in the next row. */
  cut: boolean;
}

/** Cuts a stretch of the book [from, to) in chapter units into row pieces. */
export function cutIntoRows(layout: RowLayout, from: number, to: number): Piece[] {
  const pieces: Piece[] = [];
  if (layout.rows.length === 0 || to <= from) return pieces;
  for (let r = rowOf(layout, Math.floor(from)); r < layout.rows.length; r++) {
    const row = layout.rows[r];
    if (row.start >= to) break;
    const left = Math.max(from, row.start);
    const right = Math.min(to, row.end);
    if (right > left) pieces.push({ row: r, left: left - row.start, right: right - row.start, continued: from < row.start, cut: to > row.end });
  }
  return pieces;
}

/**
 * Each telling's stretch in chapter units within its part: tellings that share
 * a chapter divide it equally in list order. With levels (screenplay stacking)
 * every telling takes its whole chapters on its own level.
 */
export function tellingStretches(list: Occurrence[], stacked: boolean): { left: number; right: number }[] {
  if (stacked) return list.map((t) => ({ left: t.from, right: t.from + t.span }));
  const covering = coveringAt(list);
  const edge = (chapter: number, index: number, after: number) => {
    const here = covering.get(chapter)!;
    return chapter + (here.indexOf(index) + after) / here.length;
  };
  return list.map((t, i) => ({ left: edge(t.from, i, 0), right: edge(t.from + t.span - 1, i, 1) }));
}

/** For every first and last chapter of a telling, the tellings covering it in list order (one sweep). */
function coveringAt(list: Occurrence[]): Map<number, number[]> {
  const n = list.length;
  // Tellings move forward through a part, so the list is nearly always in start order already.
  let sorted = true;
  for (let i = 1; i < n && sorted; i++) sorted = list[i - 1].from <= list[i].from;
  const byStart = sorted ? null : list.map((_, i) => i).sort((a, b) => list[a].from - list[b].from || a - b);
  const chapters = new Set<number>();
  for (const t of list) chapters.add(t.from).add(t.from + t.span - 1);
  const found = new Map<number, number[]>();
  const active: number[] = [];
  let next = 0;
  for (const c of [...chapters].sort((a, b) => a - b)) {
    while (next < n && list[byStart ? byStart[next] : next].from <= c) active.push(byStart ? byStart[next++] : next++);
    let kept = 0;
    for (const i of active) if (list[i].from + list[i].span > c) active[kept++] = i;
    active.length = kept;
    const here = active.slice();
    if (byStart) here.sort((a, b) => a - b);
    found.set(c, here);
  }
  return found;
}

/** Levels of overlapping tellings: each takes the first level whose last telling ends at or before its start. */
export function stackLevels(list: Occurrence[]): { levels: number[]; count: number } {
  const order = list.map((_, i) => i).sort((a, b) => list[a].from - list[b].from || a - b);
  const ends: number[] = [];
  const levels = new Array<number>(list.length).fill(0);
  for (const i of order) {
    const t = list[i];
    let level = ends.findIndex((end) => end <= t.from);
    if (level < 0) level = ends.length;
    ends[level] = t.from + t.span;
    levels[i] = level;
  }
  return { levels, count: Math.max(1, ends.length) };
}

/** About how wide a digit of the ruler's 0.7rem marks is, in px. */
const MARK_DIGIT = 7;

/** The ruler's labelled chapters of a row (counted from 0 across the book). */
export function rulerLabels(row: RowSpan, cell: number): number[] {
  const chapters: number[] = [];
  if (cell >= 52) {
    for (let c = row.start; c < row.end; c++) chapters.push(c);
    return chapters;
  }
  // Numbers of a long book's later rows are wider than 30 px: keep their marks apart too.
  const gap = Math.max(30, String(row.end).length * MARK_DIGIT + 4);
  const steps = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000];
  const step = steps.find((s) => s * cell >= gap) ?? steps.at(-1)!;
  let lastX = -Infinity;
  for (let c = row.start; c < row.end; c++) {
    const x = (c - row.start) * cell;
    if ((c === row.start || (c + 1) % step === 0) && x - lastX >= gap) {
      chapters.push(c);
      lastX = x;
    }
  }
  return chapters;
}

/** Style of a drawn piece of a telling by its width. */
export const tellingStyle = (width: number) => (width - 2 >= 92 ? "full" : width - 2 >= 40 ? "name" : "block");
/** Style of a drawn piece of a part head by its width. */
export const partStyle = (width: number) => (width >= 100 ? "full" : width >= 28 ? "short" : "block");

/** The rail's hint of a row. */
export function rowHint(index: number, rows: number): string {
  if (rows === 1) return "从左到右阅读";
  return index === 0 ? "从左到右，再接下一行" : `↳ 接第${index}行末尾`;
}

/** Runs of consecutive tellings of one unit, for the unit bands. */
export function unitRuns(part: Part): { unitId: string; first: number; last: number }[] {
  const runs: { unitId: string; first: number; last: number }[] = [];
  part.occurrences.forEach((t, i) => {
    if (!t.unitId) return;
    const run = runs.at(-1);
    if (run && run.unitId === t.unitId && run.last === i - 1) run.last = i;
    else runs.push({ unitId: t.unitId, first: i, last: i });
  });
  return runs;
}
