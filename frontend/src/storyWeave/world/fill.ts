// A big lane's bars are put in its layer in pieces: those near the view at
// once, the rest in later tasks of a bounded budget, so that filling a lane
// never holds the page for long.

/** The most pieces one task puts in (their parsing, style and layout all count against the task). */
export const FILL_CHUNK = 150;

/** The most ms one later task spends putting pieces in. */
export const FILL_BUDGET_MS = 30;

/** Pieces parsed between looks at the clock. */
export const FILL_STEP = 40;

const SPAN = /style="left:(-?[\d.]+)px;top:[^;"]*;width:(-?[\d.]+)px/;

/** A piece's left and right in its layer, read from its style (a piece not read counts as in view). */
function pieceSpan(text: string): { left: number; right: number } | null {
  const m = SPAN.exec(text);
  if (!m) return null;
  const left = Number(m[1]);
  return { left, right: left + Number(m[2]) };
}

/**
 * Splits pieces into those put in now (at most `room`, crossing `from`..`to`)
 * and those left to later tasks, the ones in view first, each in their order.
 */
export function splitBySight(texts: readonly string[], from: number, to: number, room = FILL_CHUNK): { now: string[]; later: string[] } {
  if (texts.length <= room) return { now: [...texts], later: [] };
  const seen: string[] = [];
  const away: string[] = [];
  for (const text of texts) {
    const s = pieceSpan(text);
    if (!s || (s.right >= from && s.left <= to)) seen.push(text);
    else away.push(text);
  }
  return { now: seen.slice(0, room), later: [...seen.slice(room), ...away] };
}
