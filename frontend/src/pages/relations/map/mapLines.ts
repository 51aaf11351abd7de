// The lines of the map: from card edge to card edge, bent around cards in
// the way, or curved. Their labels are placed along them by pathLabels.
import { DrawnIndex, type Drawn } from "./drawnIndex";
import { CARD_H, CARD_W, type Point } from "./geometry";
import { Obstacles } from "./obstacles";
import { hitsBox, segmentHitsBox } from "./segments";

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
export const corners = (p: LinePath): Point[] => [p.from, ...p.via, p.to];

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
  const x0 = px < qx ? px - CARD_W / 2 - 1 : qx - CARD_W / 2 - 1;
  const x1 = px < qx ? qx + CARD_W / 2 + 1 : px + CARD_W / 2 + 1;
  const y0 = py < qy ? py - CARD_H / 2 - 1 : qy - CARD_H / 2 - 1;
  const y1 = py < qy ? qy + CARD_H / 2 + 1 : py + CARD_H / 2 + 1;
  for (let i = 0; i < cards.length; i++) {
    const c = cards[i];
    if (c.x >= x0 && c.x <= x1 && c.y >= y0 && c.y <= y1 && hitsBox(px, py, qx, qy, c.x, c.y, CARD_W / 2, CARD_H / 2)) return false;
  }
  return true;
}

export const length = (points: Point[]) => {
  let s = 0;
  for (let i = 1; i < points.length; i++) s += Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return s;
};

/** A straight line between two card edges, ends towards `via` when there is a bend. */
function pathThrough(a: Point, b: Point, via: Point[]): LinePath {
  return { from: cardEdge(a, via[0] ?? b), to: cardEdge(b, via[via.length - 1] ?? a), via, control: null, round: 0 };
}

// The last edge point `edgeTo` found: the numbers `cardEdge` gives, without an object.
let edgeX = 0;
let edgeY = 0;
function edgeTo(cx: number, cy: number, tx: number, ty: number): void {
  const dx = tx - cx;
  const dy = ty - cy;
  if (dx === 0 && dy === 0) {
    edgeX = cx;
    edgeY = cy;
    return;
  }
  const t = Math.min(CARD_W / 2 / Math.abs(dx || 1e-9), CARD_H / 2 / Math.abs(dy || 1e-9), 1);
  edgeX = cx + dx * t;
  edgeY = cy + dy * t;
}

/**
 * Into `out`, the indices of the `k` smallest keys in ascending order, equal
 * keys by index (what a stable sort would put first); returns how many.
 * Only indices with `pick[i]` set count when `pick` is given.
 */
export function firstByKey(keys: Float64Array, n: number, k: number, out: Int32Array, pick?: Uint8Array): number {
  let m = 0;
  for (let i = 0; i < n; i++) {
    if (pick && !pick[i]) continue;
    const key = keys[i];
    if (m === k && !(key < keys[out[m - 1]])) continue;
    let j = m < k ? m++ : m - 1;
    for (; j > 0 && keys[out[j - 1]] > key; j--) out[j] = out[j - 1];
    out[j] = i;
  }
  return m;
}

// Scratch for the routing, grown as needed and kept between lines.
let candX = new Float64Array(64);
let candY = new Float64Array(64);
let candKey = new Float64Array(64);
let candFromX = new Float64Array(64);
let candFromY = new Float64Array(64);
let candToX = new Float64Array(64);
let candToY = new Float64Array(64);
// Per candidate: 0 unknown, 1 clear, 2 blocked, for the leg from a's edge to it and from it to b's edge.
let firstLeg = new Uint8Array(64);
let lastLeg = new Uint8Array(64);
const chosen = new Int32Array(26);
const nearA = new Int32Array(12);
const nearB = new Int32Array(12);
const pathX = new Float64Array(4);
const pathY = new Float64Array(4);

function growCandidates(n: number): void {
  if (n <= candX.length) return;
  const size = Math.max(n, candX.length * 2);
  [candX, candY, candKey, candFromX, candFromY, candToX, candToY] = Array.from({ length: 7 }, () => new Float64Array(size));
  [firstLeg, lastLeg] = [new Uint8Array(size), new Uint8Array(size)];
}

