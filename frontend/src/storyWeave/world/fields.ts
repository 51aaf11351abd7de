// The date and time fields of an event's inspector: what they show for a
// timing and the timing they give.
import { MINUTES_PER_DAY } from "../model/types";
import { clockText, dayText, END_BEFORE_START, INVALID_DATE, parseClock, parseDate, type Timing } from "./time";

export interface TimeFields {
  startDate: string;
  startTime: string;
  endDate: string;
  endTime: string;
}

export function fieldsOf(t: Timing): TimeFields {
  const instant = t.start === t.end;
  return {
    startDate: dayText(t.start),
    startTime: t.startClock ? clockText(t.start) : "",
    endDate: instant ? "" : dayText(t.endClock ? t.end : t.end - 1),
    endTime: !instant && t.endClock ? clockText(t.end) : "",
  };
}

/** The timing typed into the fields, or null when a field holds invalid input. */
export function timingOf(f: TimeFields): Timing | null {
  const startDay = parseDate(f.startDate);
  if (startDay === null) return null;
  const startClock = f.startTime.trim() !== "";
  const startOffset = startClock ? parseClock(f.startTime) : 0;
  if (startOffset === null) return null;
  const start = startDay + startOffset;
  const endDateGiven = f.endDate.trim() !== "";
  const endClock = f.endTime.trim() !== "";
  if (startClock && !endDateGiven && !endClock) return { start, end: start, startClock: true, endClock: true };
  const endDay = endDateGiven ? parseDate(f.endDate) : startDay;
  if (endDay === null) return null;
  const endOffset = endClock ? parseClock(f.endTime) : MINUTES_PER_DAY;
  if (endOffset === null) return null;
  return { start, end: endDay + endOffset, startClock, endClock };
}

/** The refusal typed fields meet: an invalid date, or an end before the start of an event without scenes. */
export function fieldsRefusal(f: TimeFields, hasScenes: boolean): string | null {
  const t = timingOf(f);
  if (t === null) return parseDate(f.startDate) === null || (f.endDate.trim() !== "" && parseDate(f.endDate) === null) ? INVALID_DATE : END_BEFORE_START;
  return !hasScenes && t.end < t.start ? END_BEFORE_START : null;
}
