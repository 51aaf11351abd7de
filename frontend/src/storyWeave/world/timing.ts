// The resize planner of an event's timing: one edge moved, or a whole timing
// from the fields, with the scenes scaled onto the new range on a grid so that
// every distinct boundary keeps at least one grid unit of its own.
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";
import type { Timing } from "./time";

export interface SceneTiming extends Timing {
  id: string;
}

export type Edge = "start" | "end";
export type Limit = "minimum" | "calendar" | null;

export interface ResizePlan {
  initial: Timing;
  scenes: SceneTiming[];
  envelope: Timing;
  boundaries: number[];
  /** The resolution in minutes: 1, or 1/60 when a boundary lies on a second. */
  unit: number;
  shortest: number;
  latestEnd: number;
  days: boolean;
}

export interface Projected {
  source: Timing;
  scenes: SceneTiming[];
}

const onMidnight = (m: number) => m % MINUTES_PER_DAY === 0;
const clamp = (value: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, value));
/** Minutes to whole units of a resolution, rounding away float noise. */
const toUnits = (m: number, unit: number) => Math.round(m / unit);

export function resizePlan(initial: Timing, scenes: readonly SceneTiming[], askDays = false): ResizePlan {
  const envelope = { ...initial };
  for (const s of scenes) {
    if (s.start < envelope.start) [envelope.start, envelope.startClock] = [s.start, s.startClock];
    if (s.end > envelope.end) [envelope.end, envelope.endClock] = [s.end, s.endClock];
  }
  const boundaries = [...new Set([envelope.start, envelope.end, ...scenes.flatMap((s) => [s.start, s.end])])].sort((a, b) => a - b);
  const unit = boundaries.every((b) => Number.isInteger(b)) ? 1 : 1 / 60;
  const days = askDays && !initial.startClock && !initial.endClock && scenes.every((s) => !s.startClock && !s.endClock) && boundaries.every(onMidnight);
  const step = days ? MINUTES_PER_DAY : unit;
  const instantEnd = envelope.start !== envelope.end && scenes.some((s) => s.start === envelope.end);
  return {
    initial: { ...initial },
    scenes: scenes.map((s) => ({ ...s })),
    envelope,
    boundaries,
    unit,
    shortest: (boundaries.length - 1) * step,
    latestEnd: CALENDAR_MAX - (instantEnd ? unit : 0),
    days,
  };
}

export function edgeBounds(plan: ResizePlan, edge: Edge): { min: number; max: number } {
  if (edge === "start") return { min: CALENDAR_MIN, max: Math.min(plan.envelope.end - plan.shortest, CALENDAR_MAX - plan.unit) };
  return { min: plan.envelope.start + plan.shortest, max: plan.latestEnd };
}

function flags(t: Timing, start: number, end: number): Timing {
  return { start, end, startClock: t.startClock || !onMidnight(start), endClock: end >= CALENDAR_MAX ? false : t.endClock || !onMidnight(end) };
}

/** The new place of every boundary for the range [S, E] on grid g (all in minutes). */
function scaleBoundaries(plan: ResizePlan, S: number, E: number, g: number, edited: Edge): Map<number, number> {
  const map = new Map<number, number>();
  const { envelope, boundaries, unit } = plan;
  if (envelope.start === envelope.end) {
    for (const b of boundaries) map.set(b, edited === "start" ? E : S);
    return map;
  }
  const gu = BigInt(toUnits(g, unit));
  const n = BigInt(toUnits(E - S, unit)) / gu;
  const D = BigInt(toUnits(envelope.end - envelope.start, unit));
  const s0 = toUnits(S, unit);
  const e0 = toUnits(E, unit);
  const gi = Number(gu);
  let previous = s0;
  boundaries.forEach((b, k) => {
    if (k === 0) return map.set(b, S);
    if (k === boundaries.length - 1) return map.set(b, E);
    const O = BigInt(toUnits(b - envelope.start, unit));
    const steps = Number((2n * O * n + D) / (2n * D));
    const after = boundaries.length - 1 - k;
    const place = clamp(s0 + steps * gi, previous + gi, e0 - after * gi);
    previous = place;
    map.set(b, place * unit);
  });
  return map;
}

function scaled(plan: ResizePlan, S: number, E: number, edited: Edge): Projected {
  const days = plan.days && onMidnight(S) && onMidnight(E) && E - S >= plan.shortest;
  const g = days ? MINUTES_PER_DAY : plan.unit;
  const map = scaleBoundaries(plan, S, E, g, edited);
  return {
    source: flags(plan.initial, S, E),
    scenes: plan.scenes.map((s) => ({ ...flags(s, map.get(s.start)!, map.get(s.end)!), id: s.id })),
  };
}

/** The bar with one edge moved to a minute, clamped into the edge's bounds. */
export function projectEdge(plan: ResizePlan, edge: Edge, minute: number): Projected {
  const { min, max } = edgeBounds(plan, edge);
  const m = clamp(minute, min, max);
  const current = edge === "start" ? plan.envelope.start : plan.envelope.end;
  if (m === current) return { source: { ...plan.initial }, scenes: plan.scenes.map((s) => ({ ...s })) };
  return edge === "start" ? scaled(plan, m, plan.envelope.end, "start") : scaled(plan, plan.envelope.start, m, "end");
}

export interface FieldOutcome extends Projected {
  grid: number;
  limit: Limit;
}

/** The bar moved to a whole proposed timing, keeping the edge not edited where it can. */
export function projectTiming(plan: ResizePlan, proposed: Timing, edited: Edge): FieldOutcome | null {
  const inside = (m: number) => Number.isSafeInteger(m) && m >= CALENDAR_MIN && m <= CALENDAR_MAX;
  if (!inside(proposed.start) || !inside(proposed.end)) return null;
  const same = proposed.start === plan.initial.start && proposed.end === plan.initial.end;
  if (plan.scenes.length === 0 || same) {
    if (proposed.end < proposed.start) return null;
    return { source: { ...proposed }, scenes: plan.scenes.map((s) => ({ ...s })), grid: plan.unit, limit: null };
  }
  let { start, end } = proposed;
  if (edited === "start") {
    end = clamp(end, CALENDAR_MIN + plan.shortest, plan.latestEnd);
    start = clamp(start, CALENDAR_MIN, Math.min(end - plan.shortest, CALENDAR_MAX - plan.unit));
  } else {
    start = Math.min(start, plan.latestEnd - plan.shortest, CALENDAR_MAX - plan.unit);
    end = clamp(end, start + plan.shortest, plan.latestEnd);
  }
  let limit: Limit = null;
  if (start !== proposed.start || end !== proposed.end) limit = proposed.end - proposed.start < plan.shortest ? "minimum" : "calendar";
  const days = plan.days && onMidnight(start) && onMidnight(end) && end - start >= plan.shortest;
  const grid = days ? MINUTES_PER_DAY : plan.unit;
  if (start === plan.envelope.start && end === plan.envelope.end) {
    return { source: { ...proposed, start, end }, scenes: plan.scenes.map((s) => ({ ...s })), grid, limit };
  }
  const out = scaled(plan, start, end, edited);
  out.source = { start, end, startClock: proposed.startClock, endClock: proposed.endClock };
  return { ...out, grid, limit };
}
