import { describe, expect, it } from "vitest";
import { textRows } from "./bandLayout";
import {
  addStage,
  clearMoodBlocks,
  fitMoods,
  mergeMoodBlocks,
  mergeRunExtras,
  moodBlocks,
  moodMergeExtras,
  moveMoodBoundary,
  moveStageBoundary,
  rateMoodRange,
  rebuildStages,
  tidyStages,
  unnameStage,
} from "./stageOps";
import { stagesConsistent } from "./stageText";
import type { ChapterStage } from "./stageTypes";
import { span, st } from "./testStages";

// Four one-row paragraphs: rows start at 0, 3, 6 and 9; 11 units.
const T = "一一\n二二\n三三\n四四";
const rows = textRows(T);
const ranges = (list: ChapterStage[] | null) => list?.map((s) => [s.title, s.startOffset, s.endOffset]);

describe("stage operations", () => {
  it("adds a one-row titled stage on a chapter without structure, the rest untitled", () => {
    const got = addStage([], T, 3, 6, " 转 ");
    expect(ranges(got)).toEqual([
      ["", 0, 3],
      ["转", 3, 6],
      ["", 6, 11],
    ]);
    expect(stagesConsistent(T, got)).toBe(true);
  });

  it("adds over a whole stage's row taking its frame, and drops a frame the stage before keeps", () => {
    const list = [st("起", 0, 6, { frameId: "f1", emotion: "joy", intensity: 2 }), st("承", 6, 9, { frameId: "f2", slotKey: "k2" }), st("合", 9, 11)];
    expect(addStage(list, T, 6, 9, "新")).toEqual([
      st("起", 0, 6, { frameId: "f1", emotion: "joy", intensity: 2 }),
      st("新", 6, 9, { frameId: "f2", slotKey: "k2" }),
      st("合", 9, 11),
    ]);
    // Inside 起: its row keeps the frame before, the piece after loses it, and the new stage takes its feeling.
    expect(addStage(list, T, 3, 6, "新")).toEqual([
      st("起", 0, 3, { frameId: "f1", emotion: "joy", intensity: 2 }),
      st("新", 3, 6, { emotion: "joy", intensity: 2 }),
      list[1],
      list[2],
    ]);
  });

  it("adds on the empty last row of a text that ends with a line feed", () => {
    const text = "一一\n";
    expect(ranges(addStage([st("起", 0, 3)], text, 3, 3, "尾"))).toEqual([
      ["起", 0, 3],
      ["尾", 3, 3],
      ["起", 3, 3],
    ]);
  });

  it.each<[string, ChapterStage[], number, ChapterStage[] | null]>([
    ["the only titled stage without frame or span leaves no structure", [st("", 0, 3), st("起", 3, 11)], 1, []],
    ["a framed stage keeps its range and frame", [st("起", 0, 6, { frameId: "f1" }), st("承", 6, 11)], 0, [st("", 0, 6, { frameId: "f1" }), st("承", 6, 11)]],
    [
      "untitled neighbours join, and analysis spans of an untitled stage go",
      [st("", 0, 3), st("起", 3, 6, { moods: [span(3, 6)] }), st("承", 6, 11, { moods: [span(6, 9, { manual: true })] })],
      1,
      [st("", 0, 6), st("承", 6, 11, { moods: [span(6, 9, { manual: true })] })],
    ],
    ["a folded empty stage is dropped", [st("起", 0, 11), st("伏", 11, 11, { collapsed: true, frameId: "f9" })], 1, [st("起", 0, 11)]],
    ["an untitled stage cannot be unnamed", [st("", 0, 11)], 0, null],
  ])("unname: %s", (_name, list, index, expected) => {
    expect(unnameStage(list, index)).toEqual(expected);
  });

  it("fits spans into stages; untitled stages keep only the author's unless told", () => {
    const list = [st("起", 0, 6), st("", 6, 11)];
    const spans = [span(4, 8), span(8, 11, { manual: true }), span(0, 5)];
    expect(fitMoods(list, spans)).toEqual([st("起", 0, 6, { moods: [span(0, 5), span(5, 6)] }), st("", 6, 11, { moods: [span(8, 11, { manual: true })] })]);
    expect(fitMoods([st("", 0, 11)], [span(0, 3)], true)).toEqual([st("", 0, 11, { moods: [span(0, 3)] })]);
    expect(rebuildStages([st("", 0, 11, { moods: [span(0, 3)] })], [], 11)).toEqual([st("", 0, 11, { moods: [span(0, 3)] })]);
    expect(tidyStages([st("", 0, 6), st("", 6, 11)], [span(0, 3)])).toEqual([]);
  });

  it("joins touching spans of one rating into blocks, across stages too", () => {
    const list = [
      st("起", 0, 6, { moods: [span(0, 3), span(3, 6, { manual: true })] }),
      st("承", 6, 11, { moods: [span(6, 9), span(9, 11, { intensity: 4 })] }),
    ];
    expect(moodBlocks(list).map((b) => [b.startOffset, b.endOffset, b.intensity])).toEqual([
      [0, 9, 3],
      [9, 11, 4],
    ]);
  });

  it("clears the only block to unmarked, and one of two to the other's rating", () => {
    const one = [st("起", 0, 11, { moods: [span(3, 9)] })];
    expect(clearMoodBlocks(one, [3])).toEqual([st("起", 0, 11)]);
    const two = [st("起", 0, 11, { moods: [span(0, 6, { mood: "anger", intensity: 2 }), span(6, 11)] })];
    expect(clearMoodBlocks(two, [6])).toEqual([
      st("起", 0, 11, { moods: [span(0, 6, { mood: "anger", intensity: 2 }), span(6, 11, { mood: "anger", intensity: 2, manual: true })] }),
    ]);
    // With no block before it, the first kept block gives its rating.
    expect(clearMoodBlocks(two, [0])![0].moods![0]).toMatchObject({ mood: "tension", intensity: 3, manual: true });
    expect(clearMoodBlocks(two, [5])).toBeNull();
  });

  it("rates a range inside one stage, cutting the spans it overlaps", () => {
    const list = [st("起", 0, 6), st("承", 6, 11, { moods: [span(6, 11)] })];
    expect(rateMoodRange(list, 1, 3, 9, { mood: "amusement", intensity: 1 })).toEqual([
      list[0],
      st("承", 6, 11, { moods: [span(6, 9, { mood: "amusement", intensity: 1, manual: true }), span(9, 11, { manual: true })] }),
    ]);
    expect(rateMoodRange(list, 0, 6, 9, null)).toBe(list);
  });

  it("merges blocks over the unmarked room between them and counts what it takes in", () => {
    const list = [st("起", 0, 11, { moods: [span(0, 3), span(3, 6, { intensity: 5 }), span(9, 11, { mood: "anger" })] })];
    expect(mergeMoodBlocks(list, [0, 9], { mood: "curiosity", intensity: 2 })).toEqual([
      st("起", 0, 11, { moods: [span(0, 11, { mood: "curiosity", intensity: 2, manual: true })] }),
    ]);
    expect(mergeMoodBlocks(list, [0], { mood: "curiosity", intensity: 2 })).toBeNull();
    expect(mergeMoodBlocks(list, [0, 7], { mood: "curiosity", intensity: 2 })).toBeNull();
    expect(moodMergeExtras(list, [0, 9])).toEqual({ unselected: 1, unmarked: 1 });
    expect(mergeRunExtras([st("甲", 0, 3), st("", 3, 6), st("乙", 6, 9), st("丙", 9, 11)], [0, 3])).toEqual({ unselected: 1, untitled: 1 });
  });

  it.each<[string, ChapterStage[], number, number, (string | number)[][] | undefined]>([
    [
      "down one row",
      [st("起", 0, 3), st("承", 3, 11)],
      1,
      6,
      [
        ["起", 0, 6],
        ["承", 6, 11],
      ],
    ],
    [
      "never past the last row",
      [st("起", 0, 3), st("承", 3, 11)],
      1,
      11,
      [
        ["起", 0, 9],
        ["承", 9, 11],
      ],
    ],
    [
      "never above the first stage's row",
      [st("起", 0, 3), st("承", 3, 11)],
      1,
      0,
      [
        ["起", 0, 3],
        ["承", 3, 11],
      ],
    ],
    [
      "pushing the next boundary a row on",
      [st("起", 0, 3), st("承", 3, 6), st("合", 6, 11)],
      1,
      6,
      [
        ["起", 0, 6],
        ["承", 6, 9],
        ["合", 9, 11],
      ],
    ],
    [
      "every stage of the run keeps a row",
      [st("起", 0, 3), st("承", 3, 6), st("合", 6, 11)],
      1,
      9,
      [
        ["起", 0, 6],
        ["承", 6, 9],
        ["合", 9, 11],
      ],
    ],
    [
      "a target inside a row goes to its start",
      [st("起", 0, 3), st("承", 3, 11)],
      1,
      7,
      [
        ["起", 0, 6],
        ["承", 6, 11],
      ],
    ],
    ["not beside a folded stage", [st("起", 0, 11), st("伏", 11, 11, { collapsed: true })], 1, 6, undefined],
  ])("moves a stage boundary: %s", (_name, list, t, target, expected) => {
    expect(ranges(moveStageBoundary(list, T, t, target, rows))).toEqual(expected);
  });

  it("moves a boundary with the spans refitted on both sides", () => {
    const list = [st("起", 0, 6, { moods: [span(0, 6)] }), st("承", 6, 11)];
    expect(moveStageBoundary(list, T, 1, 3, rows)).toEqual([st("起", 0, 3, { moods: [span(0, 3)] }), st("承", 3, 11, { moods: [span(3, 6)] })]);
  });

  it("moves a mood junction inside a stage by rows, rating the parts again", () => {
    const list = [st("起", 0, 11, { moods: [span(0, 3)] })];
    expect(moveMoodBoundary(list, T, 3, 6, rows)).toEqual([st("起", 0, 11, { moods: [span(0, 6, { manual: true })] })]);
    // Every part keeps a row: the unmarked rest cannot shrink below the last row.
    expect(moveMoodBoundary(list, T, 3, 11, rows)).toEqual([st("起", 0, 11, { moods: [span(0, 9, { manual: true })] })]);
    expect(moveMoodBoundary(list, T, 3, 0, rows)).toBeNull();
  });

  it("moves a junction of two blocks across a stage boundary, leaving the stages where they are", () => {
    const list = [st("起", 0, 6, { moods: [span(0, 6)] }), st("承", 6, 11, { moods: [span(6, 11, { mood: "anger" })] })];
    expect(moveMoodBoundary(list, T, 6, 3, rows)).toEqual([
      st("起", 0, 6, { moods: [span(0, 3, { manual: true }), span(3, 6, { mood: "anger", manual: true })] }),
      st("承", 6, 11, { moods: [span(6, 11, { mood: "anger", manual: true })] }),
    ]);
    // An unmarked stretch on one side of a stage boundary is no junction to move.
    expect(moveMoodBoundary([st("起", 0, 6, { moods: [span(0, 6)] }), st("承", 6, 11)], T, 6, 3, rows)).toBeNull();
  });
});
