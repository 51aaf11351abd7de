import { describe, expect, it } from "vitest";
import { testBoard } from "./fixtures";
import { drawBoard, type DrawInput } from "./mapDraw";

/** A context that records the names of the calls made on it. */
function recorder() {
  const calls: string[] = [];
  const matrix = { translate: () => matrix, scale: () => matrix };
  const ctx = new Proxy({} as Record<string, unknown>, {
    get: (_, name: string) => (name === "getTransform" ? () => matrix : (..._args: unknown[]) => void calls.push(name)),
    set: () => true,
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

const river = {
  id: "r1",
  shape: "line" as const,
  role: "river",
  ref: null,
  name: "",
  since: "e1",
  points: [
    [10, 10],
    [200, 80],
    [400, 30],
  ] as [number, number][],
};

describe("drawing the board's terrain", () => {
  const doc = { ...testBoard(["e1"]), features: [river] };
  doc.map = { ...doc.map, base: { ...doc.map.base, kind: "drawn" } };
  const base: DrawInput = { doc, eraId: "e1", cards: new Map(), picture: null, view: { k: 1, x: 0, y: 0 }, picked: null, dark: false };
  const painting = {} as CanvasImageSource;

  it.each([
    { name: "a map without a painting strokes its river flat", input: {}, strokes: 1, images: 0 },
    { name: "a painting not begun shows nothing of the river yet", input: { terrainApart: true }, strokes: 0, images: 0 },
    { name: "a painting begun shows the river painted", input: { painted: painting, terrainApart: true }, strokes: 0, images: 1 },
  ])("$name", ({ input, strokes, images }) => {
    const { ctx, calls } = recorder();
    drawBoard(ctx, 800, 600, { ...base, ...input });
    expect(calls.filter((c) => c === "stroke")).toHaveLength(strokes);
    expect(calls.filter((c) => c === "drawImage")).toHaveLength(images);
  });
});
