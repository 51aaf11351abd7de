// The route search's estimate of what crossing the lanes still costs. A line
// crosses the rows between it and the target only on vertical runs (open
// edges along one column), and k runs need k - 1 level stretches between
// them: two turns per run, worked out once per grid.

/** What of the route grid the estimate reads. */
interface Grid {
  xs: Float64Array;
  ys: Float64Array;
  next: Int32Array;
  goals: Uint8Array;
  goalNodes: number[];
}

/** An estimate meaning the target cannot be reached from there. */
export const NO_WAY = 1e12;

const TURN = 60;

/** Per node, the row its column's open run ends at, going down (`dir` 1) or up (-1). */
function runEnds(next: Int32Array, nx: number, ny: number, dir: 1 | -1): Int32Array {
  const ends = new Int32Array(nx * ny);
  for (let yi = dir > 0 ? ny - 1 : 0; yi >= 0 && yi < ny; yi -= dir) {
    for (let xi = 0, node = yi * nx; xi < nx; xi += 1, node += 1) {
      ends[node] = next[node * 4 + (dir > 0 ? 1 : 3)] >= 0 ? ends[node + dir * nx] : yi;
    }
  }
  return ends;
}

/**
 * Per row and column c (at row * nx + c), the fewest runs into the rows
 * [lo, hi] on the columns at or after c (`side` 1) or at or before it (-1);
 * Infinity when none get there.
 */
function runsWithin(down: Int32Array, up: Int32Array, nx: number, ny: number, lo: number, hi: number, side: 1 | -1): Float64Array {
  const out = new Float64Array(nx * ny);
  const reachDown = new Int32Array(ny).map((_, i) => i);
  const reachUp = new Int32Array(ny).map((_, i) => i);
  const k = new Float64Array(ny);
  for (let c = side > 0 ? nx - 1 : 0; c >= 0 && c < nx; c -= side) {
    for (let yi = 0; yi < ny; yi += 1) {
      reachDown[yi] = Math.max(reachDown[yi], down[yi * nx + c]);
      reachUp[yi] = Math.min(reachUp[yi], up[yi * nx + c]);
    }
    for (let yi = lo - 1; yi >= 0; yi -= 1) k[yi] = reachDown[yi] === yi ? Infinity : 1 + k[Math.min(reachDown[yi], lo)];
    for (let yi = hi + 1; yi < ny; yi += 1) k[yi] = reachUp[yi] === yi ? Infinity : 1 + k[Math.max(reachUp[yi], hi)];
    for (let yi = 0; yi < ny; yi += 1) out[yi * nx + c] = k[yi];
  }
  return out;
}

/**
 * The turns' price per row and column from runs on the columns past c, less
 * twice the way from the node's column out to c (a line that goes out there
 * and back pays that in length): the least over such c, taken as a running
 * minimum from the side that the columns are kept on.
 */
function softened(xs: Float64Array, ny: number, price: Float64Array, side: 1 | -1): Float64Array {
  const nx = xs.length;
  const out = new Float64Array(price.length);
  for (let yi = 0; yi < ny; yi += 1) {
    let best = Infinity;
    for (let c = side > 0 ? 0 : nx - 1, prev = c; c >= 0 && c < nx; prev = c, c += side) {
      best = Math.min(price[yi * nx + c], best + 2 * Math.abs(xs[c] - xs[prev]));
      out[yi * nx + c] = best;
    }
  }
  return out;
}

/**
 * Per node and direction (node * 4 + dir), a lower bound on the price of the
 * turns left: level, 2k - 1 for k runs; on a vertical run toward the target,
 * 2k for the runs after the one it is on; away from it, 2k. It moves by no
 * more than a turn per turn, never drops along a level line by more than
 * twice its length nor along a vertical one at all, so the estimate stays
 * consistent and the routes as short as without it.
 */
export function laneCosts(grid: Grid): Float64Array {
  const { xs, next, goalNodes } = grid;
  const nx = xs.length;
  const ny = grid.ys.length;
  const out = new Float64Array(nx * ny * 4);
  if (goalNodes.length === 0) return out;
  const rows = goalNodes.map((n) => Math.floor(n / nx));
  const cols = goalNodes.map((n) => n % nx);
  const [lo, hi] = [Math.min(...rows), Math.max(...rows)];
  const [left, right] = [Math.min(...cols), Math.max(...cols)];
  const down = runEnds(next, nx, ny, 1);
  const up = runEnds(next, nx, ny, -1);
  // Columns at or after c for a line left of the target's ports, at or before c for one right of them.
  const sides = ([1, -1] as const).map((side) => {
    const k = runsWithin(down, up, nx, ny, lo, hi, side);
    const level = softened(
      xs,
      ny,
      k.map((v) => (v > 0 ? TURN * (2 * v - 1) : 0)),
      side,
    );
    const twice = softened(
      xs,
      ny,
      k.map((v) => TURN * 2 * v),
      side,
    );
    return { level, twice };
  });
  const [after, before] = sides;
  for (let yi = 0, node = 0; yi < ny; yi += 1) {
    for (let xi = 0; xi < nx; xi += 1, node += 1) {
      if (yi >= lo && yi <= hi) continue;
      const a = yi * nx + Math.min(xi, left);
      const b = yi * nx + Math.max(xi, right);
      const level = Math.max(after.level[a], before.level[b]);
      const away = Math.max(after.twice[a], before.twice[b]);
      // A run that reaches the target's rows may go on past them.
      const end = yi < lo ? Math.min(down[node], lo) : Math.max(up[node], hi);
      const toward = Math.max(after.twice[a + (end - yi) * nx], before.twice[b + (end - yi) * nx]);
      const at = node * 4;
      out[at] = out[at + 2] = level;
      out[at + 1] = yi < lo ? toward : away;
      out[at + 3] = yi < lo ? away : toward;
    }
  }
  for (let i = 0; i < out.length; i += 1) if (!(out[i] < NO_WAY)) out[i] = NO_WAY;
  return out;
}

/** Per node, the length still to go at least: to the nearest box around the goals entered one way. */
export function goalDistances(grid: Grid): Float64Array {
  const { xs, ys, goals, goalNodes } = grid;
  const nx = xs.length;
  const out = new Float64Array(nx * ys.length);
  const boxes = [0, 1, 2, 3]
    .map((d) => goalNodes.filter((n) => goals[n] & (1 << d)))
    .filter((nodes) => nodes.length > 0)
    .map((nodes) => {
      const gx = nodes.map((n) => xs[n % nx]);
      const gy = nodes.map((n) => ys[Math.floor(n / nx)]);
      return [Math.min(...gx), Math.max(...gx), Math.min(...gy), Math.max(...gy)];
    });
  for (let yi = 0, node = 0; yi < ys.length; yi += 1) {
    for (let xi = 0; xi < nx; xi += 1, node += 1) {
      let best = Infinity;
      for (const [x0, x1, y0, y1] of boxes) {
        const x = xs[xi];
        const y = ys[yi];
        best = Math.min(best, Math.max(0, x0 - x, x - x1) + Math.max(0, y0 - y, y - y1));
      }
      out[node] = best === Infinity ? 0 : best;
    }
  }
  return out;
}
