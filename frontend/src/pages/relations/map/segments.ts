// Plain segment tests shared by the line routing and the layout passes.
import type { Point } from "../mapLayout";

/** Whether the segment p–q passes through the box of half sizes hw × hh around c (Liang–Barsky). */
export function segmentHitsBox(p: Point, q: Point, c: Point, hw: number, hh: number): boolean {
  let t0 = 0;
  let t1 = 1;
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  const edges: [number, number][] = [
    [-dx, p.x - (c.x - hw)],
    [dx, c.x + hw - p.x],
    [-dy, p.y - (c.y - hh)],
    [dy, c.y + hh - p.y],
  ];
  for (const [pe, qe] of edges) {
    if (pe === 0) {
      if (qe < 0) return false;
      continue;
    }
    const r = qe / pe;
    if (pe < 0) t0 = Math.max(t0, r);
    else t1 = Math.min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

/** Whether two segments cross properly, touching ends not counted. */
export function segmentsCross(a: Point, b: Point, c: Point, d: Point): boolean {
  const side = (p: Point, q: Point, r: Point) => Math.sign((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}
