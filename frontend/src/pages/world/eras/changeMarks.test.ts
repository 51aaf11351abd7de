import { describe, expect, it } from "vitest";
import { testBoard, testCards } from "../fixtures";
import { changeSeconds, changeSecondsLabel, changeSpots, viewToward } from "./changeMarks";

describe("change markers", () => {
  it.each([
    ["3", 3],
    ["20", 20],
    ["0", 0],
    ["7", 5],
    ["", 5],
    ["abc", 5],
    [null, 5],
  ] as const)("a stored %s reads as %i seconds", (stored, seconds) => {
    expect(changeSeconds(stored)).toBe(seconds);
  });

  it("labels the times", () => {
    expect([changeSecondsLabel(10), changeSecondsLabel(0)]).toEqual(["10 秒", "一直显示"]);
  });

  it("rings where a person moved between two eras, and nothing in the first era", () => {
    const doc = testBoard(["e1", "e2"]);
    doc.features.push(
      { id: "a", shape: "point", role: "person", ref: { entity: 5 }, points: [[10, 10]], name: "", since: "e1", until: "e2" },
      { id: "b", shape: "point", role: "person", ref: { entity: 5 }, points: [[80, 40]], name: "", since: "e2" },
    );
    const cards = new Map(testCards([[5, "person", "阿青"]]).map((c) => [c.id, c]));
    expect(changeSpots(doc, "e2", cards)).toEqual([[80, 40]]);
    expect(changeSpots(doc, "e1", cards)).toEqual([]);
  });

  it("moves the view only for a spot near or beyond the edge", () => {
    const view = { k: 2, x: 0, y: 0 };
    const size = { w: 400, h: 300 };
    expect(viewToward(view, size, [100, 75])).toBeNull();
    expect(viewToward(view, size, [10, 75])).toEqual({ k: 2, x: 180, y: 0 });
    expect(viewToward(view, size, [500, 400])).toEqual({ k: 2, x: -800, y: -650 });
  });
});
