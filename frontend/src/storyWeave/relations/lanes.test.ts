import { describe, expect, it } from "vitest";
import { buildGrid, gridRoute, type Grid } from "./grid";
import type { Point, Rect, RouteInput } from "./geometry";

/** Bars on staggered lanes across a wide axis (`perLane` apart, rounded up in number); source on `from`'s first bar, target on `to`'s last. */
function lanes(count: number, perLane: number, width: number, from: number, to: number, flip = false): RouteInput {
  const top = 30;
  const height = top + count * 40 + 20;
  const rows: Rect[][] = [];
  for (let lane = 0; lane < count; lane += 1) {
    const row: Rect[] = [];
    for (let k = 0; k < perLane; k += 1) {
      const x = 40 + (k * (width - 80)) / perLane + (lane % 2) * 300;
      row.push({ x: flip ? width - x - ((width - 80) / perLane - 60) : x, y: top + lane * 40 + 10, w: (width - 80) / perLane - 60, h: 20 });
    }
    rows.push(row);
  }
  const source = rows[from].shift()!;
  const target = rows[to].pop()!;
  return { width, height, source, target, obstacles: [{ x: 0, y: 0, w: width, h: top - 6 }, ...rows.flat()], drawn: [] };
}

/** Random bars on a small page, from a seed. */
function scattered(seed: number): RouteInput {
  let s = seed;
  const rand = () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
  const bars: Rect[] = Array.from({ length: 2 + Math.floor(rand() * 30) }, () => ({
    x: rand() * 1800,
    y: rand() * 560,
    w: 20 + rand() * 300,
    h: 10 + rand() * 30,
  }));
  const [source, target, ...obstacles] = bars;
  return { width: 2000, height: 600, source, target, obstacles, drawn: [] };
}

const price = (path: Point[]) => {
  let total = 60 * (path.length - 2);
  for (let i = 1; i < path.length; i += 1) total += Math.abs(path[i].x - path[i - 1].x) + Math.abs(path[i].y - path[i - 1].y);
  return total;
};

/** Whether each grid step of the path runs along an open edge. */
function open(grid: Grid, path: Point[]): boolean {
  const nx = grid.xs.length;
  for (let i = 1; i < path.length; i += 1) {
    let xi = grid.xs.indexOf(path[i - 1].x);
    let yi = grid.ys.indexOf(path[i - 1].y);
    const [tx, ty] = [grid.xs.indexOf(path[i].x), grid.ys.indexOf(path[i].y)];
    if (xi < 0 || yi < 0 || tx < 0 || ty < 0) return false;
    const dir = tx > xi ? 0 : ty > yi ? 1 : tx < xi ? 2 : 3;
    while (xi !== tx || yi !== ty) {
      const to = grid.next[(yi * nx + xi) * 4 + dir];
      if (to < 0) return false;
      [xi, yi] = [to % nx, Math.floor(to / nx)];
    }
  }
  return true;
}

const cases: [string, RouteInput][] = [
  ["six lanes, far target below", lanes(6, 60, 300_000, 0, 5)],
  ["six lanes, far target above", lanes(6, 60, 300_000, 5, 0)],
  ["six lanes, far target to the left", lanes(6, 60, 300_000, 0, 5, true)],
  ["three lanes, dense", lanes(3, 40, 20_000, 0, 2)],
  ["one lane", lanes(1, 30, 50_000, 0, 0)],
  ...Array.from({ length: 40 }, (_, i): [string, RouteInput] => [`scattered ${i}`, scattered(i + 1)]),
];

describe("the lanes' turns in the route estimate", () => {
  it.each(cases)("keeps the route as cheap, on open edges: %s", (_, input) => {
    const grid = buildGrid(input);
    const before = gridRoute(input, 1_000_000, grid, false);
    const after = gridRoute(input, 1_000_000, grid);
    expect(after.path === null).toBe(before.path === null);
    if (!after.path || !before.path) return;
    expect(price(after.path)).toBeCloseTo(price(before.path), 6);
    expect(open(grid, after.path)).toBe(true);
  });

  it("expands far fewer states crossing the page benchmark's lanes", () => {
    const input = lanes(6, 2000 / 6, 3_000_000, 0, 5);
    const grid = buildGrid(input);
    const before = gridRoute(input, 1_000_000, grid, false);
    const after = gridRoute(input, 1_000_000, grid);
    expect(after.path).not.toBeNull();
    expect(after.expansions * 5).toBeLessThan(before.expansions);
  });
});
