import { describe, expect, it } from "vitest";
import { CellGrid } from "./grid";
import { segmentHitsBox, segmentsCross } from "./segments";

function random(seed: number) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

type Seg = [number, number, number, number];
const found = (grid: CellGrid, n: number) => new Set(grid.found.subarray(0, n));
const meet = ([ax, ay, bx, by]: Seg, [cx, cy, dx, dy]: Seg) => segmentsCross({ x: ax, y: ay }, { x: bx, y: by }, { x: cx, y: cy }, { x: dx, y: dy });
const overBox = ([px, py, qx, qy]: Seg, x: number, y: number) => segmentHitsBox({ x: px, y: py }, { x: qx, y: qy }, { x, y }, 51, 23);

// Segments over a 900 × 600 grid, some reaching beyond it, some flat or
// upright, some ending right on a cell edge.
function segments(seed: number, n: number): Seg[] {
  const r = random(seed);
  const at = (span: number) => (r() < 0.2 ? 96 * Math.floor((r() * span) / 96) : r() * (span + 200) - 100);
  return Array.from({ length: n }, (_, i): Seg => {
    const [px, py, qx, qy] = [at(900), at(600), at(900), at(600)];
    return i % 7 === 0 ? [px, py, qx, py] : i % 7 === 1 ? [px, py, px, qy] : [px, py, qx, qy];
  });
}

describe("the cell grid", () => {
  it.each([1, 2, 3])("finds every segment that meets a segment or a card, after moves too (seed %i)", (seed) => {
    const lines = segments(seed, 300);
    const grid = new CellGrid(lines.length, 0, 0, 900, 600, 96);
    lines.forEach((s, i) => grid.putSegment(i, ...s));
    // Move a third of them: their old cells must be forgotten, the new ones found.
    const moved = segments(seed + 100, 100);
    moved.forEach((s, i) => {
      lines[i * 3] = s;
      grid.putSegment(i * 3, ...s);
    });
    const probes = segments(seed + 200, 200);
    let hits = 0;
    for (const probe of probes) {
      const near = found(grid, grid.nearSegment(...probe, []));
      const box = found(grid, grid.nearBox(probe[0], probe[1], 51, 23, []));
      lines.forEach((s, i) => {
        if (meet(probe, s)) {
          hits++;
          expect(near.has(i), `line ${i} crosses ${probe}`).toBe(true);
        }
        if (overBox(s, probe[0], probe[1])) expect(box.has(i), `line ${i} over ${probe[0]}, ${probe[1]}`).toBe(true);
      });
    }
    expect(hits).toBeGreaterThan(100);
    // Near means near: a card's box reads a fraction of everything.
    const short = found(grid, grid.nearBox(450, 300, 51, 23, []));
    expect(short.size).toBeLessThan(lines.length / 2);
  });

  it("finds cards along a segment and always the extra items, each once", () => {
    const r = random(9);
    const cards = Array.from({ length: 120 }, () => [r() * 1000 - 50, r() * 700 - 50] as const);
    const grid = new CellGrid(cards.length, 0, 0, 900, 600, 96);
    cards.forEach(([x, y], i) => grid.putBox(i, x, y, 51, 23));
    for (const probe of segments(4, 150)) {
      const n = grid.nearSegment(...probe, [5, 5, 7]);
      const near = grid.found.subarray(0, n);
      expect(new Set(near).size).toBe(n);
      expect(near).toContain(5);
      expect(near).toContain(7);
      cards.forEach(([x, y], i) => {
        if (overBox(probe, x, y)) expect(near, `card ${i} on ${probe}`).toContain(i);
      });
    }
  });
});

describe("the cell grid's sweeps", () => {
  it.each([1, 2, 3])("find all that any segment from the box, or any card in it, finds (seed %i)", (seed) => {
    const r = random(seed + 50);
    const lines = segments(seed + 300, 300);
    const grid = new CellGrid(lines.length, 0, 0, 900, 600, 96);
    lines.forEach((s, i) => grid.putSegment(i, ...s));
    // Boxes inside the grid and reaching past it, flat ones, ends level with a box's edge or inside it.
    const boxes = segments(seed + 400, 60).map(([x, y], i): [number, number, number, number, number, number] => {
      const [w, h] = i % 5 === 0 ? [0, 0] : i % 5 === 1 ? [150, 0] : [r() * 160, r() * 110];
      const [ox, oy] = i % 4 === 0 ? [x + r() * w, y + h] : i % 4 === 1 ? [x + w / 2, y + h / 2] : [r() * 1100 - 100, r() * 800 - 100];
      return [x, y, x + w, y + h, ox, oy];
    });
    let read = 0;
    for (const [x0, y0, x1, y1, ox, oy] of boxes) {
      const swept = found(grid, grid.nearSweep(x0, y0, x1, y1, ox, oy, []));
      const area = found(grid, grid.nearArea(x0, y0, x1, y1, 51, 23, []));
      // The corners, the edges' middles and points inside.
      const points = [0, 0.5, 1].flatMap((u) => [0, 0.5, 1].map((v) => [u, v]));
      for (let i = 0; i < 6; i++) points.push([r(), r()]);
      for (const [u, v] of points) {
        const [px, py] = [x0 + u * (x1 - x0), y0 + v * (y1 - y0)];
        for (const i of grid.found.subarray(0, grid.nearSegment(px, py, ox, oy, []))) expect(swept.has(i), `line ${i} from ${px}, ${py}`).toBe(true);
        for (const i of grid.found.subarray(0, grid.nearBox(px, py, 51, 23, []))) expect(area.has(i), `line ${i} near ${px}, ${py}`).toBe(true);
        read++;
      }
    }
    expect(read).toBe(60 * 15);
    // A sweep reads along its lines, not the whole grid.
    expect(found(grid, grid.nearSweep(400, 280, 420, 300, 450, 320, [])).size).toBeLessThan(lines.length / 2);
  });
});
