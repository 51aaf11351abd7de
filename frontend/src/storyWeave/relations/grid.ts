// The last resort of a relation line: a shortest-path search (length plus a
// price per turn) on a sparse grid built from the bars' edges, the ports and
// a coarse pitch, bounded by its number of expansions.
import { BucketQueue } from "./heap";
import { goalDistances, laneCosts, NO_WAY } from "./lanes";
import { centre, EDGE_MARGIN, OBSTACLE_PAD, PARALLEL_GAP, portPoint, SIDES, sidePorts, type Point, type RouteInput, type Segment, type Side } from "./geometry";

const TURN_COST = 60;
export const EXPANSION_LIMIT = 80000;

export interface Grid {
  xs: Float64Array;
  ys: Float64Array;
  /** Blocked edge from (xi, yi) to (xi + 1, yi), at yi * (nx - 1) + xi. */
  blockedRight: Uint8Array;
  /** Blocked edge from (xi, yi) to (xi, yi + 1), at xi * (ny - 1) + yi. */
  blockedDown: Uint8Array;
  /** Source ports: node and the direction out of the bar. */
  starts: { node: number; dir: number }[];
  /** Per node, a bit per direction that enters the target there. */
  goals: Uint8Array;
  /** The nodes with a goal bit. */
  goalNodes: number[];
  /** The longest move between neighbours. */
  longest: number;
  /** Per node and direction (node * 4 + dir), the open neighbour or -1. */
  next: Int32Array;
  /** Per node and direction, the length of the move to that neighbour. */
  length: Float64Array;
  /** Per node and direction, the price of the turns that crossing the lanes to the target needs at least; `NO_WAY` when none can. */
  lanes: Float64Array;
  /** Per node, the length still to go at least. */
  toGoal: Float64Array;
  /** The dearest of `lanes` short of `NO_WAY`. */
  laneMost: number;
}

// Directions: 0 right, 1 down, 2 left, 3 up.
const OUT_DIR: Record<Side, number> = { right: 0, bottom: 1, left: 2, top: 3 };
const IN_DIR: Record<Side, number> = { left: 0, top: 1, right: 2, bottom: 3 };

function sortedUnique(values: number[], lo: number, hi: number): Float64Array {
  const kept = values.filter((v) => v >= lo && v <= hi).sort((p, q) => p - q);
  const out: number[] = [];
  for (const v of kept) if (out.length === 0 || v !== out[out.length - 1]) out.push(v);
  return Float64Array.from(out);
}

/** First index whose value is greater than v. */
function upper(values: Float64Array, v: number): number {
  let lo = 0;
  let hi = values.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] > v) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** First index whose value is at least v. */
function lower(values: Float64Array, v: number): number {
  let lo = 0;
  let hi = values.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] >= v) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The gaps between neighbouring values. */
function stepsOf(values: Float64Array): number[] {
  const out: number[] = [];
  for (let i = 1; i < values.length; i += 1) out.push(values[i] - values[i - 1]);
  return out;
}

/** Blocks the edges of the grid that cross the open box. */
function blockBox(g: Grid, x0: number, y0: number, x1: number, y1: number) {
  const nx = g.xs.length;
  const ny = g.ys.length;
  // Horizontal edges on rows strictly inside, overlapping (x0, x1).
  const xa = Math.max(0, upper(g.xs, x0) - 1);
  const xb = Math.min(nx - 2, lower(g.xs, x1) - 1);
  for (let yi = upper(g.ys, y0); yi < ny && g.ys[yi] < y1; yi += 1) {
    for (let xi = xa; xi <= xb; xi += 1) g.blockedRight[yi * (nx - 1) + xi] = 1;
  }
  const ya = Math.max(0, upper(g.ys, y0) - 1);
  const yb = Math.min(ny - 2, lower(g.ys, y1) - 1);
  for (let xi = upper(g.xs, x0); xi < nx && g.xs[xi] < x1; xi += 1) {
    for (let yi = ya; yi <= yb; yi += 1) g.blockedDown[xi * (ny - 1) + yi] = 1;
  }
}

