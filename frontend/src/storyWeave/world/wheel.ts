// Wheel steps on a date or time field: a step is a line or page of wheel, or
// 40 px of small pixel deltas of one direction and modifier within 450 ms;
// wheeling up moves later.
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";
import { civilOf, clockText, dayText, daysInMonth, minuteOfDate, parseClock, parseDate } from "./time";

export interface WheelSession {
  /** The day of the month the session started with, kept by month steps. */
  day: number;
  at: number;
  pixels: number;
  key: string;
}

export interface WheelInput {
  deltaY: number;
  deltaMode: number;
  shiftKey: boolean;
  altKey: boolean;
  timeStamp: number;
}

/** The stepped text of a date field: days, weeks, or months keeping `day`. */
export function stepDate(value: string, steps: number, unit: "day" | "week" | "month", day: number): string {
  const minute = parseDate(value);
  if (minute === null) return value;
  let next: number;
  if (unit === "month") {
    const c = civilOf(minute);
    const index = c.year * 12 + c.month - 1 + steps;
    const year = Math.floor(index / 12);
    const month = (index % 12) + 1;
    next = year < 1 || year > 9999 ? minute : minuteOfDate(year, month, Math.min(day, daysInMonth(year, month)));
  } else next = minute + steps * (unit === "week" ? 7 : 1) * MINUTES_PER_DAY;
  return dayText(Math.min(CALENDAR_MAX - MINUTES_PER_DAY, Math.max(CALENDAR_MIN, next)));
}

export function stepTime(value: string, steps: number, size: number): string {
  const minutes = parseClock(value) ?? 0;
  return clockText(Math.min(1439, Math.max(0, minutes + steps * size)));
}

/** Turns one wheel event into a step of the field, if it makes one. */
export function stepField(field: HTMLInputElement, e: WheelInput, previous?: WheelSession): { session: WheelSession; changed: boolean } {
  const direction = e.deltaY < 0 ? 1 : -1;
  const key = `${e.shiftKey}/${e.altKey}/${direction}`;
  const fresh = !previous || e.timeStamp - previous.at > 450;
  const start = field.value || (field.type === "time" ? "00:00" : "");
  const session: WheelSession = fresh ? { day: civilOf(parseDate(start) ?? 0).day, at: e.timeStamp, pixels: 0, key } : { ...previous, at: e.timeStamp };
  if (session.key !== key) {
    session.pixels = 0;
    session.key = key;
  }
  if (e.deltaMode === 0 && Math.abs(e.deltaY) < 40) {
    session.pixels += Math.abs(e.deltaY);
    if (session.pixels < 40) return { session, changed: false };
  }
  session.pixels = 0;
  const before = field.value;
  if (field.type === "time") field.value = stepTime(start, direction, e.altKey ? 60 : e.shiftKey ? 15 : 1);
  else if (start !== "") field.value = stepDate(start, direction, e.altKey ? "month" : e.shiftKey ? "week" : "day", session.day);
  return { session, changed: field.value !== before };
}