const obstacles = new Obstacles();

/**
 * Straight when the line passes through no other card; otherwise bent once
 * through the cheapest point just outside a corner of a card in the way.
 * The straight line stays when no bend clears the cards.
 */
export function routeLine(a: Point, b: Point, others: Point[], drawn: Drawn[], ends: Point[]): LinePath {
  const index = new DrawnIndex();
  for (const d of drawn) index.add(d.points);
  for (const e of ends) index.addEnd(e);
  return route(a, b, others, obstacles.load(others), index);
}

function route(a: Point, b: Point, others: Point[], cards: Obstacles, drawn: DrawnIndex): LinePath {
  const straight = pathThrough(a, b, []);
  let blocking = 0;
  for (const c of others) if (segmentHitsBox(straight.from, straight.to, c, CARD_W / 2, CARD_H / 2)) blocking++;
  if (blocking === 0) return straight;
  const m = 10;
  const n = blocking * 4;
  growCandidates(n);
  let k = 0;
  for (const c of others)
    if (segmentHitsBox(straight.from, straight.to, c, CARD_W / 2, CARD_H / 2))
      for (let corner = 0; corner < 4; corner++) {
        const vx = c.x + (corner & 1 ? 1 : -1) * (CARD_W / 2 + m);
        const vy = c.y + (corner & 2 ? 1 : -1) * (CARD_H / 2 + m);
        candX[k] = vx;
        candY[k] = vy;
        edgeTo(a.x, a.y, vx, vy);
        candFromX[k] = edgeX;
        candFromY[k] = edgeY;
        edgeTo(b.x, b.y, vx, vy);
        candToX[k] = edgeX;
        candToY[k] = edgeY;
        // The length as the path's corners sum it, from a's edge on.
        candKey[k] = Math.hypot(vx - candFromX[k], vy - candFromY[k]) + Math.hypot(candToX[k] - vx, candToY[k] - vy);
        firstLeg[k] = 0;
        lastLeg[k] = 0;
        k++;
      }
  const legClear = (i: number, last: boolean): boolean => {
    const legs = last ? lastLeg : firstLeg;
    if (legs[i] === 0) {
      const ok = last ? cards.clear(candX[i], candY[i], candToX[i], candToY[i]) : cards.clear(candFromX[i], candFromY[i], candX[i], candY[i]);
      legs[i] = ok ? 1 : 2;
    }
    return legs[i] === 1;
  };
  // A path costs its length, its crossings and 12 for a bend on another
  // line's end, added in that order. No term is negative, so a path whose
  // first terms already reach the cheapest so far is not read further, nor
  // tested against the cards: a blocked path is passed over all the same.
  let best = -1;
  let low = Infinity;
  const once = firstByKey(candKey, n, 26, chosen);
  for (let r = 0; r < once; r++) {
    const i = chosen[r];
    const long = candKey[i] * 0.018;
    // In ascending length: no later path is shorter.
    if (long >= low) break;
    if (!legClear(i, false) || !legClear(i, true)) continue;
    pathX[0] = candFromX[i];
    pathY[0] = candFromY[i];
    pathX[1] = candX[i];
    pathY[1] = candY[i];
    pathX[2] = candToX[i];
    pathY[2] = candToY[i];
    const base = long + drawn.crossings(pathX, pathY, 3);
    if (base >= low) continue;
    const c = base + (drawn.nearEnd(candX[i], candY[i]) ? 12 : 0);
    if (c < low) {
      best = i;
      low = c;
    }
  }
  if (best >= 0) return pathThrough(a, b, [{ x: candX[best], y: candY[best] }]);
  // Two bends: the corners nearest each end.
  for (let i = 0; i < n; i++) candKey[i] = Math.hypot(candX[i] - a.x, candY[i] - a.y);
  const firstCount = firstByKey(candKey, n, 12, nearA);
  for (let i = 0; i < n; i++) candKey[i] = Math.hypot(candX[i] - b.x, candY[i] - b.y);
  const lastCount = firstByKey(candKey, n, 12, nearB);
  let bestV = -1;
  let bestW = -1;
  for (let r = 0; r < firstCount; r++) {
    const v = nearA[r];
    if (!legClear(v, false)) continue;
    const vx = candX[v];
    const vy = candY[v];
    const lead = Math.hypot(vx - candFromX[v], vy - candFromY[v]);
    for (let t = 0; t < lastCount; t++) {
      const w = nearB[t];
      if (v === w || !legClear(w, true)) continue;
      const wx = candX[w];
      const wy = candY[w];
      const long = (lead + Math.hypot(wx - vx, wy - vy) + Math.hypot(candToX[w] - wx, candToY[w] - wy)) * 0.018;
      if (long >= low || !cards.clear(vx, vy, wx, wy)) continue;
      pathX[0] = candFromX[v];
      pathY[0] = candFromY[v];
      pathX[1] = vx;
      pathY[1] = vy;
      pathX[2] = wx;
      pathY[2] = wy;
      pathX[3] = candToX[w];
      pathY[3] = candToY[w];
      const base = long + drawn.crossings(pathX, pathY, 4);
      if (base >= low) continue;
      const c = base + (drawn.nearEnd(vx, vy) || drawn.nearEnd(wx, wy) ? 12 : 0);
      if (c < low) {
        bestV = v;
        bestW = w;
        low = c;
      }
    }
  }
  if (bestV >= 0)
    return pathThrough(a, b, [
      { x: candX[bestV], y: candY[bestV] },
      { x: candX[bestW], y: candY[bestW] },
    ]);
  const via = searchVia(a, b, cards, m);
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
  return searchVia(a, b, obstacles.load(others), margin);
}

