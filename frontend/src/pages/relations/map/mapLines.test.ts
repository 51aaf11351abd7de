import { describe, expect, it } from "vitest";
import { CARD_H, CARD_W } from "../mapLayout";
import { cardEdge, curveLine, drawLines, placePathLabel, pointAlong, routeLine, segmentHitsBox, type LinePath } from "./mapLines";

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
