import { describe, expect, it } from "vitest";
import {
  addMoodAtLine,
  addStageAt,
  boundaryKeyTarget,
  clearMood,
  deleteStage,
  editMood,
  legacyFrameId,
  mergeMoods,
  mergeStages,
  moveBoundary,
  openCollapsed,
  renameStage,
  sameStageList,
  splitMoodAtLine,
} from "./stageEdits";
import { normalizeNewlines, stagesConsistent } from "./stageText";
import type { ChapterMoodSpan, ChapterStage } from "./stageTypes";

// 甲𠀀乙 | 😀丙丁 | 戊 — lines [0,4) [5,9) [10,11); 2 and 6 sit inside surrogate pairs.
const T = normalizeNewlines("甲𠀀乙\r\n😀丙丁\r\n戊");
const span = (s: number, e: number, extra: Partial<ChapterMoodSpan> = {}): ChapterMoodSpan => ({
  startOffset: s,
  endOffset: e,
  mood: "tension",
  intensity: 3,
  ...extra,
});
const st = (title: string, s: number, e: number, extra: Partial<ChapterStage> = {}): ChapterStage => ({ title, startOffset: s, endOffset: e, ...extra });

const base: ChapterStage[] = [
  st("起", 0, 5, { frameId: "f1", slotKey: "k1", moods: [span(0, 4)] }),
  st("承", 5, 10, { frameId: "f2", moods: [span(5, 9, { mood: "curiosity" })] }),
  st("合", 10, 11, { frameId: "f3" }),
];

