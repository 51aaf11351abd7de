// The ruler marks of a scene piece on the event page: an interval chosen from
// fixed steps for the piece's width, marks on its multiples, labels where
// they fit.
import { clock, iso, md } from "./time";

const DAY = 86400;
const SECOND_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, DAY, 2 * DAY, 7 * DAY, 14 * DAY];
const MONTH_STEPS = [1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200, 2400, 6000, 12000, 24000, 60000, 120000];
const MONTH_SECONDS = 30.44 * DAY;

export interface Tick {
  /** Seconds. */
  at: number;
  /** Pixels from the piece's left edge. */
  x: number;
  /** null where the label would not fit. */
  label: string | null;
}

type Interval = { seconds: number } | { months: number };

function interval(a: number, b: number, width: number): Interval {
  const length = b - a;
  if (length <= 80 * DAY && a % DAY === 0 && b % DAY === 0 && width / (length / DAY) >= 4) return { seconds: DAY };
  const step = length / Math.max(1, width / 66);
  const seconds = SECOND_STEPS.find((s) => s >= step);
  if (seconds !== undefined) return { seconds };
  return { months: MONTH_STEPS.find((m) => m * MONTH_SECONDS >= step) ?? MONTH_STEPS[MONTH_STEPS.length - 1] };
}

function monthIndex(t: number): number {
  const d = new Date(Math.floor(t / DAY) * DAY * 1000);
  return d.getUTCFullYear() * 12 + d.getUTCMonth();
}

function monthStart(index: number): number {
  const d = new Date(0);
  d.setUTCFullYear(Math.floor(index / 12), index - Math.floor(index / 12) * 12, 1);
  d.setUTCHours(0, 0, 0, 0);
  return d.getTime() / 1000;
}

function marks(a: number, b: number, step: Interval): number[] {
  const out = [a];
  if ("seconds" in step) {
    for (let t = Math.ceil(a / step.seconds) * step.seconds; t < b; t += step.seconds) if (t !== a) out.push(t);
    return out;
  }
  let index = Math.ceil(monthIndex(a) / step.months) * step.months;
  for (let t = monthStart(index); t < b; index += step.months, t = monthStart(index)) if (t > a) out.push(t);
  return out;
}

function label(t: number, step: Interval, length: number): string {
  if ("months" in step)
    return step.months >= 12
      ? `${iso(t)
          .slice(0, 4)
          .replace(/^0+(?=\d)/, "")}年`
      : iso(t).slice(0, 7);
  if (step.seconds >= DAY) return md(t);
  if (t % DAY === 0 && length >= DAY) return md(t);
  const text = clock(t);
  return t % 60 === 0 && step.seconds >= 60 ? text.slice(0, 5) : text;
}

/** The marks of the piece [a, b) drawn `width` pixels wide. */
export function ticks(a: number, b: number, width: number): Tick[] {
  if (a === b) return [{ at: a, x: 0, label: "瞬间" }];
  const step = interval(a, b, width);
  let shownEnd = -Infinity;
  return marks(a, b, step).map((at) => {
    const x = ((at - a) / (b - a)) * width;
    const text = label(at, step, b - a);
    const w = text.length * 7 + 11;
    const fits = x >= shownEnd && x + w <= width;
    if (fits) shownEnd = x + w;
    return { at, x, label: fits ? text : null };
  });
}
