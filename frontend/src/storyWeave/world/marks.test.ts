import { describe, expect, it } from "vitest";
import type { WorkingFact } from "../model/types";
import { gapMarks, toldMarks } from "./marks";

const fact = (start: number, end: number): WorkingFact => ({
  title: "",
  track: "t",
  parentId: "e",
  start,
  end,
  startClock: true,
  endClock: true,
  note: "",
  beats: [],
});
const events = new Map([
  ["a", fact(0, 40)],
  ["b", fact(40, 100)],
  ["c", fact(60, 100)],
  ["i", fact(50, 50)],
]);

describe("told and gap marks", () => {
  it.each([
    ["two told scenes covering the bar: no marks", ["a", "b"], ["a", "b"], { stretches: [], instants: [] }],
    [
      "told scenes with a gap between them: two marks",
      ["a", "c"],
      ["a", "c"],
      {
        stretches: [
          { start: 0, end: 40 },
          { start: 60, end: 100 },
        ],
        instants: [],
      },
    ],
    ["nothing told", ["a", "c"], [], { stretches: [], instants: [] }],
    ["a told instant outside the stretches", ["a", "i", "c"], ["a", "i"], { stretches: [{ start: 0, end: 40 }], instants: [50] }],
  ])("%s", (_name, scenes, told, marks) => {
    expect(toldMarks({ start: 0, end: 100 }, scenes, events, (id) => told.includes(id))).toEqual(marks);
  });

  it("finds one gap between scenes with a gap and none where they meet", () => {
    expect(gapMarks(0, 100, ["a", "c"], events)).toEqual([{ start: 40, end: 60 }]);
    expect(gapMarks(0, 100, ["a", "b"], events)).toEqual([]);
    expect(gapMarks(0, 120, ["a", "b"], events)).toEqual([{ start: 100, end: 120 }]);
  });
});
