// Routes a relation line from one bar to another around the other bars:
// simple shapes first, then a shortest-path search on a sparse grid, so that
// lanes zoomed to millions of pixels stay cheap.
import {
  centre,
  EDGE_MARGIN,
  LAST_SEGMENT,
  OBSTACLE_PAD,
  PARALLEL_GAP,
  portPoint,
  sideLine,
  SIDES,
  sidePorts,
  vertical,
  type Point,
  type Rect,
  type RouteInput,
  type Segment,
  type Side,
} from "./geometry";
import { gridRoute } from "./grid";

export type { Point, Rect, RouteInput, Segment, Side } from "./geometry";
export { sidePorts } from "./geometry";
export { buildGrid, gridRoute, EXPANSION_LIMIT } from "./grid";

/** How far out of the two bars the simple shapes reach (the farthest detour line, with padding). */
const SHAPE_REACH = 12 + 9 * 21 + PARALLEL_GAP + OBSTACLE_PAD + 4;

/** The open interior of a rectangle grown by pad meets the segment. */
export function crosses(a: Point, b: Point, r: Rect, pad: number): boolean {
  const x0 = r.x - pad;
  const x1 = r.x + r.w + pad;
  const y0 = r.y - pad;
  const y1 = r.y + r.h + pad;
  if (a.y === b.y) {
    const lo = Math.min(a.x, b.x);
    const hi = Math.max(a.x, b.x);
    return a.y > y0 && a.y < y1 && lo < x1 && hi > x0;
  }
  const lo = Math.min(a.y, b.y);
  const hi = Math.max(a.y, b.y);
  return a.x > x0 && a.x < x1 && lo < y1 && hi > y0;
}

/** Runs alongside a drawn segment closer than the gap, over more than 1 px. */
export function alongside(a: Point, b: Point, s: Segment): boolean {
  const horizontal = a.y === b.y;
  if (horizontal !== (s.a.y === s.b.y)) return false;
  if (horizontal) {
    if (Math.abs(a.y - s.a.y) >= PARALLEL_GAP) return false;
    const overlap = Math.min(Math.max(a.x, b.x), Math.max(s.a.x, s.b.x)) - Math.max(Math.min(a.x, b.x), Math.min(s.a.x, s.b.x));
    return overlap > 1;
  }
  if (Math.abs(a.x - s.a.x) >= PARALLEL_GAP) return false;
  const overlap = Math.min(Math.max(a.y, b.y), Math.max(s.a.y, s.b.y)) - Math.max(Math.min(a.y, b.y), Math.min(s.a.y, s.b.y));
  return overlap > 1;
}

/** Whether a candidate line may be drawn. */
export function acceptable(points: readonly Point[], input: RouteInput): boolean {
  if (points.length < 2) return false;
  const last = points.length - 1;
  if (Math.abs(points[last].x - points[last - 1].x) + Math.abs(points[last].y - points[last - 1].y) < LAST_SEGMENT) return false;
  for (const p of points) {
    if (p.x < EDGE_MARGIN || p.y < EDGE_MARGIN || p.x > input.width - EDGE_MARGIN || p.y > input.height - EDGE_MARGIN) return false;
  }
  for (let i = 0; i < last; i += 1) {
    const a = points[i];
    const b = points[i + 1];
    if (a.x === b.x && a.y === b.y) return false;
    if (a.x !== b.x && a.y !== b.y) return false;
    if (crosses(a, b, input.source, 0) || crosses(a, b, input.target, 0)) return false;
    for (const o of input.obstacles) if (crosses(a, b, o, OBSTACLE_PAD)) return false;
    for (const s of input.drawn) if (alongside(a, b, s)) return false;
  }
  return true;
}

interface Candidate {
  points: Point[];
  bends: number;
  preference: number;
  length: number;
}

function lengthOf(points: readonly Point[]): number {
  let sum = 0;
  for (let i = 1; i < points.length; i += 1) sum += Math.abs(points[i].x - points[i - 1].x) + Math.abs(points[i].y - points[i - 1].y);
  return sum;
}

/** The line leaves the source outwards and enters the target inwards. */
function directed(points: readonly Point[], from: Side, to: Side): boolean {
  const first = points[1];
  const start = points[0];
  const end = points[points.length - 1];
  const before = points[points.length - 2];
  const outOk = from === "left" ? first.x < start.x : from === "right" ? first.x > start.x : from === "top" ? first.y < start.y : first.y > start.y;
  const inOk = to === "left" ? before.x < end.x : to === "right" ? before.x > end.x : to === "top" ? before.y < end.y : before.y > end.y;
  return outOk && inOk;
}

