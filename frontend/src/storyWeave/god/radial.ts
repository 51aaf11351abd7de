// Placing a group of candidates on the route map: equally spaced directions
// around the beat they continue, on the smallest ring that is clear of what is
// already placed, scored by spacing, radius, label seats and the room each
// new node leaves for its own later group. Placed nodes never move.
import type { Point, Rect as Box, Segment as Line } from "../relations/geometry";

export type { Box, Line, Point };

export interface PlacedNode extends Point {
  key: string;
  r: number;
}

export interface World {
  nodes: PlacedNode[];
  lines: Line[];
  boxes: Box[];
}

export interface Placement {
  points: Point[];
  labels: Box[];
  radius: number;
  spacing: number;
  view: number;
  score: number;
}

const RADII = [150, 168, 190, 215, 245, 280, 320, 370, 430];
const FAR_RADII = [500, 600, 740, 920, 1150, 1450, 1800, 2300];
const LABEL_H = 20;
const DEG = Math.PI / 180;

/** Estimated text width: wide for CJK and beyond, narrow for the rest. */
export function textWidth(text: string, size = 13): number {
  let w = 0;
  for (const ch of text) w += (ch.codePointAt(0)! > 0x2e7f ? 1.02 : 0.62) * size;
  return Math.ceil(w) + 6;
}

export const shortName = (text: string) => ([...text].length > 8 ? [...text].slice(0, 7).join("") + "…" : text);

