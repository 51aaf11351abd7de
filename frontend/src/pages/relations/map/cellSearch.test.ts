import { describe, expect, it } from "vitest";
import { searchCells } from "./cellSearch";
import { crosses } from "./segments";

type Edge = [number, number, number];

function crossingPairs(cellOf: Int32Array, edges: Edge[], cols: number): number {
  const x = (bucket: number) => cellOf[bucket] % cols;
  const y = (bucket: number) => Math.floor(cellOf[bucket] / cols);
  let n = 0;
  for (let e = 0; e < edges.length; e++)
    for (let f = e + 1; f < edges.length; f++) {
      const [a, b] = edges[e];
      const [c, d] = edges[f];
      if (a !== c && a !== d && b !== c && b !== d && crosses(x(a), y(a), x(b), y(b), x(c), y(c), x(d), y(d))) n++;
    }
  return n;
}

function generated(seed: number, count: number, edgeCount: number): Edge[] {
  let s = seed;
  const r = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const seen = new Set<string>();
  const out: Edge[] = [];
  for (let tries = 0; out.length < edgeCount && tries < 50 * edgeCount; tries++) {
    const a = Math.floor(r() * count);
    const b = Math.floor(r() * count);
    if (a === b || seen.has(Math.min(a, b) + " " + Math.max(a, b))) continue;
    seen.add(Math.min(a, b) + " " + Math.max(a, b));
    out.push([Math.min(a, b), Math.max(a, b), 1 + Math.floor(r() * r() * 4)]);
  }
  return out.sort((x, y) => x[0] - y[0] || x[1] - y[1]);
}

describe("searchCells", () => {
  it("pays for connections that cross", () => {
    // By distance alone the best 2 × 2 grid puts 0–2 and 1–3 on the two
    // diagonals, which cross; with the crossing counted they do not.
    const edges: Edge[] = [
      [0, 1, 1],
      [0, 2, 1],
      [1, 2, 2],
      [1, 3, 1],
      [2, 3, 3],
    ];
    const cellOf = searchCells(4, edges, 2, 2);
    expect(new Set(cellOf).size).toBe(4);
    expect(crossingPairs(cellOf, edges, 2)).toBe(0);
  });

  // Buckets, connections, columns, rows: the grid's sizes as the layout picks them.
  it.each([
    [7, 12, 3, 3],
    [9, 20, 3, 3],
    [12, 30, 4, 3],
    [16, 40, 4, 4],
    [20, 70, 5, 4],
    [25, 60, 6, 5],
    [30, 110, 6, 5],
    [38, 124, 7, 6],
  ])(
    "picks what summing every trial in full picks: %i buckets, %i connections",
    (count, edgeCount, cols, rows) => {
      for (let seed = 1; seed <= 2; seed++) {
        const edges = generated(seed * 7919 + count, count, edgeCount);
        expect([...searchCells(count, edges, cols, rows)]).toEqual([...searchCells(count, edges, cols, rows, "plain")]);
      }
    },
    60_000,
  );

  // Maps whose rotations and moves tie on cost: the first in trial order still wins.
  const chain = (n: number): Edge[] => Array.from({ length: n - 1 }, (_, i) => [i, i + 1, 1]);
  it.each([
    ["no connections", 9, [] as Edge[], 3, 3],
    ["a chain", 12, chain(12), 4, 3],
    ["a ring", 16, [...chain(16), [0, 15, 1]] as Edge[], 4, 4],
    ["a star", 10, Array.from({ length: 9 }, (_, i) => [0, i + 1, 2]) as Edge[], 4, 3],
  ])("picks what summing every trial in full picks: %s", (_, count, edges, cols, rows) => {
    expect([...searchCells(count, edges, cols, rows)]).toEqual([...searchCells(count, edges, cols, rows, "plain")]);
  });
});
