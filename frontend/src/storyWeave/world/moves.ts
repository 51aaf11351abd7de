// Moving events and scenes without clashes: the placement of one record in
// the nearest free spot of its destination line, and the allowed shifts of a
// group that moves together.
import { CALENDAR_MAX, CALENDAR_MIN } from "../model/types";
import type { Timing } from "./time";

const SECOND = 1 / 60;

export interface Blocker {
  start: number;
  /** The occupied end: an instant takes up its minute. */
  end: number;
  instant?: boolean;
}

export interface PlaceInput {
  wanted: number;
  duration: number;
  blockers: readonly Blocker[];
  bounds: { min: number; max: number };
  /** The visible window; candidates inside it win. */
  window: { start: number; end: number };
  /** Minute → screen x, for the on-screen distance. */
  x: (minute: number) => number;
  /** The grab point's offset from the record's start. */
  grab: number;
  direction: -1 | 0 | 1;
  instant?: boolean;
}

/** The start of the nearest free spot for the whole duration, or null. */
export function place(p: PlaceInput): number | null {
  const { min, max } = p.bounds;
  if (p.duration > max - min) return null;
  const blockers = p.blockers
    .map((b) => (p.instant && b.instant ? { start: b.start - SECOND, end: b.end + SECOND } : b))
    .sort((a, b) => a.start - b.start || a.end - b.end);
  const hold = (s: number) => !blockers.some((b) => b.start < s + p.duration && s < b.end && !(p.duration === 0 && b.start === s && b.end === s));
  const start = Math.min(max - p.duration, Math.max(min, p.wanted));
  if (hold(start)) return start;
  const gaps: { lo: number; hi: number }[] = [];
  let left = min;
  for (const b of blockers) {
    if (b.start > left) gaps.push({ lo: left, hi: Math.min(b.start, max) });
    left = Math.max(left, b.end);
    if (left >= max) break;
  }
  if (left < max) gaps.push({ lo: left, hi: max });
  let best: { s: number; visible: boolean; screen: number; time: number; along: boolean } | null = null;
  const wantedGrab = p.x(p.wanted + p.grab);
  const consider = (lo: number, hi: number, visible: boolean) => {
    if (hi - lo < p.duration) return;
    const s = Math.min(hi - p.duration, Math.max(lo, p.wanted));
    const c = {
      s,
      visible,
      screen: Math.abs(p.x(s + p.grab) - wantedGrab),
      time: Math.abs(s - p.wanted),
      along: p.direction !== 0 && Math.sign(s - p.wanted) === p.direction,
    };
    if (!best || better(c, best)) best = c;
  };
  for (const gap of gaps) {
    consider(gap.lo, gap.hi, false);
    consider(Math.ceil(Math.max(gap.lo, p.window.start)), Math.floor(Math.min(gap.hi, p.window.end)), true);
  }
  return best === null ? null : (best as { s: number }).s;
}

function better(a: { visible: boolean; screen: number; time: number; along: boolean }, b: typeof a): boolean {
  if (a.visible !== b.visible) return a.visible;
  if (a.screen !== b.screen) return a.screen < b.screen;
  if (a.time !== b.time) return a.time < b.time;
  return a.along && !b.along;
}

/** Both ends moved by a delta; clocks kept, set off midnight, dropped at the calendar's end. */
export function shiftTiming(t: Timing, delta: number): Timing {
  const start = t.start + delta;
  const end = t.end + delta;
  return {
    start,
    end,
    startClock: t.startClock || start % 1440 !== 0,
    endClock: end >= CALENDAR_MAX ? false : t.endClock || end % 1440 !== 0,
  };
}

export interface Member {
  start: number;
  end: number;
  instant: boolean;
  blockers: readonly Blocker[];
}

export interface GroupPlacer {
  lowest: number;
  highest: number;
  /** Forbidden open intervals of deltas, merged and sorted. */
  forbidden: { lo: number; hi: number }[];
  allowed(delta: number): boolean;
  /** The nearest allowed delta from `wanted` towards `direction` (zero and beyond), preferring the window. */
  place(wanted: number, direction: -1 | 1, window?: { lo: number; hi: number }): number | null;
}

export function groupPlacer(members: readonly Member[]): GroupPlacer {
  let lowest = -Infinity;
  let highest = Infinity;
  const raw: { lo: number; hi: number }[] = [];
  for (const m of members) {
    lowest = Math.max(lowest, CALENDAR_MIN - m.start);
    highest = Math.min(highest, CALENDAR_MAX - m.end - (m.instant ? SECOND : 0));
    for (const b of m.blockers) {
      const widen = m.instant && b.instant ? SECOND : 0;
      raw.push({ lo: b.start - m.end - widen, hi: b.end - m.start + widen });
    }
  }
  const forbidden: { lo: number; hi: number }[] = [];
  for (const f of raw.filter((r) => r.hi > lowest && r.lo < highest).sort((a, b) => a.lo - b.lo)) {
    const last = forbidden[forbidden.length - 1];
    if (last && f.lo < last.hi) last.hi = Math.max(last.hi, f.hi);
    else forbidden.push({ ...f });
  }
  const allowed = (d: number) => d >= lowest && d <= highest && !forbidden.some((f) => d > f.lo && d < f.hi);
  const nearest = (wanted: number, direction: -1 | 1, lo: number, hi: number): number | null => {
    const from = direction > 0 ? Math.max(lo, 0) : lo;
    const to = direction > 0 ? hi : Math.min(hi, 0);
    if (from > to) return null;
    const d = Math.min(to, Math.max(from, wanted));
    if (allowed(d)) return d;
    const inside = forbidden.find((f) => d > f.lo && d < f.hi);
    const options = inside ? [inside.lo, inside.hi].filter((o) => o >= from && o <= to && allowed(o)) : [];
    if (options.length === 0) return null;
    return options.reduce((a, b) => (Math.abs(b - d) < Math.abs(a - d) ? b : a));
  };
  return {
    lowest,
    highest,
    forbidden,
    allowed,
    place(wanted, direction, window) {
      if (window) {
        const seen = nearest(wanted, direction, Math.max(lowest, window.lo), Math.min(highest, window.hi));
        if (seen !== null) return seen;
      }
      return nearest(wanted, direction, lowest, highest);
    },
  };
}
