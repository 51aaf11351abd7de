/**
 * The visible window of the chapter axis: where a position is drawn, zoom and
 * pan, re-centring on the cursor and the ruler's ticks.
 */

export interface ChapterWindow {
  first: number;
  count: number;
}

export const minCount = (axis: number) => Math.min(4, axis);

export function clampWindow(w: ChapterWindow | null, axis: number): ChapterWindow {
  if (!w) return { first: 1, count: axis };
  const count = Math.round(Math.min(axis, Math.max(minCount(axis), w.count)));
  const first = Math.round(Math.min(axis + 1 - count, Math.max(1, w.first)));
  return { first, count };
}

/** A whole window is stored as none. */
export const storedWindow = (w: ChapterWindow, axis: number): ChapterWindow | null => (w.first === 1 && w.count >= axis ? null : w);

/** Horizontal place of an axis position as a fraction of the chart: chapter n's centre is n. */
export const xOf = (position: number, w: ChapterWindow) => (position + 0.5 - w.first) / w.count;

/** The chapter under a fraction of the chart width, within [lowest, axis]. */
export function chapterAt(fraction: number, w: ChapterWindow, axis: number, lowest = 1): number {
  const n = Math.round(fraction * w.count + w.first - 0.5);
  return Math.min(axis, Math.max(lowest, n));
}

export const inWindow = (n: number, w: ChapterWindow) => n >= w.first && n < w.first + w.count;

export function centreOn(n: number, w: ChapterWindow, axis: number): ChapterWindow {
  return clampWindow({ first: Math.round(n - w.count / 2 + 0.5), count: w.count }, axis);
}

/** Zooms by a factor (above 1 widens) around an anchor position, re-centring on it first when it is out of view. */
export function zoom(w: ChapterWindow, factor: number, anchor: number, axis: number): ChapterWindow {
  const base = inWindow(anchor, w) ? w : centreOn(anchor, w, axis);
  const count = Math.min(axis, Math.max(minCount(axis), Math.round(base.count * factor)));
  const share = (anchor - base.first + 0.5) / base.count;
  return clampWindow({ first: Math.round(anchor + 0.5 - share * count), count }, axis);
}

/** The ruler's labelled chapters: the window's ends and multiples of a round step between. */
export function ticks(w: ChapterWindow, widthPx: number): number[] {
  const raw = w.count / Math.max(2, Math.min(10, Math.floor(widthPx / 60)));
  const mag = 10 ** Math.floor(Math.log10(Math.max(1, raw)));
  const step = [1, 2, 5, 10].map((m) => m * mag).find((s) => s >= raw) ?? 10 * mag;
  const last = w.first + w.count - 1;
  const out = [w.first];
  for (let n = Math.ceil(w.first / step) * step; n < last; n += step) if (n - w.first > raw / 2 && last - n > raw / 2) out.push(n);
  if (last !== w.first) out.push(last);
  return out;
}

/** A wheel's distance in pixels: a line counts 16 px, a page one chart width. */
export const wheelPixels = (delta: number, mode: number, widthPx: number) => (mode === 1 ? delta * 16 : mode === 2 ? delta * widthPx : delta);

/** The zoom factor of a wheel turn: exp(clamp(Δy, −400, 400) × k), faster with Ctrl. */
export const wheelFactor = (dyPx: number, ctrl: boolean) => Math.exp(Math.min(400, Math.max(-400, dyPx)) * (ctrl ? 0.014 : 0.0026));

/** Pans by a wheel distance measured in chart widths. */
export function pan(w: ChapterWindow, dxPx: number, widthPx: number, axis: number): ChapterWindow {
  return clampWindow({ first: w.first + Math.round((dxPx / Math.max(1, widthPx)) * w.count), count: w.count }, axis);
}