/**
 * Blocks the grid edges along one axis (`along` the segment's direction,
 * `across` the other) that run within the gap of a drawn segment at `at`
 * over more than 1 px; edge k of line j sits at j * (along.length - 1) + k.
 */
function blockRun(along: Float64Array, across: Float64Array, blocked: Uint8Array, lo: number, hi: number, at: number) {
  const a = Math.max(0, upper(along, lo + 1) - 1);
  const b = Math.min(along.length - 2, lower(along, hi - 1) - 1);
  for (let j = upper(across, at - PARALLEL_GAP); j < across.length && across[j] < at + PARALLEL_GAP; j += 1) {
    for (let k = a; k <= b; k += 1) {
      if (Math.min(hi, along[k + 1]) - Math.max(lo, along[k]) > 1) blocked[j * (along.length - 1) + k] = 1;
    }
  }
}

/** Blocks the grid edges that would run alongside a drawn segment. */
function blockAlongside(g: Grid, s: Segment) {
  if (s.a.y === s.b.y) blockRun(g.xs, g.ys, g.blockedRight, Math.min(s.a.x, s.b.x), Math.max(s.a.x, s.b.x), s.a.y);
  else blockRun(g.ys, g.xs, g.blockedDown, Math.min(s.a.y, s.b.y), Math.max(s.a.y, s.b.y), s.a.x);
}

/** The sparse grid of a route search, with its blocked edges, ports and goals. */
export function buildGrid(input: RouteInput): Grid {
  const { width, height, source, target } = input;
  const xs: number[] = [EDGE_MARGIN, width - EDGE_MARGIN];
  const ys: number[] = [EDGE_MARGIN, height - EDGE_MARGIN];
  for (const o of [...input.obstacles, source, target]) {
    xs.push(o.x - 4, o.x + o.w + 4);
    ys.push(o.y - 4, o.y + o.h + 4);
  }
  for (const s of input.drawn) {
    if (s.a.x === s.b.x) xs.push(s.a.x - PARALLEL_GAP, s.a.x + PARALLEL_GAP);
  }
  const ports: { bar: "s" | "t"; side: Side; p: Point }[] = [];
  for (const side of SIDES) {
    for (const along of sidePorts(source, side, centre(target))) ports.push({ bar: "s", side, p: portPoint(source, side, along) });
    for (const along of sidePorts(target, side, centre(source))) ports.push({ bar: "t", side, p: portPoint(target, side, along) });
  }
  for (const { p } of ports) {
    xs.push(p.x);
    ys.push(p.y);
  }
  const pitch = Math.max(9, Math.max(width, height) / 240);
  for (let x = EDGE_MARGIN + pitch; x < width - EDGE_MARGIN; x += pitch) xs.push(x);
  for (let y = EDGE_MARGIN + pitch; y < height - EDGE_MARGIN; y += pitch) ys.push(y);
  const gx = sortedUnique(xs, EDGE_MARGIN, width - EDGE_MARGIN);
  const gy = sortedUnique(ys, EDGE_MARGIN, height - EDGE_MARGIN);
  const nx = gx.length;
  const ny = gy.length;
  const grid: Grid = {
    xs: gx,
    ys: gy,
    blockedRight: new Uint8Array(Math.max(0, ny * (nx - 1))),
    blockedDown: new Uint8Array(Math.max(0, nx * (ny - 1))),
    starts: [],
    goals: new Uint8Array(nx * ny),
    goalNodes: [],
    longest: Math.max(0, ...stepsOf(gx), ...stepsOf(gy)),
    next: new Int32Array(nx * ny * 4).fill(-1),
    length: new Float64Array(nx * ny * 4),
    lanes: new Float64Array(0),
    toGoal: new Float64Array(0),
    laneMost: 0,
  };
  for (const o of input.obstacles) blockBox(grid, o.x - OBSTACLE_PAD, o.y - OBSTACLE_PAD, o.x + o.w + OBSTACLE_PAD, o.y + o.h + OBSTACLE_PAD);
  for (const bar of [source, target]) blockBox(grid, bar.x, bar.y, bar.x + bar.w, bar.y + bar.h);
  for (const s of input.drawn) blockAlongside(grid, s);
  for (let yi = 0, node = 0; yi < ny; yi += 1) {
    for (let xi = 0; xi < nx; xi += 1, node += 1) {
      const at = node * 4;
      if (xi + 1 < nx && !grid.blockedRight[yi * (nx - 1) + xi]) {
        grid.next[at] = node + 1;
        grid.length[at] = gx[xi + 1] - gx[xi];
      }
      if (yi + 1 < ny && !grid.blockedDown[xi * (ny - 1) + yi]) {
        grid.next[at + 1] = node + nx;
        grid.length[at + 1] = gy[yi + 1] - gy[yi];
      }
      if (xi > 0 && !grid.blockedRight[yi * (nx - 1) + xi - 1]) {
        grid.next[at + 2] = node - 1;
        grid.length[at + 2] = gx[xi] - gx[xi - 1];
      }
      if (yi > 0 && !grid.blockedDown[xi * (ny - 1) + yi - 1]) {
        grid.next[at + 3] = node - nx;
        grid.length[at + 3] = gy[yi] - gy[yi - 1];
      }
    }
  }
  for (const { bar, side, p } of ports) {
    const xi = lower(gx, p.x);
    const yi = lower(gy, p.y);
    if (xi >= nx || yi >= ny || gx[xi] !== p.x || gy[yi] !== p.y) continue;
    const node = yi * nx + xi;
    if (bar === "s") grid.starts.push({ node, dir: OUT_DIR[side] });
    else {
      if (!grid.goals[node]) grid.goalNodes.push(node);
      grid.goals[node] |= 1 << IN_DIR[side];
    }
  }
  grid.lanes = laneCosts(grid);
  grid.toGoal = goalDistances(grid);
  for (const v of grid.lanes) if (v < NO_WAY && v > grid.laneMost) grid.laneMost = v;
  return grid;
}

