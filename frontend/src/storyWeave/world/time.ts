// Story time as text: days, clocks, ranges and durations, and the reading of
// typed dates and clocks. Times are UTC minutes since 1970-01-01, possibly
// fractional for scenes timed to the second.
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";

export const INVALID_DATE = "请输入 0001 至 9999 年间的有效日期。";
export const END_BEFORE_START = "结束日期或时间须在开始之后。";

export interface Timing {
  start: number;
  end: number;
  startClock: boolean;
  endClock: boolean;
}

export interface CivilDate {
  year: number;
  month: number;
  day: number;
}

/** Days since 1970-01-01 of a proleptic Gregorian date. */
export function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

export function civilFromDays(days: number): CivilDate {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return { year: yoe + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

export function civilOf(minute: number): CivilDate {
  return civilFromDays(Math.floor(minute / MINUTES_PER_DAY));
}

export function minuteOfDate(year: number, month: number, day: number): number {
  return daysFromCivil(year, month, day) * MINUTES_PER_DAY;
}

export function daysInMonth(year: number, month: number): number {
  return daysFromCivil(month === 12 ? year + 1 : year, month === 12 ? 1 : month + 1, 1) - daysFromCivil(year, month, 1);
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/** "2024-03-05": the day of a minute. */
export function dayText(minute: number): string {
  const { year, month, day } = civilOf(minute);
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** "09:30": the clock of a minute. */
export function clockText(minute: number): string {
  const inDay = Math.floor(minute) - Math.floor(minute / MINUTES_PER_DAY) * MINUTES_PER_DAY;
  return `${pad(Math.floor(inDay / 60), 2)}:${pad(inDay % 60, 2)}`;
}

const dayOf = (minute: number) => Math.floor(minute / MINUTES_PER_DAY);

/** The time text of a range, as every part of the page names an event's time. */
export function rangeText(t: Timing): string {
  const head = t.startClock ? `${dayText(t.start)} ${clockText(t.start)}` : dayText(t.start);
  const endDayMinute = t.endClock ? t.end : t.end - 1;
  const sameDay = dayOf(endDayMinute) === dayOf(t.start);
  if (t.start === t.end || (!t.startClock && !t.endClock && sameDay)) return head;
  if (t.endClock) return `${head} 至 ${sameDay ? "" : dayText(t.end) + " "}${clockText(t.end)}`;
  return `${head} 至 ${dayText(endDayMinute)}`;
}

/** Whole days, hours, minutes and seconds of a length in minutes. */
export function durationText(minutes: number): string {
  let seconds = Math.round(Math.max(0, minutes) * 60);
  const parts: string[] = [];
  for (const [size, word] of [
    [86400, "天"],
    [3600, "小时"],
    [60, "分钟"],
    [1, "秒"],
  ] as const) {
    const count = Math.floor(seconds / size);
    seconds -= count * size;
    if (count > 0) parts.push(`${count} ${word}`);
  }
  return parts.length > 0 ? parts.join(" ") : "0 分钟";
}

/** The text under the axis naming the window shown. */
export function windowText(start: number, span: number): string {
  const end = start + span;
  if (span > 2 * MINUTES_PER_DAY) {
    const range = `${dayText(start)} 至 ${dayText(Math.ceil(end) - 1)}`;
    if (span > 28 * MINUTES_PER_DAY) return `浏览 ${range}`;
    return `浏览 ${range} · 约${Math.round(span / MINUTES_PER_DAY)}天`;
  }
  const last = Math.min(end, CALENDAR_MAX - 1);
  return `浏览 ${dayText(start)} ${clockText(start)} 至 ${dayText(last)} ${clockText(last)}`;
}

/** The midnight of a typed "YYYY-MM-DD" inside the calendar, or null. */
export function parseDate(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const minute = minuteOfDate(year, month, day);
  return minute >= CALENDAR_MIN && minute < CALENDAR_MAX ? minute : null;
}

/** The minutes after midnight of a typed "HH:MM", or null. */
export function parseClock(text: string): number | null {
  const match = /^(\d{2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [hours, minutes] = [Number(match[1]), Number(match[2])];
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}