export function segDist(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

export function segSeg(a: Point, b: Point, c: Point, d: Point): number {
  const cross = (p: Point, q: Point, r: Point) => (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  const d1 = cross(a, b, c);
  const d2 = cross(a, b, d);
  const d3 = cross(c, d, a);
  const d4 = cross(c, d, b);
  if (d1 * d2 < 0 && d3 * d4 < 0) return 0;
  return Math.min(segDist(c, a, b), segDist(d, a, b), segDist(a, c, d), segDist(b, c, d));
}

export function boxDist(p: Point, b: Box): number {
  const dx = Math.max(b.x - p.x, 0, p.x - (b.x + b.w));
  const dy = Math.max(b.y - p.y, 0, p.y - (b.y + b.h));
  return Math.hypot(dx, dy);
}

/** Whether a segment touches a box grown by a margin. */
export function segHitsBox(a: Point, b: Point, box: Box, margin: number): boolean {
  const m = { x: box.x - margin, y: box.y - margin, w: box.w + 2 * margin, h: box.h + 2 * margin };
  if (boxDist(a, m) === 0 || boxDist(b, m) === 0) return true;
  const corners = [
    { x: m.x, y: m.y },
    { x: m.x + m.w, y: m.y },
    { x: m.x + m.w, y: m.y + m.h },
    { x: m.x, y: m.y + m.h },
  ];
  return corners.some((c, i) => segSeg(a, b, c, corners[(i + 1) % 4]) === 0);
}

const near = (p: Point, c: Point, reach: number) => Math.abs(p.x - c.x) <= reach && Math.abs(p.y - c.y) <= reach;

/** The obstacles near a centre for one ring. */
export function nearWorld(world: World, c: Point, radius: number): World {
  return {
    nodes: world.nodes.filter((n) => near(n, c, radius + 80)),
    lines: world.lines.filter((l) => segDist(c, l.a, l.b) <= radius + 40),
    boxes: world.boxes.filter((b) => boxDist(c, b) <= radius + 30),
  };
}

export function openAt(w: World, c: Point, angle: number, radius: number, nr: number): boolean {
  const p = { x: c.x + radius * Math.cos(angle * DEG), y: c.y + radius * Math.sin(angle * DEG) };
  // The spoke's box, widened by the largest clearance asked below: anything outside it is clear.
  const pad = Math.max(74, nr + 12, 32);
  const [x0, x1, y0, y1] = [Math.min(c.x, p.x) - pad, Math.max(c.x, p.x) + pad, Math.min(c.y, p.y) - pad, Math.max(c.y, p.y) + pad];
  const away = (q: Point) => q.x < x0 || q.x > x1 || q.y < y0 || q.y > y1;
  for (const l of w.lines) {
    if ((l.a.x < x0 && l.b.x < x0) || (l.a.x > x1 && l.b.x > x1) || (l.a.y < y0 && l.b.y < y0) || (l.a.y > y1 && l.b.y > y1)) continue;
    const fromCentre = near(l.a, c, 0.5) ? l.b : near(l.b, c, 0.5) ? l.a : null;
    if (fromCentre) {
      const other = Math.atan2(fromCentre.y - c.y, fromCentre.x - c.x) / DEG;
      const diff = Math.abs(((angle - other + 540) % 360) - 180);
      if (diff < 27) return false;
      continue;
    }
    if (segSeg(c, p, l.a, l.b) < 13 || segDist(p, l.a, l.b) < nr + 12) return false;
  }
  for (const n of w.nodes) {
    if (near(n, c, 0.5) || away(n)) continue;
    if (segDist(n, c, p) < Math.max(n.r + 11, 22) || Math.hypot(n.x - p.x, n.y - p.y) < 74) return false;
  }
  for (const b of w.boxes) {
    if (b.x > x1 || b.x + b.w < x0 || b.y > y1 || b.y + b.h < y0) continue;
    if (segHitsBox(c, p, b, 4) || boxDist(p, b) < nr + 6) return false;
  }
  return true;
}

const SEATS: [number, number, number][] = [
  // dx, dy in units of (far, diagonal) and cost: below, right, left, above, diagonals, shifted
  [0, 1, 0],
  [1, 0, 1],
  [-1, 0, 1],
  [0, -1, 3],
  [1, 1, 2],
  [-1, 1, 2],
  [1, -1, 3],
  [-1, -1, 3],
  [0.6, 1, 4],
  [-0.6, 1, 4],
  [0.6, -1, 5],
  [-0.6, -1, 5],
];

function seatClear(w: World, box: Box, taken: readonly Box[]): boolean {
  return (
    w.nodes.every((n) => boxDist(n, box) >= n.r + 5) &&
    [...w.boxes, ...taken].every((b) => b.x + b.w + 5 <= box.x || box.x + box.w + 5 <= b.x || b.y + b.h + 5 <= box.y || box.y + box.h + 5 <= b.y) &&
    w.lines.every((l) => !segHitsBox(l.a, l.b, box, 4))
  );
}

/**
 * Whether a group placed earlier is still clear of the world: no node, line or label has come near
 * one of its nodes, and its labels are still free.
 */
export function stillClear(world: World, points: readonly Point[], labels: readonly Box[], nodeRadius = 19): boolean {
  return points.every(
    (p, k) =>
      world.nodes.every((n) => Math.hypot(n.x - p.x, n.y - p.y) >= Math.max(n.r + nodeRadius + 11, 22)) &&
      world.lines.every((l) => segDist(p, l.a, l.b) >= nodeRadius + 12) &&
      world.boxes.every((b) => boxDist(p, b) >= nodeRadius + 6) &&
      seatClear(world, labels[k], labels.slice(0, k)),
  );
}

function seat(w: World, p: Point, width: number, nr: number, parent: Point, taken: Box[]): { box: Box; cost: number } | null {
  const far = nr + 5;
  const diag = nr * 0.62 + 3;
  const back = Math.atan2(parent.y - p.y, parent.x - p.x) / DEG;
  for (const [sx, sy, cost] of SEATS) {
    const diagonal = sx !== 0 && sy !== 0 && Math.abs(sx) === 1;
    const cx = p.x + sx * (diagonal ? diag + width / 2 : sx === 0 ? 0 : Math.abs(sx) === 1 ? far + width / 2 : width * 0.3);
    const cy = p.y + sy * (diagonal ? diag + LABEL_H / 2 : sy === 0 ? 0 : far + LABEL_H / 2);
    const box = { x: cx - width / 2, y: cy - LABEL_H / 2, w: width, h: LABEL_H };
    if (!seatClear(w, box, taken)) continue;
    const lean = Math.max(...[0, 1].map((k) => Math.abs(((Math.atan2(cy - p.y, (k ? box.x : box.x + box.w) - p.x) / DEG - back + 540) % 360) - 180)));
    return { box, cost: cost + 0.16 * Math.max(0, lean - 58) };
  }
  return null;
}

/** The widest free sector seen from a point, in degrees (4° sectors), at most 160. */
function view(w: World, p: Point, reach = 260): number {
  const blocked = new Array<boolean>(90).fill(false);
  const mark = (q: Point) => {
    if (Math.hypot(q.x - p.x, q.y - p.y) < 1 || !near(q, p, reach)) return;
    const a = ((Math.atan2(q.y - p.y, q.x - p.x) / DEG + 360) % 360) / 4;
    blocked[Math.floor(a) % 90] = true;
  };
  for (const n of w.nodes) mark(n);
  for (const l of w.lines) mark({ x: (l.a.x + l.b.x) / 2, y: (l.a.y + l.b.y) / 2 });
  for (const b of w.boxes) mark({ x: b.x + b.w / 2, y: b.y + b.h / 2 });
  if (!blocked.includes(true)) return 160;
  let best = 0;
  let run = 0;
  for (let i = 0; i < 180; i++) {
    run = blocked[i % 90] ? 0 : run + 1;
    best = Math.max(best, Math.min(run, 90));
  }
  return Math.min(160, best * 4);
}

function spacings(count: number, radius: number): number[] {
  const least = Math.max(8, Math.ceil((2 * Math.asin(Math.min(1, 43 / radius))) / DEG));
  const out: number[] = [];
  for (let s = Math.floor(360 / count / 4) * 4; s >= least && out.length < 4; s -= 4) {
    if (out.length > 0 && s > out[0] - 8 * out.length) continue;
    out.push(s);
  }
  return out;
}

interface Candidate {
  radius: number;
  spacing: number;
  start: number;
  base: number;
}

function candidates(w: World, c: Point, count: number, radii: readonly number[], nr: number): Candidate[] {
  const out: Candidate[] = [];
  let producing = 0;
  for (const radius of radii) {
    const local = nearWorld(w, c, radius);
    const open = new Set<number>();
    for (let a = 2; a < 360; a += 4) if (openAt(local, c, a, radius, nr)) open.add(a);
    let found = false;
    spacings(count, radius).forEach((spacing, level) => {
      const sets: Candidate[] = [];
      for (const start of open) {
        let all = true;
        for (let k = 1; k < count && all; k++) all = open.has((start + k * spacing) % 360);
        if (all) sets.push({ radius, spacing, start, base: Math.min(spacing, 72) * 0.8 - (radius - 150) * 0.22 });
      }
      const keep = level === 0 ? 12 : 8;
      const stepBy = Math.max(1, sets.length / keep);
      for (let i = 0; i < sets.length && out.length < 10000; i += stepBy) out.push(sets[Math.floor(i)]);
      if (sets.length) found = true;
    });
    if (found && ++producing >= 6) break;
  }
  return out.sort((a, b) => b.base - a.base || a.start - b.start);
}

function evaluate(local: World, c: Point, labels: readonly number[], cand: Candidate, nr: number): Placement | null {
  const points = labels.map((_, k) => {
    const a = (cand.start + k * cand.spacing) * DEG;
    return { x: c.x + cand.radius * Math.cos(a), y: c.y + cand.radius * Math.sin(a) };
  });
  const trial: World = {
    nodes: [...local.nodes, ...points.map((p, k) => ({ ...p, key: `new-${k}`, r: nr }))],
    lines: [...local.lines, ...points.map((p) => ({ a: c, b: p }))],
    boxes: local.boxes,
  };
  const seats: Box[] = [];
  let seatCost = 0;
  for (let k = 0; k < points.length; k++) {
    const s = seat(trial, points[k], labels[k], nr, c, seats);
    if (!s) return null;
    seats.push(s.box);
    seatCost += s.cost;
  }
  const withLabels = { ...trial, boxes: [...trial.boxes, ...seats] };
  const views = points.map((p) => view(withLabels, p));
  const values = views.map((v) => v * 0.4 - 0.8 * Math.max(0, 110 - v));
  const least = Math.min(...values);
  const mean = values.reduce((s, v) => s + v, 0) / values.length;
  const seen = Math.min(...views);
  const score = cand.base + 0.7 * least + 0.2 * mean - 0.12 * seatCost - (seen < 48 ? 500 : 0);
  return { points, labels: seats, radius: cand.radius, spacing: cand.spacing, view: seen, score };
}

function search(w: World, c: Point, labels: readonly number[], radii: readonly number[], nr: number): Placement | null {
  let best: Placement | null = null;
  let examined = 0;
  // One pass over the whole map per search; rings and sets look only at what is near.
  const local = nearWorld(w, c, Math.max(...radii) + 160);
  for (const cand of candidates(local, c, labels.length, radii, nr)) {
    if (best && cand.base + 82.8 < best.score) break;
    if (examined >= (best && best.view >= 48 ? 26 : 90)) break;
    examined++;
    const p = evaluate(local, c, labels, cand, nr);
    if (p && (!best || p.score > best.score)) best = p;
  }
  return best;
}

/** Places a group of nodes (one label width each) around a centre; null when nothing fits. */
export function place(centre: Point, labels: readonly number[], world: World, far = true, nodeRadius = 19): Placement | null {
  let best = search(world, centre, labels, RADII, nodeRadius);
  if (far && (!best || best.view < 48)) {
    for (const radius of FAR_RADII) {
      const p = search(world, centre, labels, [radius], nodeRadius);
      if (p && (!best || p.score > best.score)) best = p;
      if (best && best.view >= 48) break;
    }
  }
  return best;
}

/** The last resort: a column right of everything, 115 pixels apart. */
export function column(world: World, count: number, centre: Point): Placement {
  const right = Math.max(centre.x, ...world.nodes.map((n) => n.x)) + 240;
  const points = Array.from({ length: count }, (_, k) => ({ x: right, y: centre.y + (k - (count - 1) / 2) * 115 }));
  return { points, labels: points.map((p) => ({ x: p.x + 27, y: p.y - 10, w: 120, h: LABEL_H })), radius: 0, spacing: 0, view: 0, score: -Infinity };
}
