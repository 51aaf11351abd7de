// How a duration reads on the page: as the author typed it while it still
// matches the interval, otherwise measured from the interval itself.
import { measure, options, plus, span, type TimeUnit } from "../scene/time";
import type { Entered } from "./book";

const NAMES: Record<TimeUnit, string> = { s: "秒", m: "分", h: "小时", d: "天", mo: "月", y: "年" };

/** A typed duration: "3 个月" for months, else the number, a blank and the unit's name. */
export function typedText(entered: Entered): string {
  return entered.unit === "mo" ? `${entered.value} 个月` : `${entered.value} ${NAMES[entered.unit]}`;
}

/** Whether a typed duration still describes [start, end). */
export function stillTyped(start: number, end: number, entered: Entered | null): entered is Entered {
  return entered !== null && plus(start, entered.value, entered.unit) === end;
}

export function shownSpan(start: number, end: number, entered: Entered | null): string {
  return stillTyped(start, end, entered) ? typedText(entered) : span(start, end);
}

/** The number and unit a duration field starts with. */
export function shownMeasure(start: number, end: number, entered: Entered | null): Entered {
  if (stillTyped(start, end, entered)) return entered;
  const m = measure(start, end);
  return m.value === 0 ? { value: 1, unit: "d" } : m;
}

export function unitOptions(unit: TimeUnit): string {
  return options(unit)
    .map((o) => `<option value="${o.value}"${o.selected ? " selected" : ""}>${o.label}</option>`)
    .join("");
}
