// The geometry relation lines are routed in: bars, their sides and ports.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

/** An axis-parallel piece of a line already drawn. */
export interface Segment {
  a: Point;
  b: Point;
}

export interface RouteInput {
  width: number;
  height: number;
  source: Rect;
  target: Rect;
  /** Every other bar and the ruler band. */
  obstacles: readonly Rect[];
  drawn: readonly Segment[];
}

export type Side = "left" | "right" | "top" | "bottom";

export const SIDES: readonly Side[] = ["right", "left", "bottom", "top"];
export const EDGE_MARGIN = 2;
export const OBSTACLE_PAD = 2;
export const PARALLEL_GAP = 8;
export const LAST_SEGMENT = 10;

export const vertical = (side: Side) => side === "left" || side === "right";

/** Where a side lies and which way is out of the bar. */
export function sideLine(bar: Rect, side: Side): { at: number; from: number; to: number; out: number } {
  switch (side) {
    case "left":
      return { at: bar.x, from: bar.y, to: bar.y + bar.h, out: -1 };
    case "right":
      return { at: bar.x + bar.w, from: bar.y, to: bar.y + bar.h, out: 1 };
    case "top":
      return { at: bar.y, from: bar.x, to: bar.x + bar.w, out: -1 };
    case "bottom":
      return { at: bar.y + bar.h, from: bar.x, to: bar.x + bar.w, out: 1 };
  }
}

/**
 * Positions along a side for a line to leave or enter: the preferred one
 * (towards the other bar) first, then every 20 px either way.
 */
export function sidePorts(bar: Rect, side: Side, toward: Point, limit = 10): number[] {
  const { from, to } = sideLine(bar, side);
  const length = to - from;
  const inset = Math.min(8, length / 2);
  const lo = from + inset;
  const hi = to - inset;
  const wanted = vertical(side) ? toward.y : toward.x;
  const preferred = Math.min(hi, Math.max(lo, wanted));
  const out = [preferred];
  for (let k = 1; k <= limit; k += 1) {
    const down = preferred - 20 * k;
    const up = preferred + 20 * k;
    if (up <= hi) out.push(up);
    if (down >= lo) out.push(down);
  }
  if (length >= 8 && length <= 20) {
    const other = preferred - lo <= hi - preferred ? hi : lo;
    if (!out.includes(other)) out.push(other);
  }
  return out;
}

export function portPoint(bar: Rect, side: Side, along: number): Point {
  const { at } = sideLine(bar, side);
  return vertical(side) ? { x: at, y: along } : { x: along, y: at };
}

export const centre = (r: Rect): Point => ({ x: r.x + r.w / 2, y: r.y + r.h / 2 });
