// How long a frame is to become: its reserved rows in the editor's own rows
// make the target total, of which one request writes at most 2000 characters.

export const TARGET_MAX = 20000;
export const REQUEST_MAX = 2000;
export const ROWS_MAX = 2000;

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
export function maxRows(m: RowMeasure): number {
  return clamp(Math.ceil((REQUEST_MAX + m.indent) / Math.max(1, m.perLine)), 0, ROWS_MAX);
}

/** The rows a stored target takes, for a note saved without its rows. */
export function rowsOf(written: number, target: number | null, m: RowMeasure): number {
  if (target === null || target <= written) return 0;
  return clamp(Math.ceil((target - written + m.indent) / Math.max(1, m.perLine)), 0, ROWS_MAX);
}

/** The plan line of the frame's next request. */
export function planLine(written: number, target: number): string {
  const delta = target - written;
  if (delta <= 0) return `已有 ${written} 字，重写约 ${Math.min(Math.max(written, 1), REQUEST_MAX)} 字`;
  return `已有 ${written} 字，将续写约 ${Math.min(delta, REQUEST_MAX)} 字${delta > REQUEST_MAX ? "（单次最多 2000 字）" : ""}`;
}

/** Characters that are not white space, counted as the word count does. */
export function visibleChars(text: string): number {
  let n = 0;
  for (const ch of text) if (!/\s/u.test(ch)) n += 1;
  return n;
}
