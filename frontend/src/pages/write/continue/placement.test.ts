import { describe, expect, it } from "vitest";
import { stagesConsistent } from "../stage/stageText";
import type { ChapterStage } from "../stage/stageTypes";
import { asParagraphs, locateFrame, stagesAfterWrite, writeRange } from "./placement";

const text = "甲甲\n乙乙\n丙丙";
const stages: ChapterStage[] = [
  { frameId: "a", title: "一", startOffset: 0, endOffset: 3 },
  { frameId: "b", slotKey: "k", title: "二", startOffset: 3, endOffset: 6 },
  { frameId: "c", title: "三", startOffset: 6, endOffset: 8 },
];
const frame = (frameId: string, position: number | null = null, slotKey: string | null = null) => ({ frameId, title: "新", slotKey, position });

describe("placement", () => {
  it.each([
    ["by id", frame("c"), 2],
    ["by slot key", frame("x", null, "k"), 1],
    ["none", frame("x"), -1],
  ])("locates %s", (_name, f, index) => {
    expect(locateFrame(stages, f)).toBe(index);
  });

  it.each([
    ["a continuation writes at the stage end", 1, false, null, { from: 6, to: 6 }],
    ["a rewrite replaces the passage", 1, true, null, { from: 3, to: 6 }],
    ["a planned frame goes before its stage", -1, false, 2, { from: 6, to: 6 }],
    ["a planned frame past the stages goes last", -1, false, 7, { from: 8, to: 8 }],
  ])("%s", (_name, index, rewrite, position, range) => {
    expect(writeRange(stages, index, rewrite, position, text.length)).toEqual(range);
  });

  it.each([
    ["between paragraphs", 3, 3, "新", "新\n"],
    ["at the end of a line", 2, 2, "新", "\n新"],
    ["at the end", 8, 8, "新", "\n新"],
    ["at the start", 0, 0, "新", "新\n"],
  ])("writes paragraphs %s", (_name, from, to, inserted, result) => {
    expect(asParagraphs(text, from, to, inserted)).toBe(result);
  });

  it.each([
    ["continuing a stage", 0, false, null, true],
    ["rewriting a stage", 1, true, null, false],
    ["a planned frame", -1, false, 2, true],
    ["a planned frame at the end", -1, false, 9, true],
  ])("keeps the stages tiling the text after %s", (_name, index, rewrite, position, markSlot) => {
    const { from, to } = writeRange(stages, index, rewrite, position, text.length);
    const inserted = asParagraphs(text, from, to, "新写的");
    const after = text.slice(0, from) + inserted + text.slice(to);
    const next = stagesAfterWrite(stages, text.length, index, from, to, inserted.length, frame("p", position, "s"), markSlot);
    expect(stagesConsistent(after, next)).toBe(true);
    expect(next.filter((s) => s.slotKey === "s").length).toBe(markSlot ? 1 : 0);
  });

  it.each([
    ["marked", true, ["s"]],
    ["unmarked", false, []],
  ])("a planned frame in a chapter without stages, slot %s", (_name, markSlot, keys) => {
    const next = stagesAfterWrite([], text.length, -1, 3, 3, 4, frame("p", 0, "s"), markSlot);
    expect(next.map((s) => [s.title, s.startOffset, s.endOffset])).toEqual([
      ["", 0, 3],
      ["新", 3, 7],
      ["", 7, 12],
    ]);
    expect(next.flatMap((s) => (s.slotKey ? [s.slotKey] : []))).toEqual(keys);
  });

  it("a collapsed stage that gets text is no longer kept empty", () => {
    const kept = [
      { frameId: "a", title: "一", collapsed: true, startOffset: 0, endOffset: 0 },
      { ...stages[1], startOffset: 0 },
    ];
    const [written] = stagesAfterWrite(kept, 3, 0, 0, 0, 2, frame("a"), false);
    expect(written).toEqual({ frameId: "a", title: "一", startOffset: 0, endOffset: 2 });
  });
});
