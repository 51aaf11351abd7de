import { describe, expect, it } from "vitest";
import { between, clampScale, fitScale, fitView, inSight, moveTime, shownPercent, stepScale, toWorld, zoomAround } from "./camera";
import { discRadius, seatOrder } from "./small";

const box = (w: number, h: number) => ({ x0: 0, y0: 0, x1: w, y1: h });

describe("the route map's camera", () => {
  it.each([
    [0.05, 0.14],
    [0.14, 0.14],
    [1.3, 1.3],
    [2.8, 2.8],
    [9, 2.8],
  ])("clamps scale %s to %s", (s, want) => expect(clampScale(s)).toBe(want));

  it.each([
    [0.14, 14],
    [0.291, 30],
    [0.29, 29],
    [0.999, 100],
    [1, 100],
    [1.0001, 101],
    [1.004, 101],
    [1.2, 120],
    [1.201, 121],
    [2.8, 280],
  ])("shows scale %s as %s %%", (s, want) => expect(shownPercent(s)).toBe(want));

  it.each([
    [1, 1, 1.15],
    [1, -1, 0.85],
    [0.2, -1, 0.14],
    [2.7, 1, 2.8],
    [0.14, 1, 0.29],
  ] as const)("steps %s by %s to %s", (s, dir, want) => expect(stepScale(s, dir)).toBeCloseTo(want, 9));

  it("zooms around a point, keeping the world point under it", () => {
    const v = { x: 40, y: -20, s: 0.6 };
    const p = { x: 300, y: 200 };
    const z = zoomAround(v, p, 1.5);
    const [a, b] = [toWorld(v, p), toWorld(z, p)];
    expect(b.x).toBeCloseTo(a.x, 9);
    expect(b.y).toBeCloseTo(a.y, 9);
    expect(z.s).toBe(1.5);
  });

  it.each([
    // bounds, view, cap, scale: margins of 24 across and 20 + 13 down
    ["small map, capped at 100 %", box(200, 100), { w: 800, h: 460 }, 1, 1],
    ["capped at the author's 150 %", box(200, 100), { w: 800, h: 460 }, 1.5, 1.5],
    ["width bound", box(1700, 100), { w: 1600, h: 900 }, 1, (1600 - 24) / 1700],
    ["height bound", box(100, 1067), { w: 1600, h: 900 }, 1, (900 - 33) / 1067],
    // Below 80 %: 76 more across, 20 more down, and at most 79 %.
    ["small fit leaves more room", box(2000, 100), { w: 1000, h: 900 }, 1, (1000 - 100) / 2000],
    ["small fit by height", box(100, 2000), { w: 1000, h: 900 }, 1, (900 - 53) / 2000],
    ["just under 80 % drops to 79 %", box(1000, 100), { w: 815, h: 900 }, 1, 0.715],
    ["tiny views stop at 14 %", box(100000, 100), { w: 800, h: 460 }, 1, 0.14],
  ])("fits: %s", (_name, b, size, cap, want) => expect(fitScale(b, size, cap)).toBeCloseTo(want, 9));

  it("never fits between 79 % and 80 %, and centres what it fits", () => {
    for (let w = 900; w <= 1300; w += 7) {
      const s = fitScale(box(w, 50), { w: 1000, h: 800 }, 1);
      expect(s >= 0.8 || s <= 0.79).toBe(true);
    }
    const v = fitView({ x0: -100, y0: -50, x1: 100, y1: 50 }, { w: 800, h: 460 }, 1);
    expect(inSight({ x0: -100, y0: -50, x1: 100, y1: 50 }, v, { w: 800, h: 460 })).toBe(true);
    expect(v).toEqual({ s: 1, x: 400, y: 230 });
    expect(inSight({ x0: -500, y0: 0, x1: 0, y1: 1 }, v, { w: 800, h: 460 })).toBe(false);
  });

  it.each([
    [0, 170],
    [255, 170],
    [300, 200],
    [450, 300],
    [5000, 300],
  ])("a move of %s pixels takes %s ms", (d, ms) => expect(moveTime(d)).toBe(ms));

  it("eases out and changes the scale geometrically", () => {
    const size = { w: 800, h: 400 };
    const a = { x: 400, y: 200, s: 0.5 };
    const b = { x: 400, y: 200, s: 2 };
    expect(between(a, b, 0, size)).toEqual(a);
    const end = between(a, b, 1, size);
    expect(end.s).toBeCloseTo(2, 9);
    // Halfway in time is past halfway in the eased share: 1 − 0.5³ = 0.875 of the way, in log scale.
    expect(between(a, b, 0.5, size).s).toBeCloseTo(0.5 * 4 ** 0.875, 9);
  });
});

describe("the map at small scales", () => {
  it.each([
    ["next", 19, 1, 19],
    ["next", 19, 0.5, 13],
    ["fixed", 17, 0.14, 11],
    ["chosen", 17, 0.7, 11.9],
    ["other", 9, 0.14, 9 * 0.14],
  ])("draws a %s disc of radius %s at %s as %s screen pixels", (kind, r, s, want) => expect(discRadius(kind, r, s)).toBeCloseTo(want, 9));

  it("seats labels by importance: next candidates, the last chosen beat, fixed beats, then later beats first", () => {
    const nodes = [
      { key: "1-pin", kind: "fixed", n: 1 },
      { key: "2-0", kind: "chosen", n: 2 },
      { key: "3-1", kind: "chosen", n: 3 },
      { key: "4-0", kind: "chosen", n: 4 },
      { key: "6-pin", kind: "fixed", n: 6 },
      { key: "5-2", kind: "next", n: 5 },
      { key: "5-0", kind: "next", n: 5 },
    ];
    expect(seatOrder(nodes).map((n) => n.key)).toEqual(["5-2", "5-0", "4-0", "6-pin", "1-pin", "3-1", "2-0"]);
  });
});
