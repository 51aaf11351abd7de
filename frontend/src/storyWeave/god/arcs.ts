// Curved marks of the route map: the faint ring of the group being chosen,
// drawn between neighbouring candidates and broken at labels, and the arcs
// of forced causes, which bulge sideways so that they never lie on the road.
import type { Box, Point } from "./radial";

const DEG = Math.PI / 180;
/** Gaps wider than this between two neighbouring candidates stay open. */
const WIDEST = 90;

export interface ArcPiece {
  r: number;
  from: Point;
  to: Point;
}

const norm = (a: number) => ((a % 360) + 360) % 360;
const inBox = (p: Point, b: Box, m: number) => p.x >= b.x - m && p.x <= b.x + b.w + m && p.y >= b.y - m && p.y <= b.y + b.h + m;

/**
 * The ring of a group around its centre, as pieces of arc: from each candidate
 * to its clockwise neighbour unless they lie more than 90° apart, left out
 * wherever the ring would run through a label (2 pixels of margin).
 */
export function groupArcs(centre: Point, points: readonly Point[], labels: readonly Box[]): ArcPiece[] {
  if (points.length < 2) return [];
  const r = Math.hypot(points[0].x - centre.x, points[0].y - centre.y);
  if (r < 1) return [];
  const angles = points.map((p) => norm(Math.atan2(p.y - centre.y, p.x - centre.x) / DEG)).sort((a, b) => a - b);
  const at = (a: number): Point => ({ x: centre.x + r * Math.cos(a * DEG), y: centre.y + r * Math.sin(a * DEG) });
  const pieces: ArcPiece[] = [];
  angles.forEach((a0, i) => {
    const a1 = i + 1 < angles.length ? angles[i + 1] : angles[0] + 360;
    if (a1 - a0 > WIDEST || a1 === a0) return;
    // One-degree samples: a label cuts the ring where a sample falls inside it.
    const steps = Math.ceil(a1 - a0);
    let start: number | null = null;
    let last = a0;
    for (let k = 0; k <= steps; k++) {
      const a = Math.min(a1, a0 + k);
      const blocked = labels.some((box) => inBox(at(a), box, 2));
      if (!blocked) {
        start ??= a;
        last = a;
      }
      if ((blocked || k === steps) && start !== null) {
        if (last > start) pieces.push({ r, from: at(start), to: at(last) });
        start = null;
      }
    }
  });
  return pieces;
}

export const arcPath = (p: ArcPiece) =>
  `M${p.from.x.toFixed(1)} ${p.from.y.toFixed(1)}A${p.r.toFixed(1)} ${p.r.toFixed(1)} 0 0 1 ${p.to.x.toFixed(1)} ${p.to.y.toFixed(1)}`;

export interface CauseCurve {
  a: Point;
  /** The quadratic curve's control point. */
  c: Point;
  b: Point;
}

/** A cause's arc from a to b, bulging to the right of its direction by a third of its length (at least 36 pixels). */
export function causeCurve(a: Point, b: Point): CauseCurve {
  const [dx, dy] = [b.x - a.x, b.y - a.y];
  const length = Math.hypot(dx, dy) || 1;
  const bulge = Math.max(36, length / 3);
  // The control point sits twice the bulge out: the curve's middle then lies one bulge from the chord.
  return { a, b, c: { x: (a.x + b.x) / 2 - (dy / length) * 2 * bulge, y: (a.y + b.y) / 2 + (dx / length) * 2 * bulge } };
}

/** The point a share t along the curve, and its direction in degrees. */
export function curveAt(q: CauseCurve, t: number): Point & { angle: number } {
  const u = 1 - t;
  const x = u * u * q.a.x + 2 * u * t * q.c.x + t * t * q.b.x;
  const y = u * u * q.a.y + 2 * u * t * q.c.y + t * t * q.b.y;
  const tx = 2 * u * (q.c.x - q.a.x) + 2 * t * (q.b.x - q.c.x);
  const ty = 2 * u * (q.c.y - q.a.y) + 2 * t * (q.b.y - q.c.y);
  return { x, y, angle: Math.atan2(ty, tx) / DEG };
}

/** The curve as straight pieces, for crossing tests. */
export function curveSegments(q: CauseCurve, pieces = 12): { a: Point; b: Point }[] {
  const pts = Array.from({ length: pieces + 1 }, (_, i) => curveAt(q, i / pieces));
  return pts.slice(1).map((b, i) => ({ a: pts[i], b }));
}

const f = (n: number) => n.toFixed(1);

/** A cause's arc with its chain mark at the middle and an arrow three quarters along. */
export function causeMarkup(id: number, q: CauseCurve, label: string): string {
  const mid = curveAt(q, 0.5);
  const head = curveAt(q, 0.75);
  return (
    `<g class="gm-cause" data-cause-arc="${id}" role="img" aria-label="${label}"><path d="M${f(q.a.x)} ${f(q.a.y)}Q${f(q.c.x)} ${f(q.c.y)} ${f(q.b.x)} ${f(q.b.y)}"/>` +
    `<path class="gm-cause-head" d="M-5 -4L4 0L-5 4z" transform="translate(${f(head.x)} ${f(head.y)}) rotate(${f(head.angle)})"/>` +
    `<g class="gm-chain" transform="translate(${f(mid.x)} ${f(mid.y)}) rotate(${f(mid.angle)})"><rect x="-8" y="-3.5" width="9" height="7" rx="3.5"/><rect x="-1" y="-3.5" width="9" height="7" rx="3.5"/></g></g>`
  );
}
