import { describe, expect, it } from "vitest";
import { CARD_H, CARD_W } from "../mapLayout";
import { cardEdge, curveLine, drawLines, firstByKey, routeLine, samplePath, segmentHitsBox, shortestVia, type LinePath } from "./mapLines";
import { DrawnIndex } from "./drawnIndex";
import { placePathLabel, pointAlong } from "./pathLabels";
import { segmentsCross } from "./segments";

const onEdge = (p: { x: number; y: number }, c: { x: number; y: number }) =>
  Math.abs(Math.abs(p.x - c.x) - CARD_W / 2) < 1e-6 || Math.abs(Math.abs(p.y - c.y) - CARD_H / 2) < 1e-6;
const canvas = { width: 1260, height: 800 };

describe("the map's lines", () => {
  it.each([
    { name: "across", a: { x: 100, y: 100 }, b: { x: 500, y: 100 }, from: { x: 171, y: 100 } },
    { name: "downwards", a: { x: 100, y: 100 }, b: { x: 100, y: 500 }, from: { x: 100, y: 134 } },
    { name: "slanted, through the bottom edge", a: { x: 100, y: 100 }, b: { x: 150, y: 400 }, from: { x: 100 + (50 * 34) / 300, y: 134 } },
  ])("ends at the card's edge, not its centre: $name", ({ a, b, from }) => {
    const edge = cardEdge(a, b);
    expect(edge.x).toBeCloseTo(from.x);
    expect(edge.y).toBeCloseTo(from.y);
    const line = drawLines(
      [{ key: "k", a: "a", b: "b" }],
      new Map([
        ["a", a],
        ["b", b],
      ]),
      "line",
      canvas,
    )[0];
    expect(onEdge(line.path.from, a) && onEdge(line.path.to, b)).toBe(true);
  });

  it("stays straight when no card is in the way, and bends outside a card's corner when one is", () => {
    const [a, b] = [
      { x: 100, y: 300 },
      { x: 700, y: 300 },
    ];
    expect(routeLine(a, b, [{ x: 400, y: 600 }], [], []).via).toStrictEqual([]);
    const blocker = { x: 400, y: 300 };
    // A card right on the line needs two bends, one past each of its corners.
    const bent = routeLine(a, b, [blocker], [], []);
    expect(bent.via).toHaveLength(2);
    for (const v of bent.via) expect(Math.abs(v.x - blocker.x) > CARD_W / 2 && Math.abs(v.y - blocker.y) > CARD_H / 2).toBe(true);
    // A card half off the line is passed with one bend.
    expect(routeLine(a, { x: 700, y: 420 }, [{ x: 400, y: 380 }], [], []).via).toHaveLength(1);
    const pts = [bent.from, ...bent.via, bent.to];
    for (let i = 1; i < pts.length; i++) expect(segmentHitsBox(pts[i - 1], pts[i], blocker, CARD_W / 2, CARD_H / 2)).toBe(false);
    // Each end leaves its card towards the bend.
    expect(onEdge(bent.from, a) && onEdge(bent.to, b)).toBe(true);
  });

  it("curves sideways by 21% of the length within 5 to 34, alternating sides, and tries the other side when a card is in the way", () => {
    const [a, b] = [
      { x: 100, y: 300 },
      { x: 500, y: 300 },
    ];
    const straight = routeLine(a, b, [], [], []);
    const up = curveLine(a, b, [], canvas, 1, straight);
    const down = curveLine(a, b, [], canvas, -1, straight);
    // The curve's middle lies half-way to the control point: 34 sideways at most.
    expect(pointAlong(up, 0.5).y).toBeCloseTo(300 + 34, 0);
    expect(pointAlong(down, 0.5).y).toBeCloseTo(300 - 34, 0);
    const short = curveLine({ x: 100, y: 300 }, { x: 260, y: 300 }, [], canvas, 1, straight);
    expect(Math.abs(short.control!.y - 300)).toBeCloseTo(10);
    // A card just below the middle pushes the curve to the other side.
    const avoided = curveLine(a, b, [{ x: 300, y: 300 + 34 + CARD_H / 2 - 10 }], canvas, 1, straight);
    expect(avoided.control!.y).toBeLessThan(300);
  });

  const column = (x: number, y0: number, n: number) => Array.from({ length: n }, (_, i) => ({ x, y: y0 + i * CARD_H }));
  const legsClear = (p: LinePath, cards: { x: number; y: number }[]) => {
    const pts = [p.from, ...p.via, p.to];
    for (let i = 1; i < pts.length; i++) for (const c of cards) if (segmentHitsBox(pts[i - 1], pts[i], c, CARD_W / 2, CARD_H / 2)) return false;
    return true;
  };

  it("searches a way over many corners when one or two bends cannot pass two staggered walls", () => {
    const [a, b] = [
      { x: 0, y: 300 },
      { x: 700, y: 300 },
    ];
    const walls = [...column(300, 96, 7), ...column(450, 30, 9)];
    const path = routeLine(a, b, walls, [], []);
    expect(path.via.length).toBeGreaterThanOrEqual(3);
    expect(legsClear(path, walls)).toBe(true);
    expect(onEdge(path.from, a) && onEdge(path.to, b)).toBe(true);
  });

  it("keeps the straight line when the far card is boxed in on every side", () => {
    const [a, b] = [
      { x: 0, y: 300 },
      { x: 700, y: 300 },
    ];
    const box = [...column(558, 232, 3), ...column(842, 232, 3), { x: 700, y: 232 }, { x: 700, y: 368 }];
    expect(shortestVia(a, b, box, 10)).toBeNull();
    expect(routeLine(a, b, box, [], []).via).toStrictEqual([]);
  });

  it("rounds a bend with the first of the shrinking factors whose cut stays off the card it goes around", () => {
    const card = { x: 0, y: 0 };
    // Up the right side of the card, then left along its top: the cut of a round corner leans into the card.
    const routed: LinePath = { from: { x: 81, y: 400 }, to: { x: -400, y: -44 }, via: [{ x: 81, y: -44 }], control: null, round: 0 };
    const tiny = { width: 1, height: 1 };
    const rounded = curveLine({ x: 81, y: 434 }, { x: -471, y: -44 }, [card], tiny, 1, routed);
    expect([0.22, 0.08, 0.025]).toContain(rounded.round);
    expect(samplePath(rounded).some((p) => Math.abs(p.x) < CARD_W / 2 && Math.abs(p.y) < CARD_H / 2)).toBe(false);
    // With the card elsewhere the deepest rounding is kept.
    expect(curveLine({ x: 81, y: 434 }, { x: -471, y: -44 }, [{ x: 900, y: 900 }], tiny, 1, routed).round).toBe(0.42);
  });

  it("keeps the straight line when every curve leaves the canvas or meets a card", () => {
    const [a, b] = [
      { x: 100, y: 8 },
      { x: 500, y: 8 },
    ];
    const straight = routeLine(a, b, [], [], []);
    const kept = curveLine(a, b, [{ x: 300, y: 40 }], { width: 1260, height: 40 }, 1, straight);
    expect(kept).toBe(straight);
  });
});

