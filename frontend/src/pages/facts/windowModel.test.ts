import { describe, expect, it } from "vitest";
import { chapterAt, clampWindow, pan, storedWindow, ticks, wheelFactor, wheelPixels, xOf, zoom } from "./windowModel";

describe("the visible window", () => {
  it("keeps its size and place inside the axis", () => {
    expect(clampWindow(null, 50)).toEqual({ first: 1, count: 50 });
    expect(clampWindow({ first: 48, count: 10 }, 50)).toEqual({ first: 41, count: 10 });
    expect(clampWindow({ first: 3, count: 1 }, 50)).toEqual({ first: 3, count: 4 });
    expect(clampWindow({ first: 1, count: 9 }, 2)).toEqual({ first: 1, count: 2 });
    expect(storedWindow({ first: 1, count: 50 }, 50)).toBeNull();
  });

  it("draws chapter n at its cell's centre and finds the chapter under the pointer", () => {
    const w = { first: 11, count: 10 };
    expect(xOf(11, w)).toBeCloseTo(0.05);
    expect(xOf(10.5, w)).toBeCloseTo(0);
    expect(chapterAt(0.97, w, 100)).toBe(20);
    expect(chapterAt(-2, w, 100, 0)).toBe(0);
  });

  it("zooms around the cursor, re-centring first when it is out of view", () => {
    expect(zoom({ first: 1, count: 100 }, 1 / 1.6, 50, 100)).toEqual({ first: 19, count: 63 });
    const out = zoom({ first: 1, count: 10 }, 1, 500, 1000);
    expect(out.first <= 500 && out.first + out.count > 500).toBe(true);
    expect(zoom({ first: 1, count: 5 }, 0.1, 3, 100).count).toBe(4);
  });

  it("labels the ends and round steps far enough from them", () => {
    expect(ticks({ first: 1, count: 100 }, 600)).toEqual([1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
    expect(ticks({ first: 1, count: 10000 }, 300)).toEqual([1, 2000, 4000, 6000, 8000, 10000]);
    expect(ticks({ first: 3, count: 1 }, 300)).toEqual([3]);
  });
});

describe("the wheel", () => {
  it("counts lines and pages in pixels and bounds a turn's zoom", () => {
    expect([wheelPixels(3, 1, 800), wheelPixels(1, 2, 800), wheelPixels(40, 0, 800)]).toEqual([48, 800, 40]);
    expect(wheelFactor(10000, false)).toBeCloseTo(Math.exp(400 * 0.0026));
    expect(wheelFactor(-100, true)).toBeCloseTo(Math.exp(-1.4));
  });

  it("pans by chart widths without leaving the axis", () => {
    expect(pan({ first: 11, count: 20 }, 400, 800, 100)).toEqual({ first: 21, count: 20 });
    expect(pan({ first: 11, count: 20 }, -8000, 800, 100)).toEqual({ first: 1, count: 20 });
  });
});
