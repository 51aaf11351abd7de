import { describe, expect, it } from "vitest";
import { fitView, MAX_SCALE, panBy, toWorld, wheelZoomFactor, zoomAround, zoomBounds } from "./mapView";

describe("the map's view", () => {
  const points = [
    { x: 100, y: 100 },
    { x: 1100, y: 500 },
  ];
  const fit = fitView(points, 800, 500);

  it("fits every card, centred", () => {
    expect(fit.scale).toBeCloseTo(Math.min(770 / 1142, 470 / 468));
    const left = toWorld(fit, { x: 0, y: 0 });
    const right = toWorld(fit, { x: 800, y: 500 });
    expect((left.x + right.x) / 2).toBeCloseTo(600);
    expect((left.y + right.y) / 2).toBeCloseTo(300);
  });

  it.each([
    { name: "zooming in stops at 3.2", view: fit, factor: 100, scale: MAX_SCALE },
    { name: "zooming out stops at the fit", view: fit, factor: 0.01, scale: fit.scale },
    { name: "below the fit, the current scale is the floor", view: { ...fit, scale: 0.2 }, factor: 0.5, scale: 0.2 },
    { name: "one step in multiplies by 1.2", view: fit, factor: 1.2, scale: fit.scale * 1.2 },
  ])("$name", ({ view, factor, scale }) => {
    expect(zoomAround(view, factor, { x: 400, y: 250 }, fit.scale).scale).toBeCloseTo(scale);
  });

  it("keeps the point under the pointer in place while zooming", () => {
    const pivot = { x: 620, y: 130 };
    const before = toWorld(fit, pivot);
    const after = toWorld(zoomAround(fit, 1.7, pivot, fit.scale), pivot);
    expect(after.x).toBeCloseTo(before.x);
    expect(after.y).toBeCloseTo(before.y);
  });

  it("pans by pixels and reads the wheel", () => {
    expect(panBy(fit, 30, -12)).toStrictEqual({ ...fit, x: fit.x + 30, y: fit.y - 12 });
    expect(zoomBounds(0.5, 0.3)).toStrictEqual([0.3, MAX_SCALE]);
    expect(wheelZoomFactor(-100, 0, false)).toBeGreaterThan(1);
    expect(wheelZoomFactor(100, 0, false)).toBeLessThan(1);
    // A line of scrolling counts as 16 pixels; a pinch zooms more per pixel.
    expect(wheelZoomFactor(3, 1, false)).toBeCloseTo(wheelZoomFactor(48, 0, false));
    expect(wheelZoomFactor(-10, 0, true)).toBeGreaterThan(wheelZoomFactor(-10, 0, false));
  });
});
