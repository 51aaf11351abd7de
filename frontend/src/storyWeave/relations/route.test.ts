import { describe, expect, it } from "vitest";
import { acceptable, buildGrid, gridRoute, route, sidePorts, type Point, type Rect, type RouteInput } from "./route";

const bar = (x: number, y: number, w = 120, h = 20): Rect => ({ x, y, w, h });

function input(source: Rect, target: Rect, obstacles: Rect[] = [], width = 1000, height = 600): RouteInput {
  return { width, height, source, target, obstacles, drawn: [] };
}

/** The line is axis-parallel, starts on the source and ends on the target's edge. */
function checkLine(points: Point[], inp: RouteInput) {
  const onEdge = (p: Point, r: Rect) =>
    ((p.x === r.x || p.x === r.x + r.w) && p.y >= r.y && p.y <= r.y + r.h) || ((p.y === r.y || p.y === r.y + r.h) && p.x >= r.x && p.x <= r.x + r.w);
  expect(onEdge(points[0], inp.source)).toBe(true);
  expect(onEdge(points[points.length - 1], inp.target)).toBe(true);
  for (let i = 1; i < points.length; i += 1) {
    expect(points[i].x === points[i - 1].x || points[i].y === points[i - 1].y).toBe(true);
  }
}

// A box of walls around the target, with an opening on the given side (or none).
function walled(target: Rect, opening: "none" | "bottom"): Rect[] {
  const m = 30;
  const walls = [
    { x: target.x - m, y: target.y - m, w: target.w + 2 * m, h: 10 },
    { x: target.x - m, y: target.y - m, w: 10, h: target.h + 2 * m },
    { x: target.x + target.w + m - 10, y: target.y - m, w: 10, h: target.h + 2 * m },
  ];
  if (opening === "none") walls.push({ x: target.x - m, y: target.y + target.h + m - 10, w: target.w + 2 * m, h: 10 });
  return walls;
}

describe("sidePorts", () => {
  it.each([
    // side length 20: inset 8, preferred clamped, the other end offered
    { r: bar(0, 0, 100, 20), side: "left" as const, toward: { x: -50, y: 100 }, want: [12, 8] },
    { r: bar(0, 0, 100, 20), side: "top" as const, toward: { x: 50, y: -50 }, want: [50, 70, 30, 90, 10] },
    { r: bar(0, 0, 6, 6), side: "right" as const, toward: { x: 50, y: -50 }, want: [3] },
  ])("$side of $r.w×$r.h", ({ r, side, toward, want }) => {
    expect(sidePorts(r, side, toward)).toEqual(want);
  });
});

describe("route", () => {
  it("draws a straight line between facing bars", () => {
    const inp = input(bar(100, 100), bar(400, 100));
    const line = route(inp)!;
    expect(line).toHaveLength(2);
    expect(line[0]).toEqual({ x: 220, y: 110 });
    expect(line[1]).toEqual({ x: 400, y: 110 });
  });

  it("goes around a bar standing between the two", () => {
    const inp = input(bar(100, 100), bar(400, 100), [bar(260, 60, 40, 100)]);
    const line = route(inp)!;
    checkLine(line, inp);
    expect(acceptable(line, inp)).toBe(true);
    expect(line.length).toBeGreaterThan(2);
  });

  it("keeps a second line at least 8 px from a first one running alongside", () => {
    const inp = input(bar(100, 100), bar(400, 100));
    const first = route(inp)!;
    const drawn = first.slice(1).map((b, i) => ({ a: first[i], b }));
    const second = route({ ...inp, drawn })!;
    expect(second).not.toBeNull();
    for (let i = 1; i < second.length; i += 1) {
      if (second[i].y === second[i - 1].y) expect(Math.abs(second[i].y - first[0].y) >= 8 || second[i].x === second[i - 1].x).toBe(true);
    }
  });
});

describe("gridRoute", () => {
  const target = bar(600, 300);
  const source = bar(100, 100);

  it.each([
    { name: "reaches a target walled in on three sides", opening: "bottom" as const, reaches: true },
    { name: "finds nothing when the target is walled in", opening: "none" as const, reaches: false },
    { name: "finds nothing when the source is walled in", opening: "source" as const, reaches: false },
  ])("$name", ({ opening, reaches }) => {
    const inp = input(source, target, opening === "source" ? walled(source, "none") : walled(target, opening));
    const result = gridRoute(inp);
    if (!reaches) {
      expect(result).toEqual({ path: null, expansions: 0 });
      return;
    }
    const path = result.path!;
    checkLine(path, inp);
    // It enters the target from below, through the opening.
    const last = path[path.length - 1];
    const before = path[path.length - 2];
    expect(last.y).toBe(target.y + target.h);
    expect(before.y).toBeGreaterThan(last.y);
    for (let i = 1; i < path.length; i += 1) {
      for (const wall of inp.obstacles) {
        const a = path[i - 1];
        const b = path[i];
        const lo = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y) };
        const hi = { x: Math.max(a.x, b.x), y: Math.max(a.y, b.y) };
        const hits = lo.x < wall.x + wall.w + 2 && hi.x > wall.x - 2 && lo.y < wall.y + wall.h + 2 && hi.y > wall.y - 2;
        expect(hits).toBe(false);
      }
    }
  });

  it.each([
    { limit: 500, found: false },
    { limit: 80000, found: true },
  ])("gives up after $limit expansions on a far target: found $found", ({ limit, found }) => {
    const far = bar(1_900_000, 300);
    const lane = Array.from({ length: 200 }, (_, k) => bar(300 + k * 9000, 200, 8000, 20));
    const result = gridRoute(input(source, far, [...lane, ...walled(far, "bottom")], 2_000_000, 600), limit);
    expect(result.path !== null).toBe(found);
    expect(result.expansions).toBeLessThanOrEqual(limit);
    if (!found) expect(result.expansions).toBe(limit);
  });

  it("finds nothing when a wall cuts a wide axis in two, both halves too big to walk first", () => {
    const far = bar(1_900_000, 300);
    const wall = { x: 1_000_000, y: 0, w: 40, h: 600 };
    const result = gridRoute(input(source, far, [wall], 2_000_000, 600));
    expect(result.path).toBeNull();
  });

  it("keeps the grid sparse on a lane millions of pixels wide", () => {
    const grid = buildGrid(input(bar(100, 100), bar(1_900_000, 300), [], 2_000_000, 600));
    expect(grid.xs.length).toBeLessThan(300);
    expect(grid.starts.length).toBeGreaterThan(0);
    expect(grid.goals.some((g) => g !== 0)).toBe(true);
  });

  it("merges collinear points and turns as little as it can", () => {
    const inp = input(bar(100, 100), bar(400, 300));
    const path = gridRoute(inp).path!;
    checkLine(path, inp);
    expect(path.length).toBeLessThanOrEqual(4);
  });
});
