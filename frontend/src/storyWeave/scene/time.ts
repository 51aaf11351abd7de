// Second-based calendar arithmetic and the time texts of scenes. Times are
// whole seconds since 1970-01-01T00:00Z on the proleptic Gregorian calendar.

/** 0001-01-01 00:00 in seconds. */
export const lower = -62135596800;
/** 10000-01-01 00:00 in seconds, exclusive for starts. */
export const upper = 253402300800;

export type TimeUnit = "s" | "m" | "h" | "d" | "mo" | "y";

const UNIT_SECONDS: Record<"s" | "m" | "h" | "d", number> = { s: 1, m: 60, h: 3600, d: 86400 };
const UNIT_NAMES: Record<TimeUnit, string> = { s: "秒", m: "分", h: "小时", d: "天", mo: "月", y: "年" };
const DAY = 86400;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

function parts(t: number) {
  const date = new Date(Math.floor(t / DAY) * DAY * 1000);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate(), secondOfDay: t - Math.floor(t / DAY) * DAY };
}

function daysInMonth(year: number, month: number): number {
  const d = new Date(0);
  d.setUTCFullYear(year, month, 0);
  return d.getUTCDate();
}

function fromParts(year: number, month: number, day: number, secondOfDay: number): number {
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(0, 0, 0, 0);
  return d.getTime() / 1000 + secondOfDay;
}

/** Adds months keeping the day of month, clamped to the target month's length. */
function plusMonths(t: number, months: number): number {
  const p = parts(t);
  const index = p.year * 12 + (p.month - 1) + months;
  const year = Math.floor(index / 12);
  const month = index - year * 12 + 1;
  return fromParts(year, month, Math.min(p.day, daysInMonth(year, month)), p.secondOfDay);
}

export function plus(t: number, n: number, unit: TimeUnit): number {
  if (unit === "mo") return plusMonths(t, n);
  if (unit === "y") return plusMonths(t, n * 12);
  return t + n * UNIT_SECONDS[unit];
}

export function measure(a: number, b: number): { value: number; unit: TimeUnit } {
  const length = b - a;
  if (length === 0) return { value: 0, unit: "s" };
  if (length >= 28 * DAY) {
    const pa = parts(a);
    const pb = parts(b);
    const months = (pb.year - pa.year) * 12 + (pb.month - pa.month);
    if (months > 0 && plusMonths(a, months) === b) return months % 12 === 0 ? { value: months / 12, unit: "y" } : { value: months, unit: "mo" };
  }
  for (const unit of ["d", "h", "m"] as const) {
    if (length % UNIT_SECONDS[unit] === 0) return { value: length / UNIT_SECONDS[unit], unit };
  }
  return { value: length, unit: "s" };
}

export function elapsed(n: number): string {
  if (n === 0) return "0 秒";
  const pieces: [number, string][] = [
    [Math.floor(n / DAY), "天"],
    [Math.floor((n % DAY) / 3600), "小时"],
    [Math.floor((n % 3600) / 60), "分"],
    [n % 60, "秒"],
  ];
  return pieces
    .filter(([value]) => value !== 0)
    .map(([value, name]) => `${value} ${name}`)
    .join(" ");
}

export function span(a: number, b: number): string {
  const m = measure(a, b);
  if (m.unit === "mo") return `${m.value} 个月`;
  if (m.unit === "y") return `${m.value} 年`;
  return elapsed(b - a);
}

export function iso(t: number): string {
  if (t >= upper) return "10000-01-01";
  const p = parts(t);
  return `${pad(p.year, 4)}-${pad(p.month)}-${pad(p.day)}`;
}

export function clock(t: number): string {
  const s = parts(t).secondOfDay;
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

export function md(t: number): string {
  return iso(t).slice(-5);
}

const isMidnight = (t: number) => parts(t).secondOfDay === 0;

export function full(t: number): string {
  return isMidnight(t) ? iso(t) : `${iso(t)} ${clock(t)}`;
}

export function lastDay(a: number, b: number): number {
  return Math.max(a, b - 1);
}

export function sceneRangeText(a: number, b: number): string {
  if (a === b) return `${full(a)} · 瞬间`;
  if (!isMidnight(a) || !isMidnight(b)) {
    const sameDay = iso(a) === iso(b);
    return `${iso(a)} ${clock(a)} → ${sameDay ? "" : `${iso(b)} `}${clock(b)}`;
  }
  return `${iso(a)} 至 ${iso(b - 1)}`;
}

export function validTime(t: number): boolean {
  return Number.isSafeInteger(t) && t >= lower && t <= upper;
}

export function options(unit: TimeUnit): { value: TimeUnit; label: string; selected: boolean }[] {
  return (["s", "m", "h", "d", "mo", "y"] as const).map((value) => ({ value, label: UNIT_NAMES[value], selected: value === unit }));
}
