import { describe, expect, it } from "vitest";
import { placeBubble, stepAfterPause, whereHelpIs, type Box } from "./tourBubble";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });
const overlap = (a: Box, b: Box) =>
  Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
const covering = (controls: Box[]) => (spot: Box) => controls.reduce((sum, c) => sum + overlap(spot, c), 0);

describe("placeBubble", () => {
  const bubble = { width: 300, height: 150 };
  const viewport = { width: 960, height: 640 };

  it("goes below its target when nothing is there", () => {
    expect(placeBubble(box(340, 230, 360, 80), bubble, viewport, () => 0)).toEqual({ left: 340, top: 318 });
  });

  it("leaves a button under the target uncovered, taking a side with room", () => {
    const target = box(340, 230, 360, 80);
    const openButton = box(490, 340, 115, 28);
    const spot = placeBubble(target, bubble, viewport, covering([openButton]));
    const placed = box(spot.left, spot.top, bubble.width, bubble.height);
    expect(overlap(placed, openButton)).toBe(0);
    expect(overlap(placed, target)).toBe(0);
    expect(placed.left).toBeGreaterThanOrEqual(8);
    expect(placed.right).toBeLessThanOrEqual(viewport.width - 8);
    expect(placed.bottom).toBeLessThanOrEqual(viewport.height - 8);
  });

  it("stands a little farther off when a row of controls hugs the target and every other side is taken", () => {
    const target = box(148, 190, 222, 32);
    const row = box(140, 230, 240, 28);
    const taken = [row, box(0, 0, 140, 640), box(380, 0, 580, 640), box(140, 0, 240, 182)];
    const spot = placeBubble(target, { width: 220, height: 100 }, viewport, covering(taken));
    const placed = box(spot.left, spot.top, 220, 100);
    expect(taken.map((c) => overlap(placed, c))).toEqual([0, 0, 0, 0]);
    expect(placed.top).toBeGreaterThanOrEqual(row.bottom);
    expect(placed.top - target.bottom).toBeLessThanOrEqual(8 + 96);
  });

  it("keeps inside the window when the target sits at an edge", () => {
    const spot = placeBubble(box(900, 600, 50, 30), bubble, viewport, () => 0);
    expect(spot.left + bubble.width).toBeLessThanOrEqual(viewport.width - 8);
    expect(spot.top + bubble.height).toBeLessThanOrEqual(viewport.height - 8);
  });

  it("takes the asked side first, and the least covered spot when every spot covers something", () => {
    expect(placeBubble(box(600, 200, 100, 40), bubble, viewport, () => 0, "left")).toEqual({ left: 292, top: 200 });
    const everywhere = (spot: Box) => (spot.top < 200 ? 1 : 5);
    expect(placeBubble(box(300, 300, 200, 40), bubble, viewport, everywhere).top).toBe(142);
  });

  it("keeps off a large target whose sides are full, at the nearest clear spot outside it", () => {
    // A zone over the window's right part, a column of controls all along its left, free room beyond them.
    const target = box(400, 0, 560, 640);
    const column = box(150, 0, 250, 640);
    const small = { width: 120, height: 100 };
    const spot = placeBubble(target, small, viewport, covering([column]));
    const placed = box(spot.left, spot.top, small.width, small.height);
    expect(overlap(placed, target)).toBe(0);
    expect(overlap(placed, column)).toBe(0);
    expect(placed.left).toBeGreaterThanOrEqual(8);
  });

  it("falls back inside the window when nothing fits", () => {
    const spot = placeBubble(box(0, 0, 960, 640), bubble, viewport, () => 0);
    expect(spot.left).toBeGreaterThanOrEqual(8);
    expect(spot.top).toBeGreaterThanOrEqual(8);
    expect(spot.top + bubble.height).toBeLessThanOrEqual(632);
  });
});

describe("whereHelpIs", () => {
  const viewport = { width: 1400, height: 900 };
  it.each([
    ["beside a heading", { box: box(790, 50, 24, 24), beside: "砚川" }, "以后想再看，点“砚川”旁边的问号。"],
    ["top right", { box: box(1340, 80, 24, 24), beside: null }, "以后想再看，点右上角的问号。"],
    ["top left", { box: box(150, 20, 24, 24), beside: null }, "以后想再看，点左上角的问号。"],
    ["top middle", { box: box(690, 20, 24, 24), beside: null }, "以后想再看，点页面上方的问号。"],
    ["no help button", null, "以后想再看，可以在设置里点“重新开始”。"],
  ])("names where the button is: %s", (_, help, text) => {
    expect(whereHelpIs(help, viewport)).toBe(text);
  });
});

describe("stepAfterPause", () => {
  it("stays, moves on past gone targets, or ends", () => {
    const there = (set: number[]) => (i: number) => set.includes(i);
    expect(stepAfterPause(1, 3, there([0, 1, 2]))).toBe(1);
    expect(stepAfterPause(0, 3, there([2]))).toBe(2);
    expect(stepAfterPause(1, 3, there([0]))).toBeNull();
  });
});