describe("stage edits", () => {
  it.each<[string, ChapterStage[] | null, ChapterStage[] | null]>([
    ["rename trims the title", renameStage(base, 1, "  转折 "), [base[0], { ...base[1], title: "转折" }, base[2]]],
    ["rename of a missing stage", renameStage(base, 5, "x"), null],
    [
      "add at the second line of a stage cuts its span there",
      addStageAt(T, [st("起", 0, 11, { moods: [span(0, 9)] })], 7, "新"),
      [st("起", 0, 5, { moods: [span(0, 5, { manual: true })] }), st("新", 5, 11, { moods: [span(5, 9, { manual: true })] })],
    ],
    ["add on an empty list, mid text", addStageAt(T, [], 10, "尾"), [st("", 0, 10), st("尾", 10, 11)]],
    ["add on an empty list, first line", addStageAt(T, [], 3, "全"), [st("全", 0, 11)]],
    ["add at a stage's first line", addStageAt(T, base, 5, "x"), null],
    [
      "delete gives range and spans to the stage before",
      deleteStage(base, 1),
      [st("起", 0, 10, { frameId: "f1", slotKey: "k1", moods: [span(0, 4), span(5, 9, { mood: "curiosity" })] }), base[2]],
    ],
    [
      "delete of the first goes to the next",
      deleteStage(base, 0),
      [st("承", 0, 10, { frameId: "f2", moods: [span(0, 4), span(5, 9, { mood: "curiosity" })] }), base[2]],
    ],
    ["delete of the only stage", deleteStage([st("起", 0, 11)], 0), []],
    [
      "moving a boundary clips the spans on both sides",
      moveBoundary(T, base, 0, 3),
      [
        st("起", 0, 3, { frameId: "f1", slotKey: "k1", moods: [span(0, 3, { manual: true })] }),
        st("承", 3, 10, { frameId: "f2", moods: [span(5, 9, { mood: "curiosity" })] }),
        base[2],
      ],
    ],
    [
      "a boundary inside 😀 snaps back before it",
      moveBoundary(T, base, 1, 6),
      [base[0], st("承", 5, 5, { frameId: "f2" }), st("合", 5, 11, { frameId: "f3" })],
    ],
    ["a boundary that does not move", moveBoundary(T, base, 0, 5), null],
    [
      "mood drawn on a line fills the room between spans",
      addMoodAtLine(T, [st("起", 0, 11, { moods: [span(5, 7)] })], 8, "amusement", 2),
      [st("起", 0, 11, { moods: [span(5, 7), span(7, 9, { mood: "amusement", intensity: 2, manual: true })] })],
    ],
    ["mood on a line already covered", addMoodAtLine(T, base, 1, "amusement", 2), null],
    [
      "mood split at the line start",
      splitMoodAtLine(T, [st("起", 0, 11, { moods: [span(0, 11)] })], 7),
      [st("起", 0, 11, { moods: [span(0, 5, { manual: true }), span(5, 11, { manual: true })] })],
    ],
    [
      "edit marks the span as the author's",
      editMood(base, 1, 0, { intensity: 5 }),
      [base[0], { ...base[1], moods: [span(5, 9, { mood: "curiosity", intensity: 5, manual: true })] }, base[2]],
    ],
    ["clear leaves no moods key", clearMood(base, 0, 0), [st("起", 0, 5, { frameId: "f1", slotKey: "k1" }), base[1], base[2]]],
    [
      "merge of spans",
      mergeMoods([st("起", 0, 11, { moods: [span(0, 3), span(5, 7, { intensity: 4 }), span(10, 11)] })], 0, [1, 0]),
      [st("起", 0, 11, { moods: [span(0, 7, { intensity: 4, manual: true }), span(10, 11)] })],
    ],
    ["merge of a single span", mergeMoods(base, 0, [0]), null],
    ["opening a folded stage", openCollapsed([st("起", 0, 11, { collapsed: true })], 0), [st("起", 0, 11, { collapsed: false })]],
  ])("%s", (_name, got, expected) => {
    expect(got).toEqual(expected);
    if (got) expect(stagesConsistent(T, got)).toBe(true);
  });

  it("marks analysis spans of an untitled stage among several as the author's", () => {
    const got = addStageAt(T, [st("", 0, 11, { moods: [span(0, 3)] })], 10, "尾");
    expect(got).toEqual([st("", 0, 10, { moods: [span(0, 3, { manual: true })] }), st("尾", 10, 11)]);
    expect(stagesConsistent(T, got!)).toBe(true);
  });

  it("merges the run of selected stages with the first frame and a frame merge of the later ones", () => {
    expect(mergeStages(base, [2, 0], " 全章 ")).toEqual({
      stages: [st("全章", 0, 11, { frameId: "f1", slotKey: "k1", moods: [span(0, 4), span(5, 9, { mood: "curiosity" })] })],
      frameMerge: { into: "f1", from: ["f2", "f3"] },
    });
    const noFrames = base.map(({ frameId: _f, ...s }) => s);
    expect(mergeStages(noFrames, [0, 1], "x")?.frameMerge).toBeUndefined();
    expect(mergeStages([st("", 0, 5), st("合", 5, 11)], [0, 1], "x")).toBeNull();
    expect(mergeStages(base, [1], "x")).toBeNull();
  });

  it.each([
    ["ArrowLeft", 1, 9],
    ["ArrowRight", 0, 7],
    ["Home", 0, 0],
    ["End", 1, 11],
  ] as const)("boundary key %s on boundary %i goes to %i", (key, index, target) => {
    expect(boundaryKeyTarget(T, base, index, key)).toBe(target);
  });

  it("compares lists field by field", () => {
    expect(sameStageList(base, structuredClone(base))).toBe(true);
    expect(sameStageList(base, [base[0], { ...base[1], collapsed: false }, base[2]])).toBe(false);
    expect(sameStageList(base, [base[0], { ...base[1], moods: [span(5, 9, { mood: "curiosity", manual: true })] }, base[2]])).toBe(false);
  });

  it("forms the back end's legacy frame id for titled stages only", () => {
    const list = [st("", 0, 10), st("甲", 10, 10), st("乙", 10, 25)];
    expect(legacyFrameId(list, 2)).toBe("legacy:2:10:25:乙");
    expect(legacyFrameId(list, 0)).toBeUndefined();
    expect(legacyFrameId(base, 0)).toBe("f1");
  });
});
