// Plain segment tests shared by the line routing and the layout passes. The
// forms on plain numbers make no object per call: the layout's costs run
// them millions of times on a big map.
import type { Point } from "./geometry";

/** Whether the segment p–q passes through the box of half sizes hw × hh around c (Liang–Barsky). */
export function hitsBox(px: number, py: number, qx: number, qy: number, cx: number, cy: number, hw: number, hh: number): boolean {
  const dx = qx - px;
  const dy = qy - py;
  let t0 = 0;
  let t1 = 1;
  // Clipped against the left, right, top and bottom edge in turn, written
  // out: the layout runs this millions of times.
  let pe = -dx;
  let qe = px - (cx - hw);
  if (pe === 0) {
    if (qe < 0) return false;
  } else {
    if (pe < 0) t0 = Math.max(t0, qe / pe);
    else t1 = Math.min(t1, qe / pe);
    if (t0 > t1) return false;
  }
  pe = dx;
  qe = cx + hw - px;
  if (pe === 0) {
    if (qe < 0) return false;
  } else {
    if (pe < 0) t0 = Math.max(t0, qe / pe);
    else t1 = Math.min(t1, qe / pe);
    if (t0 > t1) return false;
  }
  pe = -dy;
  qe = py - (cy - hh);
  if (pe === 0) {
    if (qe < 0) return false;
  } else {
    if (pe < 0) t0 = Math.max(t0, qe / pe);
    else t1 = Math.min(t1, qe / pe);
    if (t0 > t1) return false;
  }
  pe = dy;
  qe = cy + hh - py;
  if (pe === 0) return !(qe < 0);
  if (pe < 0) t0 = Math.max(t0, qe / pe);
  else t1 = Math.min(t1, qe / pe);
  return !(t0 > t1);
}

export const segmentHitsBox = (p: Point, q: Point, c: Point, hw: number, hh: number): boolean => hitsBox(p.x, p.y, q.x, q.y, c.x, c.y, hw, hh);

// Which side of p–q the point r lies on, as the sign of the cross product.
const side = (px: number, py: number, qx: number, qy: number, rx: number, ry: number) => (qx - px) * (ry - py) - (qy - py) * (rx - px);
// Strictly opposite signs; a zero or NaN side is on neither.
const apart = (s: number, t: number) => (s > 0 ? t < 0 : s < 0 && t > 0);

/** Whether a–b and c–d cross properly, touching ends not counted. */
export function crosses(ax: number, ay: number, bx: number, by: number, cx: number, cy: number, dx: number, dy: number): boolean {
  return apart(side(ax, ay, bx, by, cx, cy), side(ax, ay, bx, by, dx, dy)) && apart(side(cx, cy, dx, dy, ax, ay), side(cx, cy, dx, dy, bx, by));
}

export const segmentsCross = (a: Point, b: Point, c: Point, d: Point): boolean => crosses(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
