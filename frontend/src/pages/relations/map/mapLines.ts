// The lines of the map: from card edge to card edge, bent around cards in
// the way, or curved; and their labels, placed where they clear the cards
// and the labels before them.
import { CARD_H, CARD_W, labelWidth, type Box, type Point } from "../mapLayout";
import { hitsBox, segmentHitsBox, segmentsCross } from "./segments";

export { segmentHitsBox };

export type LineStyle = "line" | "curve";

/** A drawn line: straight or bent through `via`, or a quadratic curve with its control point. */
export interface LinePath {
  from: Point;
  to: Point;
  via: Point[];
  control: Point | null;
  /** Corner rounding of a bent path, 0 for sharp corners. */
  round: number;
}

export interface LineInput {
  key: string;
  a: string;
  b: string;
}

export interface Canvas {
  width: number;
  height: number;
}

/** Where the ray from a card's centre towards a point leaves the card. */
export function cardEdge(centre: Point, toward: Point): Point {
  const dx = toward.x - centre.x;
  const dy = toward.y - centre.y;
  if (dx === 0 && dy === 0) return centre;
  const t = Math.min(CARD_W / 2 / Math.abs(dx || 1e-9), CARD_H / 2 / Math.abs(dy || 1e-9), 1);
  return { x: centre.x + dx * t, y: centre.y + dy * t };
}

/** The corner points of a path, ends included. */
const corners = (p: LinePath): Point[] => [p.from, ...p.via, p.to];

/** Points along a path, for tests against cards and other lines. */
export function samplePath(path: LinePath, steps = 12): Point[] {
  if (!path.control) return path.round > 0 ? roundedPoints(path, steps) : corners(path);
  const out: Point[] = [];
  for (let i = 0; i <= steps; i++) out.push(quadAt(path.from, path.control, path.to, i / steps));
  return out;
}

/** The corners of a path with each bend cut by its rounding, the cut drawn as a curve. */
function roundedPoints(path: LinePath, steps: number): Point[] {
  const pts = corners(path);
  const out: Point[] = [pts[0]];
  const each = Math.max(2, Math.ceil(steps / Math.max(1, pts.length - 2)));
  for (let i = 1; i < pts.length - 1; i++) {
    const [prev, at, next] = [pts[i - 1], pts[i], pts[i + 1]];
    const inA = { x: at.x + (prev.x - at.x) * path.round, y: at.y + (prev.y - at.y) * path.round };
    const outB = { x: at.x + (next.x - at.x) * path.round, y: at.y + (next.y - at.y) * path.round };
    for (let j = 0; j <= each; j++) out.push(quadAt(inA, at, outB, j / each));
  }
  out.push(pts[pts.length - 1]);
  return out;
}

const quadAt = (a: Point, c: Point, b: Point, t: number): Point => ({
  x: (1 - t) * (1 - t) * a.x + 2 * (1 - t) * t * c.x + t * t * b.x,
  y: (1 - t) * (1 - t) * a.y + 2 * (1 - t) * t * c.y + t * t * b.y,
});

function polylineClear(points: Point[], cards: Point[]): boolean {
  for (let i = 1; i < points.length; i++) if (!segmentClear(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, cards)) return false;
  return true;
}

// A card whose box lies more than a point off the segment's box cannot meet
// the segment, whatever the rounding: most cards end at this test.
function segmentClear(px: number, py: number, qx: number, qy: number, cards: Point[]): boolean {
  const [x0, x1] = px < qx ? [px - CARD_W / 2 - 1, qx + CARD_W / 2 + 1] : [qx - CARD_W / 2 - 1, px + CARD_W / 2 + 1];
  const [y0, y1] = py < qy ? [py - CARD_H / 2 - 1, qy + CARD_H / 2 + 1] : [qy - CARD_H / 2 - 1, py + CARD_H / 2 + 1];
  for (const c of cards) if (c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1 && hitsBox(px, py, qx, qy, c.x, c.y, CARD_W / 2, CARD_H / 2)) return false;
  return true;
}

interface Bounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}
const boundsOf = (points: Point[]): Bounds => {
  const b = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const p of points) [b.x0, b.y0, b.x1, b.y1] = [Math.min(b.x0, p.x), Math.min(b.y0, p.y), Math.max(b.x1, p.x), Math.max(b.y1, p.y)];
  return b;
};

/** A drawn line as points with its bounds, so far-off lines are skipped cheaply. */
export interface Drawn {
  points: Point[];
  bounds: Bounds;
}
export const drawnOf = (points: Point[]): Drawn => ({ points, bounds: boundsOf(points) });