/** The neighbour of a node in a direction when the edge there is open, else -1. */
export function step(g: Grid, node: number, dir: number): number {
  return g.next[node * 4 + dir];
}

export interface GridResult {
  path: Point[] | null;
  expansions: number;
}

/** Work arrays kept from one search to the next; an entry counts only when its mark is the current round. */
const work = {
  states: 0,
  round: 0,
  stateMark: new Int32Array(0),
  nodeMark: new Int32Array(0),
  cost: new Float64Array(0),
  prev: new Int32Array(0),
  firstCost: new Float64Array(0),
  firstDir: new Int8Array(0),
  queue: new Int32Array(0),
  startMark: new Int32Array(0),
};

/** A fresh round of the work arrays, big enough for the grid's states. */
function nextRound(nodes: number): number {
  if (work.states < nodes * 4 || work.round >= 0x7ffffff0) {
    const states = Math.max(nodes * 4, work.states);
    Object.assign(work, {
      states,
      round: 0,
      stateMark: new Int32Array(states),
      nodeMark: new Int32Array(states / 4),
      cost: new Float64Array(states),
      prev: new Int32Array(states),
      firstCost: new Float64Array(states / 4),
      firstDir: new Int8Array(states / 4),
      queue: new Int32Array(states / 4),
      startMark: new Int32Array(states / 4),
    });
  }
  // Rounds go by two: a state's mark is the round once queued, the round plus one once expanded.
  work.round += 2;
  return work.round;
}

/** How many nodes a side's walk may visit before it gives the question to the search. */
const REGION_BUDGET = 4096;

/**
 * Walks the open region of the given nodes, up to the budget: "found" when
 * it enters a goal (`forward`) or holds a start marked `startRound`
 * (backward), "closed" when the region ends first, "open" when the budget does.
 */
function region(grid: Grid, from: number[], forward: boolean, startRound = 0): "found" | "closed" | "open" {
  const { next, goals } = grid;
  const round = nextRound(goals.length);
  const { nodeMark: seen, queue, startMark } = work;
  let tail = 0;
  for (const node of from) {
    if (seen[node] !== round) {
      seen[node] = round;
      queue[tail++] = node;
    }
  }
  for (let head = 0; head < tail; head += 1) {
    if (head >= REGION_BUDGET) return "open";
    const at = queue[head] * 4;
    for (let d = 0; d < 4; d += 1) {
      const to = next[at + d];
      if (to < 0) continue;
      if (forward ? (goals[to] & (1 << d)) !== 0 : startMark[to] === startRound) return "found";
      if (seen[to] !== round) {
        seen[to] = round;
        queue[tail++] = to;
      }
    }
  }
  return "closed";
}

