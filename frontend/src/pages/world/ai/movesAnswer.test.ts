import { describe, expect, it } from "vitest";
import { testBoard } from "../fixtures";
import { type PropMove, suggestionSpots } from "./movesAnswer";

const move = (prop: number, place: number): PropMove => ({ prop, place, why: "", basis: [], leap: "猜的" });

describe("where the map previews suggested props", () => {
  it("stands each beside its place's point in the era, stacks those of one place and skips a place off the map", () => {
    // Place 1 stands from e1, place 2 only in e2, place 3 never.
    const doc = testBoard(["e1", "e2"], { 1: [100, 200] });
    doc.features.push({ id: "p2", shape: "point", role: "place", points: [[300, 40]], name: "", since: "e2", ref: { entity: 2 } });
    const shown = [
      { move: move(7, 1), ticked: true },
      { move: move(8, 2), ticked: false },
      { move: move(9, 1), ticked: false },
      { move: move(10, 3), ticked: true },
    ];
    const names = (id: number) => `道具${id}`;
    expect(suggestionSpots(doc, "e1", shown, names)).toEqual([
      { at: [100, 200], label: "道具7", ticked: true, stack: 0 },
      { at: [100, 200], label: "道具9", ticked: false, stack: 1 },
    ]);
    expect(suggestionSpots(doc, "e2", shown, names).map((s) => [s.label, s.at, s.stack])).toEqual([
      ["道具7", [100, 200], 0],
      ["道具8", [300, 40], 0],
      ["道具9", [100, 200], 1],
    ]);
  });
});
