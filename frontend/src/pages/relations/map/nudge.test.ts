import { describe, expect, it } from "vitest";
import type { Point } from "../mapLayout";
import { nudge, type NudgeInput } from "./nudge";
import { segmentHitsBox } from "./segments";

/** A map from places and lines; everyone in a group of its own unless named. */
function mapOf(places: Record<string, [number, number]>, lines: [string, string][], groups: Record<string, number> = {}) {
  const order = Object.keys(places);
  const near = new Map(order.map((k) => [k, new Set<string>()]));
  for (const [a, b] of lines) {
    near.get(a)!.add(b);
    near.get(b)!.add(a);
  }
  const positions = new Map(order.map((k) => [k, { x: places[k][0], y: places[k][1] }]));
  const groupOf = (k: string) => groups[k] ?? 100 + order.indexOf(k);
  return { order, near, positions, groupOf, width: 1260 };
}

// p1–p3 runs straight over p2; the rest only makes the map big enough.
const overCard = () =>
  mapOf(Object.fromEntries([...Array(9).keys()].map((i) => ["p" + (i + 1), [200 + 300 * (i % 3), 100 + 200 * Math.floor(i / 3)] as [number, number]])), [
    ["p1", "p3"],
    ["p7", "p8"],
    ["p8", "p9"],
    ["p4", "p7"],
    ["p6", "p9"],
    ["p5", "p8"],
  ]);

// x's and y's lines cross; traded places they do not.
const crossed = (groups: Record<string, number>) => {
  const pads: Record<string, [number, number]> = {};
  const lines: [string, string][] = [
    ["x", "r"],
    ["y", "l"],
  ];
  [100, 500].forEach((x, i) =>
    [800, 1000].forEach((y, j) => {
      pads["a" + i + j] = [x, y];
      pads["b" + i + j] = [x + 200, y];
      lines.push(["a" + i + j, "b" + i + j]);
    }),
  );
  return mapOf({ x: [400, 300], y: [600, 300], r: [1000, 500], l: [100, 500], ...pads }, lines, groups);
};

const at = (m: { positions: Map<string, Point> }, k: string) => [m.positions.get(k)!.x, m.positions.get(k)!.y];

describe("the local nudge", () => {
  it.each([
    { name: "trades places inside one group", groups: { x: 0, y: 0 }, hero: null, x: [600, 300], y: [400, 300] },
    { name: "never across groups", groups: { x: 0, y: 1 }, hero: null, x: [400, 300], y: [600, 300] },
    { name: "never in a group that is not a number", groups: { x: NaN, y: NaN }, hero: null, x: [400, 300], y: [600, 300] },
    { name: "never with the hero", groups: { x: 0, y: 0 }, hero: "y", x: [400, 300], y: [600, 300] },
  ])("$name", ({ groups, hero, x, y }) => {
    const m = crossed(groups);
    nudge({ ...m, moves: false, hero });
    expect(at(m, "x")).toEqual(x);
    expect(at(m, "y")).toEqual(y);
  });

  it("steps a card off a line, within its bounds and clear of everyone", () => {
    const m = overCard();
    const start = new Map([...m.positions].map(([k, p]) => [k, { ...p }]));
    expect(nudge({ ...m, moves: true })).toBeGreaterThan(0);
    const p2 = m.positions.get("p2")!;
    expect(segmentHitsBox(m.positions.get("p1")!, m.positions.get("p3")!, p2, 27, 12)).toBe(false);
    const lowest = Math.max(...[...start.values()].map((p) => p.y));
    for (const [k, p] of m.positions) {
      const s = start.get(k)!;
      expect(Math.abs(p.x - s.x) <= 81 && Math.abs(p.y - s.y) <= 55, k).toBe(true);
      expect(p.x >= 72 && p.x <= 1260 - 72 && p.y >= 39 && p.y <= lowest + 20, k).toBe(true);
      for (const [o, q] of m.positions) if (o !== k) expect(Math.abs(p.x - q.x) >= 145 || Math.abs(p.y - q.y) >= 71, k + " " + o).toBe(true);
    }
  });

  it.each([
    { name: "without single moves nobody steps aside", make: overCard, cut: 0 },
    { name: "a map of 8 people is left alone", make: overCard, cut: 1 },
    { name: "a map of 5 lines is left alone", make: overCard, cut: -1 },
  ])("$name", ({ make, cut }) => {
    const m = make();
    let input: NudgeInput = { ...m, moves: cut !== 0 };
    if (cut === 1) input = { ...input, order: m.order.filter((k) => k !== "p4") };
    if (cut === -1) {
      m.near.get("p5")!.delete("p8");
      m.near.get("p8")!.delete("p5");
    }
    const before = [...m.positions].map(([k, p]) => [k, p.x, p.y]);
    expect(nudge(input)).toBe(0);
    expect([...m.positions].map(([k, p]) => [k, p.x, p.y])).toEqual(before);
  });

  // People on a jittered seat grid in a few groups, most lines inside a
  // group, some across the map, a few people far off below.
  function randomMap(seed: number, people: number) {
    let s = seed >>> 0;
    const r = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    const places: Record<string, [number, number]> = {};
    const groups: Record<string, number> = {};
    for (let i = 0; i < people; i++) {
      const key = "p" + i;
      places[key] = [100 + 170 * (i % 7) + r() * 40, 60 + 95 * Math.floor(i / 7) + r() * 30 + (r() < 0.03 ? 900 : 0)];
      groups[key] = Math.floor(i / 9) % 4;
    }
    const lines: [string, string][] = [];
    const seen = new Set<string>();
    while (lines.length < people * 2.5) {
      const a = Math.floor(r() * people);
      const b = r() < 0.7 ? Math.min(people - 1, a + 1 + Math.floor(r() * 10)) : Math.floor(r() * people);
      if (a === b || seen.has(Math.min(a, b) + " " + Math.max(a, b))) continue;
      seen.add(Math.min(a, b) + " " + Math.max(a, b));
      lines.push(["p" + a, "p" + b]);
    }
    return mapOf(places, lines, groups);
  }

  it.each([20, 80, 160].flatMap((people) => [1, 2, 3].flatMap((seed) => [true, false].map((moves) => ({ people, seed, moves })))))(
    "reading lines from the grid ends as reading every line does: $people people, seed $seed, moves $moves",
    ({ people, seed, moves }) => {
      const ends = (scan: "grid" | "every") => {
        const m = randomMap(seed, people);
        const moved = nudge({ ...m, moves, hero: "p3" }, scan);
        return { moved, places: [...m.positions] };
      };
      const grid = ends("grid");
      expect(grid.moved).toBeGreaterThan(0);
      expect(grid).toEqual(ends("every"));
    },
  );
});
