// A story period: whole minutes since 1970-01-01 00:00 UTC on the proleptic
// Gregorian calendar, from 1 January of a start year for a chosen length.
import { CALENDAR_MAX, CALENDAR_MIN } from "../../../storyWeave/model/types";

export const BAD_PERIOD = "请选择公元 1 至 9999 年内的故事时段。";

export interface StoryPeriod {
  start: number;
  end: number;
}

export type PeriodUnit = "days" | "months" | "years";

/** Minutes of a calendar date at 00:00 UTC; years below 100 are not shifted to 19xx. */
export function dateMinutes(year: number, month: number, day: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month, day);
  date.setUTCHours(0, 0, 0, 0);
  return date.getTime() / 60000;
}

export function validPeriod(period: StoryPeriod): boolean {
  const { start, end } = period;
  return Number.isSafeInteger(start) && Number.isSafeInteger(end) && start >= CALENDAR_MIN && end <= CALENDAR_MAX && start < end;
}

/** The period from 1 January of `year` for `amount` units; throws the period text when it leaves the calendar. */
export function storyPeriod(year: number, amount: number, unit: PeriodUnit): StoryPeriod {
  if (!Number.isInteger(year) || !Number.isInteger(amount) || Math.abs(year) > 1e6 || Math.abs(amount) > 1e7) throw new Error(BAD_PERIOD);
  const start = dateMinutes(year, 0, 1);
  const end = unit === "years" ? dateMinutes(year + amount, 0, 1) : unit === "months" ? dateMinutes(year, amount, 1) : dateMinutes(year, 0, 1 + amount);
  const period = { start, end };
  if (!validPeriod(period)) throw new Error(BAD_PERIOD);
  return period;
}

/** The start year typed in a dialog as a whole number, or NaN. */
export function typedYear(text: string): number {
  return /^\s*-?\d+\s*$/.test(text) ? Number(text) : NaN;
}
