import { describe, expect, it } from "vitest";
import type { ChapterStage } from "./stageTypes";
import { stageEditForChange, type StageBase } from "./typedStageEdit";

// 甲𠀀乙 LF | 😀丙丁: 𠀀 and 😀 take two units each, 9 units in all.
const TEXT = "甲𠀀乙\n😀丙丁";
const st = (title: string, startOffset: number, endOffset: number, moods?: ChapterStage["moods"]): ChapterStage =>
  moods ? { title, startOffset, endOffset, moods } : { title, startOffset, endOffset };
const TWO = [st("起", 0, 5), st("承", 5, 9)];
const base = (stages = TWO, content = TEXT, revision: number | null = 4): StageBase => ({ content, stages, revision });

describe("the stage edit a typed change carries", () => {
  it.each<[string, StageBase | null, string, string]>([
    ["typing at the end", base(), TEXT, TEXT + "戊"],
    ["typing right after 𠀀", base(), TEXT, "甲𠀀己乙\n😀丙丁"],
    ["typing at a boundary", base(), TEXT, "甲𠀀乙\n庚😀丙丁"],
    ["deleting inside one stage", base(), TEXT, "甲𠀀\n😀丙丁"],
    ["deleting up to a boundary without emptying the stage", base(), TEXT, "甲\n😀丙丁"],
    ["a chapter without stages", base([]), TEXT, "甲"],
    ["no structure shown", null, TEXT, "甲"],
    ["only line ends differ", base(), TEXT.replace("\n", "\r\n"), TEXT],
  ])("none for %s", (_name, b, before, after) => {
    expect(stageEditForChange(b, before, after)).toBeNull();
  });

  it.each<[string, StageBase, string, string, ChapterStage[], boolean]>([
    ["a deletion across the boundary (乙 LF 😀)", base(), TEXT, "甲𠀀丙丁", [st("起", 0, 3), st("承", 3, 5)], true],
    ["a deletion that empties the last stage", base(), TEXT, "甲𠀀乙\n", [st("起", 0, 5), st("承", 5, 5)], true],
    ["typing over a selection across the boundary", base(), TEXT, "甲𠀀X丙丁", [st("起", 0, 3), st("承", 3, 6)], false],
    ["CR LF text, counted with LF", base(TWO, TEXT.replace("\n", "\r\n")), TEXT.replace("\n", "\r\n"), "甲𠀀丙丁", [st("起", 0, 3), st("承", 3, 5)], true],
    ["stages still on an older text", base([st("起", 0, 5), st("承", 5, 8)], "甲𠀀乙\n😀丙"), TEXT, "甲𠀀丙丁", [st("起", 0, 3), st("承", 3, 5)], true],
    [
      "a deletion that empties a reader-mood span (😀)",
      base([st("起", 0, 5), st("承", 5, 9, [{ startOffset: 5, endOffset: 7, mood: "tension", intensity: 3 }])]),
      TEXT,
      "甲𠀀乙\n丙丁",
      [st("起", 0, 5), st("承", 5, 7)],
      true,
    ],
  ])("%s", (_name, b, before, after, stages, fromDeletion) => {
    const carried = stageEditForChange(b, before, after);
    expect(carried).toEqual({ edit: { content: after.replace(/\r\n/g, "\n"), stages, manual: true, expectedRevision: 4 }, fromDeletion });
  });

  it("sends revision 0 when the shown structure has none", () => {
    expect(stageEditForChange(base(TWO, TEXT, null), TEXT, "甲𠀀丙丁")?.edit.expectedRevision).toBe(0);
  });
});
