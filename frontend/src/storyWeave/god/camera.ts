// The route map's camera: one layer of the map is moved and scaled, never the
// nodes themselves. Zoom runs from 14 % to 280 % in steps of 15 points around
// the pointer; fitting leaves room for the tool dock and, at small scales, for
// labels re-seated on screen. Moves ease out over a time that grows with the
// distance, the scale changing geometrically so a zoom feels even.

export const ZOOM_MIN = 0.14;
export const ZOOM_MAX = 2.8;
/** Below this the map re-seats its labels on screen and fits with wider margins. */
export const SMALL = 0.8;
const STEP = 0.15;

export interface Point {
  x: number;
  y: number;
}

/** screen = world × s + (x, y) */
export interface View {
  x: number;
  y: number;
  s: number;
}

export interface Size {
  w: number;
  h: number;
}

export interface Bounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export const clampScale = (s: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, s));

/** The percentage shown: rounded up, and above 100 % never 100. */
export function shownPercent(s: number): number {
  const p = Math.ceil(Math.round(s * 1e6) / 1e4);
  return s > 1 ? Math.max(101, p) : p;
}

/** One step of the wheel or a button: 15 percentage points, within the range. */
export const stepScale = (s: number, dir: 1 | -1) => clampScale(Math.round((s + dir * STEP) * 1e6) / 1e6);

export const toWorld = (v: View, p: Point): Point => ({ x: (p.x - v.x) / v.s, y: (p.y - v.y) / v.s });

/** The view at scale s that keeps the world point under screen point p where it is. */
export function zoomAround(v: View, p: Point, s: number): View {
  const k = s / v.s;
  return { s, x: p.x - (p.x - v.x) * k, y: p.y - (p.y - v.y) * k };
}

/** The scale that fits bounds in the view, at most `cap`; small fits leave more room and stay below 80 %. */
export function fitScale(b: Bounds, size: Size, cap: number): number {
  const bw = Math.max(1, b.x1 - b.x0);
  const bh = Math.max(1, b.y1 - b.y0);
  const s = Math.min((size.w - 24) / bw, (size.h - 20 - 13) / bh, cap);
  if (s >= SMALL) return clampScale(s);
  return clampScale(Math.min((size.w - 24 - 76) / bw, (size.h - 20 - 13 - 20) / bh, cap, 0.79));
}

/** The view that centres bounds at the fitted scale. */
export function fitView(b: Bounds, size: Size, cap: number): View {
  const s = fitScale(b, size, cap);
  return centreOn({ x: (b.x0 + b.x1) / 2, y: (b.y0 + b.y1) / 2 }, size, s);
}

export const centreOn = (p: Point, size: Size, s: number): View => ({ s, x: size.w / 2 - p.x * s, y: size.h / 2 - p.y * s });

/** The view after the map changed size: the world point in the middle stays in the middle, at the same scale. */
export const resizedView = (v: View, from: Size, to: Size): View => ({ s: v.s, x: v.x + (to.w - from.w) / 2, y: v.y + (to.h - from.h) / 2 });

/** Whether bounds are wholly in sight. */
export function inSight(b: Bounds, v: View, size: Size): boolean {
  const a = { x: b.x0 * v.s + v.x, y: b.y0 * v.s + v.y };
  const z = { x: b.x1 * v.s + v.x, y: b.y1 * v.s + v.y };
  return a.x >= 0 && a.y >= 0 && z.x <= size.w && z.y <= size.h;
}

/** How long a move takes: the distance over 1.5 ms, within 170..300. */
export const moveTime = (distance: number) => Math.min(300, Math.max(170, distance / 1.5));

export const easeOut = (t: number) => 1 - (1 - t) ** 3;

/** The screen distance the middle of the view travels from a to b. */
export function moveDistance(a: View, b: View, size: Size): number {
  const mid = { x: size.w / 2, y: size.h / 2 };
  const wa = toWorld(a, mid);
  const wb = toWorld(b, mid);
  return Math.hypot(wa.x - wb.x, wa.y - wb.y) * Math.min(a.s, b.s) + Math.abs(Math.log(b.s / a.s)) * Math.min(size.w, size.h);
}

/** The view a share t (eased) of the way from a to b: the middle's world point moves straight, the scale geometrically. */
export function between(a: View, b: View, t: number, size: Size): View {
  const e = easeOut(t);
  const mid = { x: size.w / 2, y: size.h / 2 };
  const wa = toWorld(a, mid);
  const wb = toWorld(b, mid);
  const s = a.s * (b.s / a.s) ** e;
  return centreOn({ x: wa.x + (wb.x - wa.x) * e, y: wa.y + (wb.y - wa.y) * e }, size, s);
}

export function boundsOf(points: readonly (Point & { r?: number })[], pad = 0): Bounds | null {
  if (points.length === 0) return null;
  const r = (p: { r?: number }) => (p.r ?? 0) + pad;
  return {
    x0: Math.min(...points.map((p) => p.x - r(p))),
    y0: Math.min(...points.map((p) => p.y - r(p))),
    x1: Math.max(...points.map((p) => p.x + r(p))),
    y1: Math.max(...points.map((p) => p.y + r(p))),
  };
}
