// The event time axis: its home and fit windows, the geometry of a drawing
// (minutes ↔ pixels through the folds), the ruler's ticks and labels, the
// snapping step and the zoom levels.
import type { AxisRange, TimeFold } from "../model/types";
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";
import { makeProjection, type Projection } from "./folds";
import { civilOf, clockText, minuteOfDate } from "./time";

const DAY = MINUTES_PER_DAY;

export interface Window {
  start: number;
  span: number;
}

export interface Span {
  start: number;
  end: number;
}

export type Level = 0 | 1 | 2;
export const LEVEL_NAMES = ["全书", "按日期", "按时分"] as const;

export type StepUnit = "minute" | "hour" | "day" | "month" | "year";
export interface Step {
  unit: StepUnit;
  count: number;
  estimate: number;
}

const stepTable: [StepUnit, number[], number][] = [
  ["minute", [1, 2, 5, 10, 15, 30], 1],
  ["hour", [1, 2, 3, 6, 12], 60],
  ["day", [1, 2, 4, 7, 14], DAY],
  ["month", [1, 2, 3, 6], 30.44 * DAY],
  ["year", [1, 2, 5, 10, 20, 50, 100, 250, 500, 1000], 365.25 * DAY],
];
export const STEPS: readonly Step[] = stepTable.flatMap(([unit, counts, size]) => counts.map((count) => ({ unit, count, estimate: count * size })));

const clamp = (value: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, value));
const yearStart = (year: number) => minuteOfDate(year, 1, 1);
const monthStart = (year: number, month: number) => (month > 12 ? minuteOfDate(year + 1, 1, 1) : minuteOfDate(year, month, 1));

/** The window "全书" shows: the fixed range, or a fit of the events. */
export function homeWindow(axisRange: AxisRange | null, bounds: Span | null, now = Date.now()): Span {
  if (axisRange) return { start: axisRange.start, end: axisRange.end };
  let earliest: number;
  let latest: number;
  if (bounds) {
    earliest = bounds.start;
    latest = bounds.end;
  } else {
    const year = new Date(now).getUTCFullYear();
    earliest = yearStart(year);
    latest = yearStart(year + 1) - 1;
  }
  const extent = latest + 1 - earliest;
  const first = civilOf(earliest);
  const last = civilOf(latest);
  let start: number;
  let end: number;
  if (extent <= 28 * DAY) {
    const padding = Math.max(2 * DAY, (21 * DAY - extent) / 2);
    start = Math.floor((earliest - padding) / DAY) * DAY;
    end = Math.ceil((latest + 1 + padding) / DAY) * DAY;
  } else if (extent < 225 * DAY || (extent < 420 * DAY && first.year !== last.year)) {
    start = monthStart(first.year, first.month);
    end = monthStart(last.year, last.month + 1);
  } else {
    start = yearStart(first.year);
    end = yearStart(last.year + 1);
  }
  return { start: clamp(start, CALENDAR_MIN, CALENDAR_MAX), end: clamp(end, CALENDAR_MIN, CALENDAR_MAX) };
}

/** The earliest start and the latest minute of a set of timings. */
export function eventBounds(events: Iterable<{ start: number; end: number }>): Span | null {
  let start = Infinity;
  let end = -Infinity;
  for (const e of events) {
    start = Math.min(start, e.start);
    end = Math.max(end, Math.max(e.end, e.start + 1) - 1);
  }
  return start === Infinity ? null : { start, end };
}

/** "看全部": the home window widened to the events (with a fixed range) and the folds. */
export function fitWindow(home: Span, axisRange: AxisRange | null, bounds: Span | null, folds: readonly TimeFold[]): Span {
  let { start, end } = home;
  if (axisRange && bounds) {
    start = Math.min(start, Math.floor(bounds.start / DAY) * DAY);
    end = Math.max(end, Math.ceil((bounds.end + 1) / DAY) * DAY);
  }
  if (folds.length > 0) {
    start = Math.min(start, folds[0].start);
    end = Math.max(end, folds[folds.length - 1].end);
  }
  return { start, end };
}