function collect(input: RouteInput, secondPass: boolean): Candidate[] {
  const { source: a, target: t } = input;
  const out: Candidate[] = [];
  const add = (points: Point[], bends: number, preference: number, from: Side, to: Side) => {
    if (points.length >= 2 && directed(points, from, to)) out.push({ points, bends, preference, length: lengthOf(points) });
  };
  for (const from of SIDES) {
    const fl = sideLine(a, from);
    for (const to of SIDES) {
      const tl = sideLine(t, to);
      const pv = vertical(from);
      if (!secondPass && pv === vertical(to)) {
        // Straight across facing sides.
        if (fl.out === -tl.out) {
          sidePorts(a, from, centre(t)).forEach((p, i) => {
            if (p < tl.from + Math.min(8, (tl.to - tl.from) / 2) || p > tl.to - Math.min(8, (tl.to - tl.from) / 2)) return;
            add([portPoint(a, from, p), portPoint(t, to, p)], 0, i, from, to);
          });
        }
        // Two bends through an intermediate line out of either side.
        const count = pv ? 5 : 3;
        const first = pv ? 10 : 12;
        const ap = sidePorts(a, from, centre(t)).slice(0, count);
        const tp = sidePorts(t, to, centre(a)).slice(0, count);
        for (let k = 0; k < 10; k += 1) {
          for (const line of [fl.at + fl.out * (first + 9 * k), tl.at + tl.out * (first + 9 * k)]) {
            ap.forEach((p, i) =>
              tp.forEach((q, j) => {
                const s = portPoint(a, from, p);
                const e = portPoint(t, to, q);
                const pts = pv ? [s, { x: line, y: s.y }, { x: line, y: e.y }, e] : [s, { x: s.x, y: line }, { x: e.x, y: line }, e];
                add(pts, 2, i + j, from, to);
              }),
            );
          }
        }
      } else if (!secondPass) {
        // One bend from a side of one orientation to a side of the other.
        sidePorts(a, from, centre(t)).forEach((p, i) =>
          sidePorts(t, to, centre(a)).forEach((q, j) => {
            const s = portPoint(a, from, p);
            const e = portPoint(t, to, q);
            const corner = pv ? { x: e.x, y: s.y } : { x: s.x, y: e.y };
            add([s, corner, e], 1, i + j, from, to);
          }),
        );
      } else if (pv !== vertical(to)) {
        // Three-bend detours between sides of different orientation.
        const s = portPoint(a, from, sidePorts(a, from, centre(t))[0]);
        const e = portPoint(t, to, sidePorts(t, to, centre(a))[0]);
        for (let k = 0; k < 8; k += 1) {
          const m1 = fl.at + fl.out * (12 + 9 * k);
          for (let j = 0; j < 22; j += 1) {
            const m2 = tl.at + tl.out * (12 + 9 * j);
            const pts = pv ? [s, { x: m1, y: s.y }, { x: m1, y: m2 }, { x: e.x, y: m2 }, e] : [s, { x: s.x, y: m1 }, { x: m2, y: m1 }, { x: m2, y: e.y }, e];
            add(pts, 3, k + j, from, to);
          }
        }
      }
    }
  }
  out.sort((x, y) => x.bends - y.bends || x.preference - y.preference || x.length - y.length);
  return out;
}

/** The route of a group's line, or null when it cannot be drawn. */
export function route(input: RouteInput): Point[] | null {
  // The simple shapes stay within a few hundred pixels of the two bars:
  // only what lies there can stand in their way.
  const { source: a, target: t } = input;
  const near = { x: Math.min(a.x, t.x) - SHAPE_REACH, y: Math.min(a.y, t.y) - SHAPE_REACH, w: 0, h: 0 };
  near.w = Math.max(a.x + a.w, t.x + t.w) + SHAPE_REACH - near.x;
  near.h = Math.max(a.y + a.h, t.y + t.h) + SHAPE_REACH - near.y;
  const meets = (r: Rect) => r.x < near.x + near.w && r.x + r.w > near.x && r.y < near.y + near.h && r.y + r.h > near.y;
  const local: RouteInput = {
    ...input,
    obstacles: input.obstacles.filter(meets),
    drawn: input.drawn.filter((s) => meets({ x: Math.min(s.a.x, s.b.x), y: Math.min(s.a.y, s.b.y), w: Math.abs(s.a.x - s.b.x), h: Math.abs(s.a.y - s.b.y) })),
  };
  for (const pass of [false, true]) {
    const found = collect(local, pass).find((c) => acceptable(c.points, local));
    if (found) return found.points;
  }
  return gridRoute(input).path;
}