function crossings(points: Point[], others: Drawn[]): number {
  const b = boundsOf(points);
  let n = 0;
  for (const { points: o, bounds: ob } of others) {
    if (ob.x1 < b.x0 || ob.x0 > b.x1 || ob.y1 < b.y0 || ob.y0 > b.y1) continue;
    for (let i = 1; i < points.length; i++) for (let j = 1; j < o.length; j++) if (segmentsCross(points[i - 1], points[i], o[j - 1], o[j])) n++;
  }
  return n;
}

const length = (points: Point[]) => points.reduce((s, p, i) => (i === 0 ? 0 : s + Math.hypot(p.x - points[i - 1].x, p.y - points[i - 1].y)), 0);

/** The items in ascending order of their key, equal keys in their first order: a stable sort reckoning each key once. */
function byKey<T>(items: T[], key: (item: T) => number): T[] {
  const keys = items.map(key);
  return [...items.keys()].sort((i, j) => keys[i] - keys[j] || i - j).map((i) => items[i]);
}

/** A straight line between two card edges, ends towards `via` when there is a bend. */
function pathThrough(a: Point, b: Point, via: Point[]): LinePath {
  return { from: cardEdge(a, via[0] ?? b), to: cardEdge(b, via[via.length - 1] ?? a), via, control: null, round: 0 };
}

/**
 * Straight when the line passes through no other card; otherwise bent once
 * through the cheapest point just outside a corner of a card in the way.
 * The straight line stays when no bend clears the cards.
 */
export function routeLine(a: Point, b: Point, others: Point[], drawn: Drawn[], ends: Point[]): LinePath {
  const straight = pathThrough(a, b, []);
  const blocking = others.filter((c) => segmentHitsBox(straight.from, straight.to, c, CARD_W / 2, CARD_H / 2));
  if (blocking.length === 0) return straight;
  const m = 10;
  const candidates: Point[] = [];
  for (const c of blocking)
    for (const [sx, sy] of [
      [-1, -1],
      [1, -1],
      [-1, 1],
      [1, 1],
    ])
      candidates.push({ x: c.x + sx * (CARD_W / 2 + m), y: c.y + sy * (CARD_H / 2 + m) });
  // A path costs its length, its crossings and 12 for a bend on another
  // line's end, added in that order. No term is negative, so a path whose
  // first terms already reach the cheapest so far is not read further.
  const cheapest = (paths: LinePath[]) => {
    let best: LinePath | null = null;
    let low = Infinity;
    for (const p of paths) {
      const pts = corners(p);
      const long = length(pts) * 0.018;
      if (long >= low) continue;
      const base = long + crossings(pts, drawn);
      if (base >= low) continue;
      const nearEnd = p.via.some((v) => ends.some((e) => Math.hypot(e.x - v.x, e.y - v.y) <= 1));
      const c = base + (nearEnd ? 12 : 0);
      if (c < low) [best, low] = [p, c];
    }
    return best;
  };
  const once = byKey(
    candidates.map((v) => pathThrough(a, b, [v])),
    (p) => length(corners(p)),
  )
    .slice(0, 26)
    .filter((p) => polylineClear(corners(p), others));
  const bent = cheapest(once);
  if (bent) return bent;
  // Two bends: the corners nearest each end.
  const nearest = (to: Point) => byKey(candidates, (p) => Math.hypot(p.x - to.x, p.y - to.y)).slice(0, 12);
  // Each end's first leg is checked once, the middle leg only for pairs whose ends are clear.
  const firstLegs = nearest(a).filter((v) => polylineClear([cardEdge(a, v), v], others));
  const lastLegs = nearest(b).filter((w) => polylineClear([w, cardEdge(b, w)], others));
  const twice: LinePath[] = [];
  for (const v of firstLegs) for (const w of lastLegs) if (v !== w && polylineClear([v, w], others)) twice.push(pathThrough(a, b, [v, w]));
  const twiceBest = cheapest(twice);
  if (twiceBest) return twiceBest;
  const via = shortestVia(a, b, others, m);
  return via ? pathThrough(a, b, via) : straight;
}

/** At most this many corner points enter the path search, the nearest to the line's middle. */
const SEARCH_POINTS = 48;

/**
 * The shortest way from card a to card b over points just outside the
 * corners of the cards in the region, each leg clear of every card; null
 * when no way exists.
 */