/**
 * Whether some goal may be entered, ignoring turns and reversals: "false"
 * only when the source's or the target's open region is small and shut off
 * from the other, which spares the search a hopeless run to its limit.
 */
export function reachable(grid: Grid): boolean {
  const starts = grid.starts.map((s) => s.node);
  const forward = region(grid, starts, true);
  if (forward !== "open") return forward === "found";
  const round = nextRound(grid.goals.length);
  for (const node of starts) work.startMark[node] = round;
  if (grid.goalNodes.some((node) => work.startMark[node] === round)) return true;
  return region(grid, grid.goalNodes, false, round) !== "closed";
}

/** Per grid line, its distance to [lo, hi] and the bit of the side the range lies on (`before` when it lies after the line). */
function axisToBox(values: Float64Array, lo: number, hi: number, before: number, after: number): [Float64Array, Uint8Array] {
  const gap = new Float64Array(values.length);
  const side = new Uint8Array(values.length);
  for (let i = 0; i < values.length; i += 1) {
    const v = values[i];
    gap[i] = v < lo ? lo - v : v > hi ? v - hi : 0;
    side[i] = v < lo ? before : v > hi ? after : 0;
  }
  return [gap, side];
}

/**
 * The turns still unavoidable, times their price, per where the target box
 * lies (1 right, 2 below, 4 left, 8 above) and the direction of the move.
 */
const TURNS = (() => {
  const out = new Float64Array(64);
  for (let where = 0; where < 16; where += 1) {
    const horizontal = where & 5;
    const verticalNeed = where & 10;
    for (let dir = 0; dir < 4; dir += 1) {
      let turns = 0;
      if (horizontal && verticalNeed) turns = 1;
      else if (horizontal) turns = dir & 1 ? 1 : where & (1 << dir) ? 0 : 2;
      else if (verticalNeed) turns = dir & 1 ? (where & (1 << dir) ? 0 : 2) : 1;
      out[(where << 2) | dir] = TURN_COST * turns;
    }
  }
  return out;
})();

/** One queue kept from one search to the next (its ring is wide on long lanes), emptied before each. */
let kept: BucketQueue | null = null;
function queueFor(span: number): BucketQueue {
  if (!kept || !kept.fits(span)) kept = new BucketQueue(span);
  else kept.clear();
  return kept;
}

/**
 * The shortest line on the grid (length plus 60 per turn), within the
 * expansion limit; `useLanes` false leaves the lanes' turns out of the
 * estimate (same routes' cost, more expansions), for comparison.
 */
