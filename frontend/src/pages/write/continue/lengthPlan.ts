// How much one run of a frame writes: the frame's total, what stands in it
// already, and at most 2000 characters a request.
import { defaultRows, REQUEST_MAX, TARGET_MAX, targetOf } from "../frames/frameLength";

/** The text whose width gives the editor's characters per line. */
export const SAMPLE_TEXT = "风吹过窗前的灯影";

export interface LengthPlan {
  total: number;
  existing: number;
  /** What a continuation adds; 0 or less: nothing left to continue. */
  delta: number;
  rewriteDelta: number;
  /** The rows reserved below the text, the default ones for a new frame; null for a frame set by its target alone. */
  rows: number | null;
}

export interface RowsMeasure {
  perLine: number;
  indent: number;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/** Characters a line of the editor holds, from its width and the width of the sample text. */
export function charsPerLine(lineWidth: number, sampleWidth: number, fallback = 30): number {
  if (!(lineWidth > 0) || !(sampleWidth > 0)) return fallback;
  return Math.max(1, Math.floor(lineWidth / (sampleWidth / [...SAMPLE_TEXT].length)));
}

/**
 * The plan of a frame with `target` characters in all and `existing` visible
 * characters written. Reserved rows lie below the written text, as the note
 * panel shows them: their room is rows × characters per line less the indent.
 * A frame with neither rows nor a target has the default reserve.
 */
export function lengthPlan(target: number | null, rows: number | null, existing: number, measure: RowsMeasure): LengthPlan {
  const reserve = rows ?? (target === null ? defaultRows(measure) : null);
  const fromRows = reserve !== null ? targetOf(existing, reserve, { ...measure, rowHeight: 0 }) : null;
  const total = clamp(Math.round(fromRows ?? target ?? 0), 1, TARGET_MAX);
  return { total, existing, delta: Math.min(REQUEST_MAX, total - existing), rewriteDelta: Math.min(REQUEST_MAX, total), rows: reserve };
}

/** The plan as a line for the author. */
export function planHint(plan: LengthPlan, rewrite: boolean): string {
  if (rewrite || plan.delta <= 0) return `已有 ${plan.existing} 字，重写约 ${plan.rewriteDelta} 字`;
  const more = plan.total - plan.existing > REQUEST_MAX ? "（单次最多 2000 字）" : "";
  return `已有 ${plan.existing} 字，将续写约 ${plan.delta} 字${more}`;
}
