import { describe, expect, it } from "vitest";
import { crosses, hitsBox } from "./segments";

// The earlier forms on points, kept here to hold the plain ones to them.
function signCross(a: number[], b: number[], c: number[], d: number[]): boolean {
  const side = (p: number[], q: number[], r: number[]) => Math.sign((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}
function edgeListHits(p: number[], q: number[], c: number[], hw: number, hh: number): boolean {
  let t0 = 0;
  let t1 = 1;
  const dx = q[0] - p[0];
  const dy = q[1] - p[1];
  const edges: [number, number][] = [
    [-dx, p[0] - (c[0] - hw)],
    [dx, c[0] + hw - p[0]],
    [-dy, p[1] - (c[1] - hh)],
    [dy, c[1] + hh - p[1]],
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

function rng(seed: number) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

describe("the plain segment tests", () => {
  it.each([
    { name: "a proper crossing", s: [0, 0, 10, 10, 0, 10, 10, 0], want: true },
    { name: "touching ends", s: [0, 0, 10, 10, 10, 10, 20, 0], want: false },
    { name: "an end on the other line", s: [0, 0, 10, 0, 5, 0, 5, 9], want: false },
    { name: "collinear overlap", s: [0, 0, 10, 0, 5, 0, 15, 0], want: false },
    { name: "parallel", s: [0, 0, 10, 0, 0, 1, 10, 1], want: false },
    { name: "a point for a segment", s: [5, 5, 5, 5, 0, 10, 10, 0], want: false },
    { name: "apart", s: [0, 0, 1, 1, 5, 0, 6, -3], want: false },
    { name: "fractions crossing", s: [0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.1, 0.4], want: true },
  ])("$name", ({ s, want }) => {
    const [ax, ay, bx, by, cx, cy, dx, dy] = s;
    expect(crosses(ax, ay, bx, by, cx, cy, dx, dy)).toBe(want);
    expect(signCross([ax, ay], [bx, by], [cx, cy], [dx, dy])).toBe(want);
  });

  // Small whole-number grids give many collinear and touching cases; the
  // scaled ones round in the products.
  it.each([
    { grid: 4, scale: 1 },
    { grid: 6, scale: 0.1 },
    { grid: 900, scale: 1.37 },
  ])("cross and box tests answer as the point forms do: grid $grid × $scale", ({ grid, scale }) => {
    const r = rng(grid);
    const at = () => Math.floor(r() * grid) * scale;
    let crossed = 0;
    let hit = 0;
    for (let i = 0; i < 20000; i++) {
      const v = [at(), at(), at(), at(), at(), at(), at(), at()];
      const [ax, ay, bx, by, cx, cy, dx, dy] = v;
      const c = crosses(ax, ay, bx, by, cx, cy, dx, dy);
      expect(c).toBe(signCross([ax, ay], [bx, by], [cx, cy], [dx, dy]));
      const [hw, hh] = [(i % 3) * 0.15 * grid * scale, (i % 2) * 0.1 * grid * scale];
      const h = hitsBox(ax, ay, bx, by, cx, cy, hw, hh);
      expect(h).toBe(edgeListHits([ax, ay], [bx, by], [cx, cy], hw, hh));
      if (c) crossed++;
      if (h) hit++;
    }
    // Both answers occur, so the tables test something.
    expect(crossed).toBeGreaterThan(100);
    expect(hit).toBeGreaterThan(100);
    expect(hit).toBeLessThan(20000);
  });
});