describe("the line labels", () => {
  const path: LinePath = { from: { x: 0, y: 300 }, to: { x: 800, y: 300 }, via: [], control: null, round: 0 };
  it.each([
    { name: "the middle when it is free", cards: [], taken: [], x: 400 },
    { name: "0.37 when a card stands in the middle", cards: [{ x: 400, y: 300 }], taken: [], x: 296 },
    { name: "0.63 when the middle and 0.37 are taken", cards: [{ x: 400, y: 300 }], taken: [{ x: 296, y: 300, w: 100, h: 22 }], x: 504 },
  ])("sits at $name", ({ cards, taken, x }) => {
    const box = placePathLabel(path, "师徒", cards, taken, canvas)!;
    expect(box.x).toBeCloseTo(x);
    expect(box.w).toBe(64);
  });

  it("is left out when no spot clears the canvas edge", () => {
    expect(placePathLabel({ ...path, from: { x: 0, y: 4 }, to: { x: 800, y: 4 } }, "朋友", [], [], canvas)).toBeNull();
  });

  it("follows a bent line along its length", () => {
    const bent: LinePath = { from: { x: 0, y: 0 }, to: { x: 400, y: 400 }, via: [{ x: 400, y: 0 }], control: null, round: 0 };
    expect(pointAlong(bent, 0.5)).toStrictEqual({ x: 400, y: 0 });
    expect(pointAlong(bent, 0.75)).toStrictEqual({ x: 400, y: 200 });
  });
});

describe("the routing's tables", () => {
  function rng(seed: number) {
    let s = seed >>> 0;
    return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  }

  it.each([
    { name: "fewer than asked", keys: [3, 1, 2], k: 5, pick: null, want: [1, 2, 0] },
    { name: "equal keys in their first order", keys: [2, 1, 2, 1, 2], k: 4, pick: null, want: [1, 3, 0, 2] },
    { name: "a tie at the cut keeps the earlier", keys: [5, 0, 5, 5], k: 2, pick: null, want: [1, 0] },
    { name: "only the picked", keys: [0, 1, 2, 3], k: 2, pick: [0, 1, 0, 1], want: [1, 3] },
    { name: "none", keys: [], k: 3, pick: null, want: [] },
  ])("takes the smallest keys as a stable sort would: $name", ({ keys, k, pick, want }) => {
    const out = new Int32Array(k);
    const m = firstByKey(new Float64Array(keys), keys.length, k, out, pick ? new Uint8Array(pick) : undefined);
    expect([...out.subarray(0, m)]).toStrictEqual(want);
  });

  it("counts crossings and finds ends near a point as reading every line does", () => {
    const r = rng(5);
    // Whole numbers on a coarse grid give touching and collinear cases; a wide spread gives far-off boxes.
    const at = (i: number) => (i % 2 ? Math.floor(r() * 12) * 40 : r() * 2400 - 600);
    const lines = Array.from({ length: 300 }, (_, i) => Array.from({ length: 2 + (i % 5) }, () => ({ x: at(i), y: at(i) })));
    const index = new DrawnIndex();
    for (const l of lines) {
      index.add(l);
      index.addEnd(l[0]);
    }
    let crossed = 0;
    let near = 0;
    for (let t = 0; t < 400; t++) {
      const path = Array.from({ length: 3 + (t % 2) }, () => ({ x: at(t), y: at(t) }));
      let every = 0;
      for (const l of lines)
        for (let i = 1; i < path.length; i++) for (let j = 1; j < l.length; j++) if (segmentsCross(path[i - 1], path[i], l[j - 1], l[j])) every++;
      expect(index.crossings(new Float64Array(path.map((p) => p.x)), new Float64Array(path.map((p) => p.y)), path.length)).toBe(every);
      crossed += every;
      const end = lines[t % lines.length][0];
      const p = t % 3 ? { x: end.x + (r() - 0.5) * 2.4, y: end.y + (r() - 0.5) * 2.4 } : path[0];
      const want = lines.some((l) => Math.hypot(l[0].x - p.x, l[0].y - p.y) <= 1);
      expect(index.nearEnd(p.x, p.y)).toBe(want);
      if (want) near++;
    }
    // Both answers occur, so the comparison tests something.
    expect(crossed).toBeGreaterThan(100);
    expect(near).toBeGreaterThan(50);
    expect(near).toBeLessThan(400);
  });
});
