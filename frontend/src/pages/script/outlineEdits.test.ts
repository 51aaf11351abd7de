import { describe, expect, it } from "vitest";
import type { OutlineScene } from "../../bridge/wireScript";
import { clip, mergeIntoPrevious, paragraphsText, splitAfter, splitProposal, writtenScenes } from "./outlineEdits";

const scene = (startPara: number, endPara: number, extra: Partial<OutlineScene> = {}): OutlineScene => ({
  intExt: "内",
  location: "客栈",
  timeOfDay: "夜",
  startPara,
  endPara,
  summary: "要点",
  ...extra,
});

describe("the scene outline's edits", () => {
  it("merges a scene into the one before: its end, the cast united, the summaries joined", () => {
    const outline = [
      scene(0, 1, { characters: ["林照", "陆衡"], summary: "入门", action: "condense" }),
      scene(2, 4, { characters: ["陆衡", "店小二"], summary: "夜谈", action: "condense" }),
    ];
    expect(mergeIntoPrevious(outline, 1)).toEqual([scene(0, 4, { characters: ["林照", "陆衡", "店小二"], summary: "入门；夜谈", action: "condense" })]);
    expect(mergeIntoPrevious(outline, 0)).toBe(outline);
  });

  it("keeps a merged action only when both agree, and the summary within its limit", () => {
    const merged = mergeIntoPrevious([scene(0, 0, { summary: "甲".repeat(400), action: "skip" }), scene(1, 1, { summary: "乙".repeat(200) })], 1)[0];
    expect(merged.action).toBe("keep");
    expect([...merged.summary]).toHaveLength(500);
  });

  it.each([
    {
      shown: 3,
      parts: [
        [1, 2],
        [3, 5],
      ],
    },
    {
      shown: 5,
      parts: [
        [1, 4],
        [5, 5],
      ],
    },
    {
      shown: 2,
      parts: [
        [1, 1],
        [2, 5],
      ],
    },
  ])("splits paragraphs 2–6 after the author's paragraph $shown", ({ shown, parts }) => {
    const split = splitAfter([scene(1, 5)], 0, shown);
    expect(split?.map((s) => [s.startPara, s.endPara])).toEqual(parts);
  });

  it.each([1, 6, 2.5, NaN])("refuses a split after paragraph %s", (shown) => {
    expect(splitAfter([scene(1, 5)], 0, shown)).toBeNull();
  });

  it("proposes the middle, names the paragraphs and counts what is written", () => {
    expect(splitProposal(scene(1, 5))).toBe(3);
    expect([paragraphsText(scene(1, 5)), paragraphsText(scene(2, 2))]).toEqual(["原文段 2–6", "原文段 3"]);
    expect(writtenScenes([scene(0, 0), scene(1, 1, { action: "skip" }), scene(2, 2, { action: "condense" })])).toBe(2);
    expect(clip("𠀀𠀁𠀂", 2)).toBe("𠀀𠀁");
  });
});
