// The date and time fields of an event's inspector: what they show for a
// timing and the timing they give.
import { MINUTES_PER_DAY } from "../model/types";
import { clockText, dayText, durationText, END_BEFORE_START, INVALID_DATE, parseClock, parseDate, type Timing } from "./time";
import { resizePlan, type FieldOutcome } from "./timing";

/** The fields' normal hint line. */
export const FIELDS_NOTE = "截止日期含当天。填写结束时间时，以该时刻为终点。";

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

/**
 * The hint line after the fields moved an event with scenes: the limit it
 * met, or how the scenes followed, with the undo key. `event` and `scenes`
 * are the timings from before the change.
 */
export function fieldHint(out: FieldOutcome, event: Timing, scenes: readonly Timing[], undoKey: string): string {
  const days = !out.source.startClock && !out.source.endClock;
  const plan = resizePlan(
    event,
    scenes.map((t, i) => ({ id: String(i), ...t })),
    days,
  );
  if (out.limit === "minimum") return `已达最短时长（${durationText(plan.shortest)}），保留全部子事件。`;
  if (out.limit === "calendar") return "已到公历可用范围，保留全部子事件。";
  const moved = out.scenes.some((s, i) => s.start !== scenes[i].start || s.end !== scenes[i].end);
  if (!moved) return FIELDS_NOTE;
  const undo = undoKey ? `${undoKey} 可撤销` : "可撤销";
  const n = scenes.length;
  const oldLength = plan.envelope.end - plan.envelope.start;
  const newLength = out.source.end - out.source.start;
  if (oldLength === newLength) return `已同步调整 ${n} 个子事件 · ${undo}`;
  // Too short for a day each: the scenes now lie on minutes.
  const inDays = (plan.boundaries.length - 1) * MINUTES_PER_DAY;
  if (newLength < oldLength && out.grid === 1 && newLength < inDays) return `已细化至时分，保留全部 ${n} 个子事件 · ${undo}`;
  return `已按比例${newLength > oldLength ? "拉长" : "缩减"} ${n} 个子事件（${durationText(oldLength)} → ${durationText(newLength)}）· ${undo}`;
}