export interface GeometryInput {
  scrollerWidth: number;
  narrow: boolean;
  folds: readonly TimeFold[];
  home: Span;
  view: Window | null;
  level: Level;
  /** Kept during an edge drag: the projection from the drag's start. */
  projection?: Projection;
}

export interface Geometry {
  width: number;
  inset: number;
  home: Span;
  window: Window;
  projection: Projection;
  projStart: number;
  projSpan: number;
  tail: boolean;
  scale: number;
  activeEnd: number;
  major: Step;
  minor: Step;
  x(minute: number): number;
  minuteAt(x: number): number;
}

export function pickStep(scale: number, pixels: number): Step {
  return STEPS.find((s) => s.estimate * scale >= pixels) ?? STEPS[STEPS.length - 1];
}

export function geometry(input: GeometryInput): Geometry {
  const width = Math.max(52, input.scrollerWidth - (input.narrow ? 100 : 140));
  const inset = Math.min(12, width / 14);
  const projection = input.projection ?? makeProjection(input.folds, input.home.end - input.home.start);
  const window = input.view ?? { start: input.home.start, span: input.home.end - input.home.start };
  const projStart = projection.forward(window.start);
  const projSpan = projection.forward(window.start + window.span) - projStart;
  const displayed = Math.max(projSpan, 10 * projection.widestFold(window.start, window.start + window.span));
  const scale = (width - 2 * inset) / displayed;
  const activeEnd = inset + projSpan * scale;
  const tail = displayed > projSpan;
  return {
    width,
    inset,
    home: input.home,
    window,
    projection,
    projStart,
    projSpan,
    tail,
    scale,
    activeEnd,
    major: pickStep(scale, input.level === 0 ? 83 : 77),
    minor: pickStep(scale, 20),
    x: (minute) => inset + (projection.forward(minute) - projStart) * scale,
    minuteAt: (x) => (tail && x >= activeEnd ? window.start + window.span : projection.inverse(projStart + (x - inset) / scale)),
  };
}

/** The tick boundaries of a step from the first at or after `start` up to `end`, at most 230. */
export function tickBoundaries(step: Step, start: number, end: number, limit = 230): number[] {
  const out: number[] = [];
  if (step.unit === "minute" || step.unit === "hour" || step.unit === "day") {
    for (let m = Math.ceil(start / step.estimate) * step.estimate; m <= end && out.length < limit; m += step.estimate) out.push(m);
    return out;
  }
  const first = civilOf(start);
  if (step.unit === "month") {
    let index = Math.ceil((first.year * 12 + first.month - 1) / step.count) * step.count;
    if (index === first.year * 12 + first.month - 1 && monthStart(first.year, first.month) < start) index += step.count;
    for (; out.length < limit; index += step.count) {
      const m = monthStart(Math.floor(index / 12), (index % 12) + 1);
      if (m > end) break;
      if (m >= start) out.push(m);
    }
    return out;
  }
  for (let year = Math.ceil(first.year / step.count) * step.count; out.length < limit; year += step.count) {
    const m = yearStart(year);
    if (m > end) break;
    if (m >= start) out.push(m);
  }
  return out;
}

/** The tick at or before a minute and the one after, for snapping. */
export function ticksAround(step: Step, minute: number): { before: number; after: number } {
  const floor = (m: number) => {
    if (step.unit === "minute" || step.unit === "hour" || step.unit === "day") return Math.floor(m / step.estimate) * step.estimate;
    const c = civilOf(m);
    if (step.unit === "month") {
      const index = Math.floor((c.year * 12 + c.month - 1) / step.count) * step.count;
      return monthStart(Math.floor(index / 12), (index % 12) + 1);
    }
    return yearStart(Math.floor(c.year / step.count) * step.count);
  };
  const before = floor(minute);
  const after = before === minute ? minute : (tickBoundaries(step, minute, Infinity, 1)[0] ?? minute);
  return { before, after };
}