export function shortestVia(a: Point, b: Point, others: Point[], margin: number): Point[] | null {
  const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  const corners: Point[] = [];
  for (const c of others)
    for (const sx of [-1, 1]) for (const sy of [-1, 1]) corners.push({ x: c.x + sx * (CARD_W / 2 + margin), y: c.y + sy * (CARD_H / 2 + margin) });
  const sorted = byKey(corners, (p) => Math.hypot(p.x - mid.x, p.y - mid.y));
  // The nearest corner points that lie inside no neighbouring card, which
  // could never be passed; the sort is stable, so taking them in its order
  // picks the ones a sort of the passable points alone would.
  const nodes: Point[] = [];
  for (let i = 0; i < sorted.length && nodes.length < SEARCH_POINTS; i++) {
    const p = sorted[i];
    if (!others.some((o) => Math.abs(o.x - p.x) < CARD_W / 2 && Math.abs(o.y - p.y) < CARD_H / 2)) nodes.push(p);
  }
  const n = nodes.length;
  const far = new Array<number>(n).fill(Infinity);
  const back = new Array<number>(n).fill(-1);
  const done = new Array<boolean>(n).fill(false);
  nodes.forEach((v, i) => {
    const start = cardEdge(a, v);
    if (segmentClear(start.x, start.y, v.x, v.y, others)) far[i] = Math.hypot(v.x - start.x, v.y - start.y);
  });
  let bestEnd = -1;
  let bestTotal = Infinity;
  for (;;) {
    let u = -1;
    for (let i = 0; i < n; i++) if (!done[i] && far[i] < Infinity && (u < 0 || far[i] < far[u])) u = i;
    if (u < 0 || far[u] >= bestTotal) break;
    done[u] = true;
    const at = nodes[u];
    const end = cardEdge(b, at);
    if (segmentClear(at.x, at.y, end.x, end.y, others)) {
      const total = far[u] + Math.hypot(end.x - at.x, end.y - at.y);
      if (total < bestTotal) [bestTotal, bestEnd] = [total, u];
    }
    for (let i = 0; i < n; i++) {
      if (done[i]) continue;
      const d = far[u] + Math.hypot(nodes[i].x - at.x, nodes[i].y - at.y);
      if (d < far[i] && segmentClear(at.x, at.y, nodes[i].x, nodes[i].y, others)) [far[i], back[i]] = [d, u];
    }
  }
  if (bestEnd < 0) return null;
  const via: Point[] = [];
  for (let i = bestEnd; i >= 0; i = back[i]) via.unshift(nodes[i]);
  return via;
}

const CURVE_FACTORS = [1, -1, 0.59, -0.59, 0.29, -0.29];
const ROUNDINGS = [0.42, 0.22, 0.08, 0.025];

/**
 * A quadratic curve bent sideways by 21% of the length (5 to 34), its side
 * alternating with `side`; the first of the factors that stays inside the
 * canvas and clear of the other cards. Else the routed path with rounded
 * corners, else the line unchanged.
 */
