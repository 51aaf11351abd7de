// How long a frame is to become: its reserved rows in the editor's own rows
// make the target total, of which one request writes at most 2000 characters.

export const TARGET_MAX = 20000;
export const REQUEST_MAX = 2000;
export const ROWS_MAX = 2000;
/** What a frame without a length of its own reserves below its text: a scene's worth, well inside one request. */
export const DEFAULT_RESERVE_CHARS = 500;

export interface RowMeasure {
  /** Characters a full row of the editor holds. */
  perLine: number;
  /** Characters the first-line indent takes. */
  indent: number;
  /** Height of one row in pixels, for dragging the reserve handle. */
  rowHeight: number;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/** The target total that `rows` reserved rows below `written` characters give. */
export function targetOf(written: number, rows: number, m: RowMeasure): number {
  const room = rows > 0 ? rows * m.perLine - m.indent : 0;
  return clamp(written + room, 1, TARGET_MAX);
}

/** The most rows one request can fill. */
export function maxRows(m: Pick<RowMeasure, "perLine" | "indent">): number {
  return clamp(Math.ceil((REQUEST_MAX + m.indent) / Math.max(1, m.perLine)), 0, ROWS_MAX);
}

/** The rows a stored target takes, for a note saved without its rows. */
export function rowsOf(written: number, target: number | null, m: RowMeasure): number {
  if (target === null || target <= written) return 0;
  return clamp(Math.ceil((target - written + m.indent) / Math.max(1, m.perLine)), 0, ROWS_MAX);
}

/** The rows of a frame that has no length of its own yet. */
export function defaultRows(m: Pick<RowMeasure, "perLine" | "indent">): number {
  return Math.min(maxRows(m), Math.ceil((DEFAULT_RESERVE_CHARS + m.indent) / Math.max(1, m.perLine)));
}

/** Characters that are not white space, counted as the word count does. */
export function visibleChars(text: string): number {
  let n = 0;
  for (const ch of text) if (!/\s/u.test(ch)) n += 1;
  return n;
}
