import { describe, expect, it, vi } from "vitest";
import type { PaintInput } from "./paint";
import { startPainting } from "./painting";
import { samePaint } from "./terrain";

const input: PaintInput = {
  terrain: [
    {
      role: "land",
      points: [
        [0, 0],
        [10, 0],
        [10, 10],
      ],
    },
    {
      role: "river",
      points: [
        [1, 1],
        [5, 5],
      ],
    },
  ],
  style: "sketch",
  seed: 3,
  dark: false,
  overlay: false,
  width: 1000,
  height: 640,
};

describe("whether a painting can be kept", () => {
  it("keeps it for the same input or a copy of it, and for no painting on either side", () => {
    expect(samePaint(input, input)).toBe(true);
    expect(samePaint(input, structuredClone(input))).toBe(true);
    expect(samePaint(null, null)).toBe(true);
  });

  it.each<[string, (copy: PaintInput) => PaintInput | null]>([
    ["no painting now", () => null],
    ["a moved point", (c) => ((c.terrain[1].points[1][0] = 6), c)],
    ["a point more", (c) => ({ ...c, terrain: [c.terrain[0], { ...c.terrain[1], points: [...c.terrain[1].points, [7, 7]] }] })],
    ["another role", (c) => ({ ...c, terrain: [c.terrain[0], { ...c.terrain[1], role: "ridge" }] })],
    ["a shape more", (c) => ({ ...c, terrain: [...c.terrain, c.terrain[1]] })],
    ["another seed", (c) => ({ ...c, seed: 4 })],
    ["the dark scheme", (c) => ({ ...c, dark: true })],
    ["another style", (c) => ({ ...c, style: "paper" })],
    ["an overlay", (c) => ({ ...c, overlay: true })],
    ["another size", (c) => ({ ...c, height: 700 })],
  ])("paints again for %s", (_, change) => {
    const changed = change(structuredClone(input));
    expect(samePaint(input, changed)).toBe(false);
    expect(samePaint(changed, input)).toBe(false);
  });
});

describe("a painting put off", () => {
  it("takes its canvas's drawing context only at its first slice", () => {
    const asked = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    try {
      const painting = startPainting(input);
      expect(asked).not.toHaveBeenCalled();
      expect(painting.begun).toBe(false);
      expect(painting.run(10)).toBe(true);
      expect(asked).toHaveBeenCalledTimes(1);
      expect(painting.begun).toBe(true);
    } finally {
      asked.mockRestore();
    }
  });
});
