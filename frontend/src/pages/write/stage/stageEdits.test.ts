import { describe, expect, it } from "vitest";
import { legacyFrameId, mergeStages, openCollapsed, renameStage, sameStageList } from "./stageEdits";
import { normalizeNewlines, stagesConsistent } from "./stageText";
import type { ChapterStage } from "./stageTypes";
import { span, st } from "./testStages";

// 甲𠀀乙 | 😀丙丁 | 戊 — lines [0,4) [5,9) [10,11); 2 and 6 sit inside surrogate pairs.
const T = normalizeNewlines("甲𠀀乙\r\n😀丙丁\r\n戊");

const base: ChapterStage[] = [
  st("起", 0, 5, { frameId: "f1", slotKey: "k1", moods: [span(0, 4)] }),
  st("承", 5, 10, { frameId: "f2", moods: [span(5, 9, { mood: "curiosity" })] }),
  st("合", 10, 11, { frameId: "f3" }),
];

describe("stage edits", () => {
  it.each<[string, ChapterStage[] | null, ChapterStage[] | null]>([
    ["rename trims the title", renameStage(base, 1, "  转折 "), [base[0], { ...base[1], title: "转折" }, base[2]]],
    ["rename of a missing stage", renameStage(base, 5, "x"), null],
    ["opening a folded stage", openCollapsed([st("起", 0, 11, { collapsed: true })], 0), [st("起", 0, 11, { collapsed: false })]],
  ])("%s", (_name, got, expected) => {
    expect(got).toEqual(expected);
    if (got) expect(stagesConsistent(T, got)).toBe(true);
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

  it("keeps the stage feeling in a merge only when the whole run shares it", () => {
    const felt = (list: ChapterStage[]) => mergeStages(list, [0, 1], "x")!.stages[0];
    const joy = { emotion: "joy", intensity: 2 } as const;
    expect(felt([st("甲", 0, 5, joy), st("乙", 5, 11, joy)])).toMatchObject(joy);
    const mixed = felt([st("甲", 0, 5, joy), st("乙", 5, 11, { emotion: "joy", intensity: 4 })]);
    expect(mixed.emotion).toBeUndefined();
    expect(mixed.intensity).toBeUndefined();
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
