import { describe, expect, it } from "vitest";
import { offeredChapters } from "./AddClueDialog";
import { defaultRange, locateQuote, previewBasis, reportRangeLabel } from "./scanRange";

const catalogue = [1, 2, 3, 4, 5].map((id) => ({ id, title: `第${id}章` }));

describe("the scan range", () => {
  it.each([
    ["nothing chosen", null, { range: { first: 0, last: 4 }, missing: false, gaps: 0 }],
    ["one chapter", [3], { range: { first: 2, last: 2 }, missing: false, gaps: 0 }],
    ["chapters 3 and 5", [5, 3], { range: { first: 2, last: 4 }, missing: false, gaps: 1 }],
    ["a chapter that moved out", [2, 9], { range: { first: 0, last: 4 }, missing: true, gaps: 0 }],
  ])("from %s", (_, chosen, expected) => {
    expect(defaultRange(catalogue, chosen)).toEqual(expected);
  });

  it.each([
    [[2, 3, 4], "第 2–4 章（共 3 章）"],
    [[5], "第 5 章"],
    [[4, 3], "原扫描范围共 2 章"],
    [[5, 6], "原扫描范围共 2 章"],
  ])("labels the report's chapters %j", (ids, label) => {
    expect(reportRangeLabel(catalogue, ids)).toBe(label);
  });

  it("prices the range with its characters and provider", () => {
    expect(previewBasis({ first: 0, last: 0 }, 9999, "DeepSeek")).toBe("第 1 章 · 9999 字 · DeepSeek");
    expect(previewBasis({ first: 0, last: 1 }, 120000, "OpenAI")).toBe("第 1–2 章（共 2 章） · 12 万字 · OpenAI");
  });
});

describe("placing a quote of the report", () => {
  const text = "甲乙丙，甲乙";
  it.each([
    ["at its own place while fresh", { quote: "甲乙", start: 4, end: 6 }, false, 4],
    ["by its only occurrence once it moved", { quote: "乙丙", start: 0, end: 2 }, false, 1],
    ["nowhere when it occurs twice in a stale report", { quote: "甲乙", start: 4, end: 6 }, true, null],
    ["nowhere when it is gone", { quote: "丁", start: 0, end: 1 }, false, null],
  ])("%s", (_, passage, stale, at) => {
    expect(locateQuote(text, passage, stale)).toBe(at);
  });

  it.each([
    ["a scene inside its chapter also offers that chapter", 4, [1, 2, 3]],
    ["a scene that opens its chapter offers only those before", 0, [1, 2]],
  ])("%s", (_, start, ids) => {
    expect(offeredChapters(catalogue, { passage: { chapterId: 3, chapterTitle: "", quote: "x", start, end: start + 1 } }).map((c) => c.id)).toEqual(ids);
  });
});
