import { describe, expect, it } from "vitest";
import { edgeSpeed, hits, nearest, RECTANGLE_SCROLL, rectangleScroll, scrollBy, spanBox, type Card } from "./rectangle";

const card = (id: string, left: number, top: number, right: number, bottom: number): Card => ({ id, box: { left, top, right, bottom } });

describe("rectangle hits", () => {
  const cards = [card("a", 0, 0, 10, 10), card("b", 20, 0, 30, 10), card("c", 40, 40, 50, 50)];
  it.each([
    { name: "overlapping interiors", rect: { left: 5, top: 5, right: 25, bottom: 8 }, want: ["a", "b"] },
    { name: "touching an edge does not count", rect: { left: 10, top: 0, right: 20, bottom: 10 }, want: [] },
    { name: "inside one card", rect: { left: 41, top: 41, right: 42, bottom: 42 }, want: ["c"] },
  ])("$name", ({ rect, want }) => {
    expect(hits(cards, rect).map((c) => c.id)).toEqual(want);
  });

  it.each([
    { anchor: { x: 31, y: 5 }, want: "b" },
    { anchor: { x: 15, y: 5 }, want: "a" }, // a tie keeps the first
    { anchor: { x: 45, y: 45 }, want: "c" },
  ])("nearest to $anchor.x,$anchor.y is $want", ({ anchor, want }) => {
    expect(nearest(cards, anchor)?.id).toBe(want);
  });

  it("keeps the rectangle inside the viewport", () => {
    expect(spanBox({ x: 50, y: 50 }, { x: -20, y: 500 }, { left: 0, top: 10, right: 100, bottom: 200 })).toEqual({
      left: 0,
      top: 50,
      right: 50,
      bottom: 200,
    });
  });
});

describe("edge scrolling", () => {
  it.each([
    { pos: 50, start: 0, end: 100, want: 0 },
    { pos: 100, start: 0, end: 100, want: 1 },
    { pos: 88, start: 0, end: 100, want: 0.5 },
    { pos: 0, start: 0, end: 100, want: -1 },
    { pos: 130, start: 0, end: 100, want: 1 },
    // a stretch of 20 px has edge zones of half its size
    { pos: 15, start: 0, end: 20, want: 0.5 },
  ])("speed at $pos of $start–$end is $want", ({ pos, start, end, want }) => {
    expect(edgeSpeed(pos, start, end)).toBeCloseTo(want);
  });

  it.each([
    { speed: 0.05, full: 10, want: 1 },
    { speed: -0.5, full: 15, want: -8 },
    { speed: 0, full: 25, want: 0 },
  ])("scrolls $want px at $speed", ({ speed, full, want }) => {
    expect(scrollBy(speed, full)).toBe(want);
  });
});

describe("scrolling while a rectangle is drawn", () => {
  const viewport = { top: 100, bottom: 500 };
  const axis = { left: 140, right: 900, full: RECTANGLE_SCROLL.axis };
  it.each([
    ["in the middle", { x: 500, y: 300 }, axis, { down: 0, across: 0 }],
    ["halfway into the right edge zone of the axis", { x: 888, y: 300 }, axis, { down: 0, across: 13 }],
    ["past the axis's right edge", { x: 960, y: 300 }, axis, { down: 0, across: 25 }],
    ["over the rail, left of the time area", { x: 60, y: 300 }, axis, { down: 0, across: -25 }],
    ["near the bottom, at the right edge", { x: 900, y: 494 }, axis, { down: 8, across: 25 }],
    ["near the top", { x: 500, y: 106 }, axis, { down: -8, across: 0 }],
    ["in the reading zone near its right edge", { x: 894, y: 300 }, { left: 0, right: 900, full: RECTANGLE_SCROLL.reading }, { down: 0, across: 12 }],
    ["with no sideways stretch", { x: 2000, y: 300 }, null, { down: 0, across: 0 }],
  ] as const)("%s", (_name, pointer, across, step) => {
    expect(rectangleScroll(pointer, viewport, across)).toEqual(step);
  });
});