export function gridRoute(input: RouteInput, limit = EXPANSION_LIMIT, grid = buildGrid(input), useLanes = true): GridResult {
  if (!reachable(grid)) return { path: null, expansions: 0 };
  const { xs, ys, goals, next, length } = grid;
  const nx = xs.length;
  // Never more than what is left to go: the distance to the target box, and
  // 60 per turn that the direction and the box's place make unavoidable.
  // Bits of where the box lies: 1 to the right, 2 below, 4 to the left, 8 above.
  const { target } = input;
  const [gapX, sideX] = axisToBox(xs, target.x, target.x + target.w, 1, 4);
  const [gapY, sideY] = axisToBox(ys, target.y, target.y + target.h, 2, 8);
  // The estimate's turns by where the box lies (four bits) and the direction, looked up per move.
  const turnsOf = TURNS;
  // With the lanes: the length to the nearest goals, and the lanes' turns where they are more than the box's (both bounds hold).
  const { lanes, toGoal } = grid;
  const estimate = useLanes
    ? (xi: number, yi: number, state: number, g: number) =>
        g + toGoal[state >> 2] + Math.max(turnsOf[((sideX[xi] | sideY[yi]) << 2) | (state & 3)], lanes[state])
    : (xi: number, yi: number, state: number, g: number) => g + gapX[xi] + gapY[yi] + turnsOf[((sideX[xi] | sideY[yi]) << 2) | (state & 3)];
  const blocked = useLanes ? NO_WAY : Infinity;
  const round = nextRound(nx * ys.length);
  // firstCost and firstDir: the cheapest expanded arrival at each node and
  // its direction; a later arrival 60 dearer can do nothing that one turn from it cannot.
  const { stateMark, nodeMark, cost, prev, firstCost, firstDir } = work;
  // A move raises the estimate by at most twice its length and three turns, and the lanes' most.
  const heap = queueFor(2 * grid.longest + 3 * TURN_COST + 2 + (useLanes ? grid.laneMost : 0));
  // The first move continues straight out of its port.
  for (const { node, dir } of grid.starts) {
    const to = next[node * 4 + dir];
    if (to < 0) continue;
    const state = to * 4 + dir;
    const g = length[node * 4 + dir];
    if (lanes[state] >= blocked) continue;
    if (stateMark[state] !== round || g < cost[state]) {
      stateMark[state] = round;
      cost[state] = g;
      prev[state] = -2 - node;
      const yi = (to / nx) | 0;
      heap.push(estimate(to - yi * nx, yi, state, g), state);
    }
  }
  let expansions = 0;
  while (heap.size > 0 && expansions < limit) {
    const state = heap.pop();
    if (stateMark[state] !== round) continue;
    stateMark[state] = round + 1;
    const node = state >> 2;
    const dir = state & 3;
    const g = cost[state];
    if (goals[node] & (1 << dir)) return { path: unwind(grid, prev, state), expansions: expansions + 1 };
    if (nodeMark[node] !== round) {
      nodeMark[node] = round;
      firstCost[node] = g;
      firstDir[node] = dir;
    } else if (!goals[node] && firstCost[node] + TURN_COST <= g && firstDir[node] !== ((dir + 2) & 3)) {
      continue;
    }
    expansions += 1;
    const back = (dir + 2) & 3;
    const yi = (node / nx) | 0;
    const xi = node - yi * nx;
    for (let d = 0; d < 4; d += 1) {
      const at = node * 4 + d;
      const to = next[at];
      if (d === back || to < 0) continue;
      const ns = to * 4 + d;
      const ng = g + length[at] + (d === dir ? 0 : TURN_COST);
      // An arrival that its expansion would pass over (see above) is not queued at all.
      if (nodeMark[to] === round && !goals[to] && firstCost[to] + TURN_COST <= ng && firstDir[to] !== ((d + 2) & 3)) continue;
      const mark = stateMark[ns];
      if (mark === round + 1 || lanes[ns] >= blocked) continue;
      if (mark !== round || ng < cost[ns]) {
        stateMark[ns] = round;
        cost[ns] = ng;
        prev[ns] = state;
        // Directions: 0 right, 1 down, 2 left, 3 up.
        heap.push(estimate(d === 0 ? xi + 1 : d === 2 ? xi - 1 : xi, d === 1 ? yi + 1 : d === 3 ? yi - 1 : yi, ns, ng), ns);
      }
    }
  }
  return { path: null, expansions };
}

function unwind(grid: Grid, prev: Int32Array, goal: number): Point[] {
  const nx = grid.xs.length;
  const nodes: number[] = [];
  let state = goal;
  for (;;) {
    nodes.push(state >> 2);
    const before = prev[state];
    if (before <= -2) {
      nodes.push(-2 - before);
      break;
    }
    state = before;
  }
  nodes.reverse();
  const points = nodes.map((n) => ({ x: grid.xs[n % nx], y: grid.ys[Math.floor(n / nx)] }));
  return mergeCollinear(points);
}

/** Drops the middle of three points on one line. */
export function mergeCollinear(points: Point[]): Point[] {
  const out: Point[] = [];
  for (const p of points) {
    while (out.length >= 2) {
      const a = out[out.length - 2];
      const b = out[out.length - 1];
      if ((a.x === b.x && b.x === p.x) || (a.y === b.y && b.y === p.y)) out.pop();
      else break;
    }
    out.push(p);
  }
  return out;
}