export function curveLine(a: Point, b: Point, others: Point[], canvas: Canvas, side: 1 | -1, routed: LinePath): LinePath {
  const from = cardEdge(a, b);
  const to = cardEdge(b, a);
  const len = Math.hypot(to.x - from.x, to.y - from.y);
  if (len > 0) {
    const bend = Math.min(34, Math.max(5, len * 0.21));
    const nx = -(to.y - from.y) / len;
    const ny = (to.x - from.x) / len;
    const mid = { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
    for (const f of CURVE_FACTORS) {
      // The control point sits at twice the bend: the curve's middle reaches half of it.
      const control = { x: mid.x + nx * bend * 2 * f * side, y: mid.y + ny * bend * 2 * f * side };
      const path: LinePath = { from, to, via: [], control, round: 0 };
      const pts = samplePath(path);
      if (pts.every((p) => p.x >= 0 && p.y >= 0 && p.x <= canvas.width && p.y <= canvas.height) && polylineClear(pts, others)) return path;
    }
  }
  if (routed.via.length > 0)
    for (const round of ROUNDINGS) {
      // Rounding cuts the corners: a deep cut can clip the card the bend goes around.
      const rounded = { ...routed, round };
      if (polylineClear(samplePath(rounded), others)) return rounded;
    }
  return routed;
}

/** The point at a fraction of the path's length. */
export function pointAlong(path: LinePath, f: number): Point {
  const pts = path.control ? samplePath(path, 24) : corners(path);
  const total = length(pts);
  let left = total * f;
  for (let i = 1; i < pts.length; i++) {
    const seg = Math.hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    if (left <= seg || i === pts.length - 1) {
      const t = seg === 0 ? 0 : Math.min(1, left / seg);
      return { x: pts[i - 1].x + (pts[i].x - pts[i - 1].x) * t, y: pts[i - 1].y + (pts[i].y - pts[i - 1].y) * t };
    }
    left -= seg;
  }
  return pts[0];
}

const boxesMeet = (a: Box, b: Box) => Math.abs(a.x - b.x) * 2 < a.w + b.w && Math.abs(a.y - b.y) * 2 < a.h + b.h;
export const LABEL_H = 22;

/** The first of 0.5, 0.37, 0.63, 0.24, 0.76 along the path that stays 6 inside the canvas and clears cards and placed labels. */
export function placePathLabel(path: LinePath, text: string, cards: Point[], taken: Box[], canvas: Canvas): Box | null {
  const w = labelWidth(text);
  for (const f of [0.5, 0.37, 0.63, 0.24, 0.76]) {
    const at = pointAlong(path, f);
    const box = { x: at.x, y: at.y, w, h: LABEL_H };
    if (box.x - w / 2 < 6 || box.x + w / 2 > canvas.width - 6 || box.y - LABEL_H / 2 < 6 || box.y + LABEL_H / 2 > canvas.height - 6) continue;
    if (cards.some((c) => Math.abs(box.x - c.x) * 2 < w + CARD_W && Math.abs(box.y - c.y) * 2 < LABEL_H + CARD_H)) continue;
    if (taken.some((t) => boxesMeet(box, t))) continue;
    return box;
  }
  return null;
}

/** The SVG path text of a line. */
export function pathText(p: LinePath): string {
  const f = (n: number) => Math.round(n * 10) / 10;
  if (p.control) return `M${f(p.from.x)} ${f(p.from.y)}Q${f(p.control.x)} ${f(p.control.y)} ${f(p.to.x)} ${f(p.to.y)}`;
  const pts = corners(p);
  if (p.round <= 0 || pts.length < 3) return "M" + pts.map((q) => `${f(q.x)} ${f(q.y)}`).join("L");
  let d = `M${f(pts[0].x)} ${f(pts[0].y)}`;
  for (let i = 1; i < pts.length - 1; i++) {
    const [prev, at, next] = [pts[i - 1], pts[i], pts[i + 1]];
    const inA = { x: at.x + (prev.x - at.x) * p.round, y: at.y + (prev.y - at.y) * p.round };
    const outB = { x: at.x + (next.x - at.x) * p.round, y: at.y + (next.y - at.y) * p.round };
    d += `L${f(inA.x)} ${f(inA.y)}Q${f(at.x)} ${f(at.y)} ${f(outB.x)} ${f(outB.y)}`;
  }
  const last = pts[pts.length - 1];
  return d + `L${f(last.x)} ${f(last.y)}`;
}

export interface DrawnLine {
  key: string;
  path: LinePath;
  d: string;
}

/**
 * Every line of the map, routed in the order given. Cards other than a
 * line's own two count as obstacles; a line crossing counts against a bend.
 */
export function drawLines(lines: LineInput[], at: ReadonlyMap<string, Point>, style: LineStyle, canvas: Canvas): DrawnLine[] {
  const cards = [...at.entries()];
  const drawn: Drawn[] = [];
  const ends: Point[] = [];
  const out: DrawnLine[] = [];
  lines.forEach((line, i) => {
    const a = at.get(line.a);
    const b = at.get(line.b);
    if (!a || !b) return;
    // Only cards near the line's box can stand in its way.
    const [x0, x1] = [Math.min(a.x, b.x) - CARD_W, Math.max(a.x, b.x) + CARD_W];
    const [y0, y1] = [Math.min(a.y, b.y) - CARD_H * 1.5, Math.max(a.y, b.y) + CARD_H * 1.5];
    const others: Point[] = [];
    for (const [k, p] of cards) if (k !== line.a && k !== line.b && p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) others.push(p);
    const routed = routeLine(a, b, others, drawn, ends);
    const path = style === "curve" ? curveLine(a, b, others, canvas, i % 2 === 0 ? 1 : -1, routed) : routed;
    drawn.push(drawnOf(samplePath(path, 6)));
    ends.push(path.from, path.to);
    out.push({ key: line.key, path, d: pathText(path) });
  });
  return out;
}