export interface Tick {
  minute: number;
  x: number;
  major: boolean;
  label: string | null;
  edge: "start" | "end" | null;
}

function spansYears(window: Window): boolean {
  return civilOf(window.start).year !== civilOf(Math.ceil(window.start + window.span) - 1).year;
}

export function tickLabel(step: Step, minute: number, severalYears: boolean): string {
  const c = civilOf(minute);
  if (step.unit === "year") return `${c.year}年`;
  if (step.unit === "month") {
    if (severalYears) return c.month === 1 ? `${c.year}年` : `${c.year}-${c.month}`;
    return `${c.month}月`;
  }
  if (step.unit === "day" || (step.unit === "hour" && clockText(minute) === "00:00")) return `${c.month}月${c.day}日`;
  return clockText(minute);
}

/** The ruler's ticks: major and minor of each unfolded stretch plus the folds' edges. */
export function rulerTicks(g: Geometry, folds: readonly TimeFold[]): Tick[] {
  const start = g.window.start;
  const end = start + g.window.span;
  const majors = new Set<number>();
  const all = new Set<number>();
  for (const stretch of g.projection.unfolded(start, end)) {
    for (const m of tickBoundaries(g.major, stretch.start, stretch.end)) {
      majors.add(m);
      all.add(m);
    }
    for (const m of tickBoundaries(g.minor, stretch.start, stretch.end)) all.add(m);
  }
  for (const f of folds) {
    if (f.start >= start && f.start <= end) all.add(f.start);
    if (f.end >= start && f.end <= end) all.add(f.end);
  }
  const several = spansYears(g.window);
  return [...all]
    .sort((a, b) => a - b)
    .map((minute) => {
      const x = g.x(minute);
      const major = majors.has(minute);
      const edge = x - g.inset < 34 ? "start" : g.width - x < 35 ? "end" : null;
      return { minute, x, major, label: major && minute < end ? tickLabel(g.major, minute, several) : null, edge };
    });
}

/** The step new events, moves and cuts snap to. */
export function snapStep(projSpan: number): number {
  if (projSpan >= 10 * DAY) return DAY;
  if (projSpan >= 3 * DAY) return 360;
  if (projSpan >= DAY) return 60;
  if (projSpan >= 180) return 15;
  if (projSpan >= 60) return 5;
  return 1;
}

export function levelOf(span: number | null, homeSpan: number): Level {
  if (span === null) return 0;
  if (span >= 0.62 * homeSpan) return 0;
  if (span <= Math.min(DAY, 0.15 * homeSpan)) return 2;
  return 1;
}

export function largestSpan(fit: Span): number {
  return Math.min(CALENDAR_MAX - CALENDAR_MIN, Math.max(8 * (fit.end - fit.start), 12 * 365 * DAY));
}

export interface AxisView {
  window: Window | null;
  level: Level;
}

/** A window clamped into the calendar, its level given or derived. */
export function setWindow(window: Window | null, home: Span, largest: number, level?: Level): AxisView {
  if (!window) return { window: null, level: 0 };
  const span = clamp(window.span, 1, largest);
  const start = clamp(window.start, CALENDAR_MIN, CALENDAR_MAX - span);
  return { window: { start, span }, level: level ?? levelOf(span, home.end - home.start) };
}

/** A window asked for in projected minutes, back in real minutes. */
export function fromProjected(projection: Projection, projStart: number, projSpan: number): Window {
  const lo = projection.forward(CALENDAR_MIN);
  const hi = projection.forward(CALENDAR_MAX);
  const span = Math.min(projSpan, hi - lo);
  const ps = clamp(projStart, lo, hi - span);
  const start = Math.min(projection.inverse(ps), CALENDAR_MAX - 1);
  const end = projection.inverse(ps + span);
  return { start, span: Math.max(1, end - start) };
}