let cornerX = new Float64Array(256);
let cornerY = new Float64Array(256);
let cornerKey = new Float64Array(256);
let passable = new Uint8Array(256);
const nodeOrder = new Int32Array(SEARCH_POINTS);
const nodeX = new Float64Array(SEARCH_POINTS);
const nodeY = new Float64Array(SEARCH_POINTS);
const far = new Float64Array(SEARCH_POINTS);
const back = new Int32Array(SEARCH_POINTS);
const done = new Uint8Array(SEARCH_POINTS);

function searchVia(a: Point, b: Point, cards: Obstacles, margin: number): Point[] | null {
  const midX = (a.x + b.x) / 2;
  const midY = (a.y + b.y) / 2;
  const count = cards.n * 4;
  if (count > cornerX.length) {
    const size = Math.max(count, cornerX.length * 2);
    [cornerX, cornerY, cornerKey, passable] = [new Float64Array(size), new Float64Array(size), new Float64Array(size), new Uint8Array(size)];
  }
  const hx = CARD_W / 2 + margin;
  const hy = CARD_H / 2 + margin;
  // The corner points that lie inside no neighbouring card, which could never
  // be passed, nearest the middle first, equal distances in the cards' order.
  for (let c = 0, k = 0; c < cards.n; c++)
    for (let corner = 0; corner < 4; corner++, k++) {
      const x = cards.xs[c] + (corner & 2 ? 1 : -1) * hx;
      const y = cards.ys[c] + (corner & 1 ? 1 : -1) * hy;
      cornerX[k] = x;
      cornerY[k] = y;
      cornerKey[k] = Math.hypot(x - midX, y - midY);
      passable[k] = cards.inside(x, y) ? 0 : 1;
    }
  const n = firstByKey(cornerKey, count, SEARCH_POINTS, nodeOrder, passable);
  // The next point to take: the nearest reached one not yet taken, the
  // first of equals; found in the same pass that updates the distances.
  let u = -1;
  for (let i = 0; i < n; i++) {
    nodeX[i] = cornerX[nodeOrder[i]];
    nodeY[i] = cornerY[nodeOrder[i]];
    far[i] = Infinity;
    back[i] = -1;
    done[i] = 0;
    edgeTo(a.x, a.y, nodeX[i], nodeY[i]);
    if (cards.clear(edgeX, edgeY, nodeX[i], nodeY[i])) {
      far[i] = Math.hypot(nodeX[i] - edgeX, nodeY[i] - edgeY);
      if (u < 0 || far[i] < far[u]) u = i;
    }
  }
  let bestEnd = -1;
  let bestTotal = Infinity;
  while (u >= 0 && far[u] < bestTotal) {
    done[u] = 1;
    const ax = nodeX[u];
    const ay = nodeY[u];
    const reach = far[u];
    const from = u;
    edgeTo(b.x, b.y, ax, ay);
    const total = reach + Math.hypot(edgeX - ax, edgeY - ay);
    if (total < bestTotal && cards.clear(ax, ay, edgeX, edgeY)) {
      bestTotal = total;
      bestEnd = from;
    }
    u = -1;
    for (let i = 0; i < n; i++) {
      if (done[i]) continue;
      // A point reached at bestTotal or more is never taken: the search ends first.
      const bar = far[i] < bestTotal ? far[i] : bestTotal;
      const d = reach + Math.hypot(nodeX[i] - ax, nodeY[i] - ay);
      if (d < bar && cards.clear(ax, ay, nodeX[i], nodeY[i])) {
        far[i] = d;
        back[i] = from;
      }
      if (far[i] < Infinity && (u < 0 || far[i] < far[u])) u = i;
    }
  }
  if (bestEnd < 0) return null;
  const via: Point[] = [];
  for (let i = bestEnd; i >= 0; i = back[i]) via.unshift({ x: nodeX[i], y: nodeY[i] });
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
  const keys: string[] = [];
  const cards: Point[] = [];
  for (const [k, p] of at) {
    keys.push(k);
    cards.push(p);
  }
  // The cards by ascending x, so a line reads only those in its x range;
  // they are then taken back in the map's order, which decides ties.
  // A card off every range (x not a number) is left out.
  let counted = 0;
  const all = new Int32Array(cards.length);
  for (let i = 0; i < cards.length; i++) if (cards[i].x === cards[i].x) all[counted++] = i;
  const byX = all.subarray(0, counted).sort((i, j) => cards[i].x - cards[j].x || i - j);
  const xs = new Float64Array(counted);
  for (let i = 0; i < counted; i++) xs[i] = cards[byX[i]].x;
  const picked = new Int32Array(cards.length);
  const drawn = new DrawnIndex();
  const out: DrawnLine[] = [];
  const others: Point[] = [];
  lines.forEach((line, i) => {
    const a = at.get(line.a);
    const b = at.get(line.b);
    if (!a || !b) return;
    // Only cards near the line's box can stand in its way.
    const x0 = Math.min(a.x, b.x) - CARD_W;
    const x1 = Math.max(a.x, b.x) + CARD_W;
    const y0 = Math.min(a.y, b.y) - CARD_H * 1.5;
    const y1 = Math.max(a.y, b.y) + CARD_H * 1.5;
    let lo = 0;
    let hi = xs.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (xs[mid] < x0) lo = mid + 1;
      else hi = mid;
    }
    let m = 0;
    for (let r = lo; r < xs.length && xs[r] <= x1; r++) {
      const c = byX[r];
      const y = cards[c].y;
      if (y >= y0 && y <= y1 && keys[c] !== line.a && keys[c] !== line.b) {
        let j = m++;
        for (; j > 0 && picked[j - 1] > c; j--) picked[j] = picked[j - 1];
        picked[j] = c;
      }
    }
    others.length = 0;
    for (let j = 0; j < m; j++) others.push(cards[picked[j]]);
    const routed = route(a, b, others, obstacles.load(others), drawn);
    const path = style === "curve" ? curveLine(a, b, others, canvas, i % 2 === 0 ? 1 : -1, routed) : routed;
    drawn.add(samplePath(path, 6));
    drawn.addEnd(path.from);
    drawn.addEnd(path.to);
    out.push({ key: line.key, path, d: pathText(path) });
  });
  return out;
}
