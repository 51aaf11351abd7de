// The ruler of an event's internal timeline: where its ticks go over the
// event's range and how each is labelled.
import { MINUTES_PER_DAY } from "../../model/types";
import { iso, md, plus } from "../../scene/time";

export interface RulerTick {
  /** Minutes since 1970. */
  at: number;
  /** Position along the range, 0 to 1. */
  fraction: number;
  label: string;
}

const STEPS = [1, 5, 15, 30, 60, 120, 360, 720, 1440, 2880, 5760, 10080, 20160, 40320];
const DAY = MINUTES_PER_DAY;

const day = (minute: number) => iso(Math.floor(minute) * 60);
const monthDay = (minute: number) => md(Math.floor(minute) * 60);
const hm = (minute: number) => {
  const m = ((Math.floor(minute) % DAY) + DAY) % DAY;
  return `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;
};
const offMidnight = (minute: number) => Math.floor(minute) % DAY !== 0;

export interface RulerInput {
  start: number;
  end: number;
  /** Some scene of the event has a clock. */
  clocked: boolean;
  /** Distinct scene boundaries, the event's ends included. */
  boundaries: number;
  /** The event's end has a clock. */
  endClock: boolean;
  startClock: boolean;
}

/** The ruler ticks of an event's range. */
export function rulerTicks(r: RulerInput): RulerTick[] {
  const span = r.end - r.start;
  if (span <= 0) return [{ at: r.start, fraction: 0.5, label: `${day(r.start)} ${hm(r.start)}` }];
  const hours = r.clocked && (span <= 4 * DAY || span < (r.boundaries - 1) * DAY);
  const inner: number[] = [];
  if (span >= 80 * DAY && !hours) {
    const k = Math.max(1, Math.ceil(span / (150 * DAY)));
    // The first day of each k-th month after the start's month.
    const startSeconds = Math.floor(r.start) * 60;
    const midnight = startSeconds - (((startSeconds % 86400) + 86400) % 86400);
    const monthStart = midnight - (Number(iso(startSeconds).slice(8, 10)) - 1) * 86400;
    for (let n = 1; ; n += 1) {
      const at = plus(monthStart, n * k, "mo") / 60;
      if (at >= r.end) break;
      if (at > r.start) inner.push(at);
    }
  } else {
    let step: number;
    if (hours && span > 4 * DAY) step = Math.ceil(span / 480 / 60) * 60;
    else step = STEPS.find((s) => s >= span / (hours ? 8 : 5)) ?? 40320;
    for (let at = Math.floor(r.start / step) * step + step; at < r.end; at += step) if (at > r.start) inner.push(at);
  }
  const kept = inner.filter((at) => at - r.start >= 0.135 * span && r.end - at >= 0.135 * span);
  const oneDay = span < DAY && Math.floor(r.start / DAY) === Math.floor((r.end - 1e-9) / DAY);
  const label = (at: number, edge: "start" | "end" | null) => {
    if (edge === "end" && !r.endClock) return `${day(at - DAY)}${hours ? " 24:00" : ""}`;
    if (oneDay) return hm(at);
    if (hours) return edge ? `${day(at)} ${hm(at)}` : `${monthDay(at)} ${hm(at)}`;
    const clockShown = edge === "start" ? r.startClock : edge === "end" ? r.endClock : offMidnight(at) && span <= 2 * DAY;
    return clockShown ? `${day(at)} ${hm(at)}` : day(at);
  };
  return [
    { at: r.start, fraction: 0, label: label(r.start, "start") },
    ...kept.map((at) => ({ at, fraction: (at - r.start) / span, label: label(at, null) })),
    { at: r.end, fraction: 1, label: label(r.end, "end") },
  ];
}
