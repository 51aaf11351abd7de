import { describe, expect, it } from "vitest";
import type { AnchorView, RegistryView } from "../../../bridge/wireForeshadow";
import {
  classifySelection,
  computeMarginRecords,
  isRegisteredCluePassage,
  mapSavedSpan,
  passageBefore,
  savedSpanOfAnchor,
  selectionToSourceInput,
  type ClueRecord,
  type Span,
} from "./tracking";

const span = (text: string, part: string, from = 0): Span => {
  const start = text.indexOf(part, from);
  if (start < 0) throw new Error(`${part} not in ${text}`);
  return { start, end: start + part.length };
};
const cut = (text: string, s: Span | null) => (s ? text.slice(s.start, s.end) : null);

describe("mapping a saved passage onto the current text", () => {
  const saved = "第一行风起。\n他拿起那把旧钥匙，放进口袋。\n第三行。";
  it.each<[string, string, string, boolean, string | null]>([
    ["typing before the passage in its line moves it", "第一行风起。\n夜里他拿起那把旧钥匙，放进口袋。\n第三行。", "旧钥匙", false, "旧钥匙"],
    ["typing after it leaves it in place", "第一行风起。\n他拿起那把旧钥匙，放进了口袋。\n第三行。", "旧钥匙", false, "旧钥匙"],
    ["a line typed above shifts it", "新的开头。\n第一行风起。\n他拿起那把旧钥匙，放进口袋。\n第三行。", "旧钥匙", false, "旧钥匙"],
    ["typing inside widens it when partial is allowed", "第一行风起。\n他拿起那把旧铜钥匙，放进口袋。\n第三行。", "旧钥匙", true, "旧铜钥匙"],
    ["typing inside gives nothing when partial is not allowed", "第一行风起。\n他拿起那把旧铜钥匙，放进口袋。\n第三行。", "旧钥匙", false, null],
    ["replacing exactly its characters leaves no position", "第一行风起。\n他拿起那把铜锁，放进口袋。\n第三行。", "旧钥匙", true, null],
    ["a passage over two lines moves with both", "序。\n第一行风起。\n他拿起那把旧钥匙，放进口袋。\n第三行。", "风起。\n他拿起", false, "风起。\n他拿起"],
    ["a changed second line stops a passage over two lines", "第一行风起。\n她拿起那把旧钥匙，放进口袋。\n第三行。", "风起。\n他拿起", true, null],
  ])("%s", (_name, current, part, partial, expected) => {
    expect(cut(current, mapSavedSpan(saved, current)(span(saved, part), partial))).toBe(expected);
  });

  it("moves a passage that stands once in a rewritten line to its new place", () => {
    const current = "第一行风起。\n那把旧钥匙被他放进口袋。\n第三行。";
    expect(cut(current, mapSavedSpan(saved, current)(span(saved, "旧钥匙"), false))).toBe("旧钥匙");
  });

  it("counts characters outside the basic plane as two units and never splits them", () => {
    const old = "甲𠀀乙丙丁";
    const current = "甲𠀁𠀀乙丙丁";
    // The common prefix stops before the pair, so "乙" moves by the two units typed.
    expect(mapSavedSpan(old, current)(span(old, "乙"), false)).toEqual({ start: 5, end: 6 });
    expect(span(old, "乙")).toEqual({ start: 3, end: 4 });
  });

  it("maps a passage in a duplicated line but not in a line that now occurs fewer times", () => {
    const old = "甲\n同一行\n乙\n同一行\n丙";
    const duplicated = "甲\n同一行\n乙\n同一行\n丙\n同一行";
    expect(cut(duplicated, mapSavedSpan(old, duplicated)(span(old, "同一行"), false))).toBe("同一行");
    const fewer = "甲\n乙\n同一行\n丙";
    expect(mapSavedSpan(old, fewer)(span(old, "同一行"), true)).toBeNull();
  });
});

const anchor = (over: Partial<AnchorView> & Pick<AnchorView, "id" | "quote" | "start">): AnchorView => ({
  chapterId: 1,
  chapterTitle: "第一章",
  end: over.start + over.quote.length,
  live: true,
  state: "normal",
  registeredQuote: over.quote,
  registeredUnique: true,
  chapterDeleted: false,
  clue: true,
  reveal: false,
  ...over,
});

describe("the saved span of an anchor", () => {
  it.each<[string, string, Partial<AnchorView>, Span | null]>([
    ["a passage after CR LF counts one unit less", "甲\r\n乙丙", { start: 3, quote: "乙丙" }, { start: 2, end: 4 }],
    ["a passage over a CR LF shrinks by one", "甲\r\n乙丙", { start: 0, quote: "甲\r\n乙" }, { start: 0, end: 3 }],
    ["an anchor that is not live", "甲乙丙", { start: 1, quote: "乙", live: false }, null],
    ["a quote that does not stand there", "甲乙丙", { start: 0, quote: "乙" }, null],
    ["a start inside a surrogate pair", "甲𠀀乙", { start: 2, quote: "\udc00乙" }, null],
    ["an end past the content", "甲乙", { start: 1, quote: "乙丙" }, null],
  ])("%s", (_name, content, over, expected) => {
    const got = savedSpanOfAnchor(content, anchor({ id: 1, quote: "", start: 0, ...over }));
    expect(got && { start: got.start, end: got.end }).toEqual(expected);
  });
});

describe("turning a selection into the passage the commands take", () => {
  it.each<[string, string, string, number, number, { start: number; quote: string } | null]>([
    ["same text: the start is kept", "甲乙丙", "甲乙丙", 1, 2, { start: 1, quote: "乙" }],
    ["CR LF before the selection counts its CR", "甲\r\n乙丙", "甲\n乙丙", 2, 4, { start: 3, quote: "乙丙" }],
    ["a selection over a CR LF keeps it in the quote", "甲\r\n乙", "甲\n乙", 0, 3, { start: 0, quote: "甲\r\n乙" }],
    ["unsaved text: found once in the saved text", "甲乙丙", "新甲乙丙", 2, 3, { start: 1, quote: "乙" }],
    ["unsaved text: not in the saved text", "甲乙丙", "甲丁丙", 1, 2, null],
    ["unsaved text: twice in the saved text", "乙甲乙", "新乙甲乙", 3, 4, null],
    ["a blank selection", "甲 乙", "甲 乙", 1, 2, null],
    ["a bound inside a surrogate pair", "甲𠀀乙", "甲𠀀乙", 2, 4, null],
    ["a collapsed selection", "甲乙", "甲乙", 1, 1, null],
    ["astral characters count two", "𠀀甲乙", "𠀀甲乙", 2, 3, { start: 2, quote: "甲" }],
  ])("%s", (_name, saved, text, start, end, expected) => {
    const got = selectionToSourceInput(4, saved, { text, start, end });
    expect(got).toEqual(expected && { chapterId: 4, ...expected });
  });
});

describe("classifying a selection against the clue records", () => {
  const record = (clueId: number, start: number, end: number): ClueRecord => ({
    clueId,
    anchorId: clueId * 10 + start,
    start,
    end,
    quote: "",
    changed: false,
    reveals: [],
  });
  it.each<[string, ClueRecord[], Span, string, number[]]>([
    ["nothing under it", [record(1, 0, 3)], { start: 3, end: 5 }, "fresh", []],
    ["two clues, one exactly", [record(1, 0, 6), record(2, 2, 4)], { start: 2, end: 4 }, "existing", [2]],
    ["inside one clue only", [record(1, 0, 6), record(2, 5, 9)], { start: 1, end: 3 }, "existing", [1]],
    ["inside two clues", [record(1, 0, 6), record(2, 1, 9)], { start: 2, end: 4 }, "ambiguous", [1, 2]],
    ["overlapping two without containing", [record(1, 0, 3), record(2, 4, 9)], { start: 2, end: 5 }, "ambiguous", [1, 2]],
    ["two passages of one clue", [record(1, 0, 3), record(1, 4, 9)], { start: 2, end: 5 }, "existing", [1]],
  ])("%s", (_name, records, s, kind, clues) => {
    const got = classifySelection(records, s);
    expect(got.kind).toBe(kind);
    const ids = got.kind === "existing" ? [got.record.clueId] : got.kind === "ambiguous" ? got.records.map((r) => r.clueId) : [];
    expect(ids).toEqual(clues);
  });
});

const numbering = new Map([
  [1, { number: 1, title: "第一章" }],
  [2, { number: 2, title: "第二章 重逢" }],
]);

it("tells whether a passage comes before a position", () => {
  expect(passageBefore({ chapterId: 1, end: 5 }, 1, 5, numbering)).toBe(true);
  expect(passageBefore({ chapterId: 1, end: 6 }, 1, 5, numbering)).toBe(false);
  expect(passageBefore({ chapterId: 1, end: 99 }, 2, 0, numbering)).toBe(true);
  expect(passageBefore({ chapterId: 2, end: 0 }, 1, 99, numbering)).toBe(false);
  expect(passageBefore({ chapterId: 7, end: 0 }, 2, 99, numbering)).toBe(false);
});

describe("the margin records of a chapter", () => {
  // Chapter 2 holds a clue passage and the reveal; chapter 1 holds the clue's other passage.
  const saved2 = "她又看见那只铜铃。\n原来铜铃是母亲留下的。";
  const registry = (): RegistryView => ({
    session: "a",
    anchors: [
      anchor({ id: 10, chapterId: 1, quote: "一只铜铃", start: 3 }),
      anchor({ id: 11, chapterId: 2, quote: "那只铜铃", start: 4 }),
      anchor({ id: 12, chapterId: 2, quote: "铜铃是母亲留下的", start: 12, clue: false, reveal: true }),
      anchor({ id: 13, chapterId: 2, quote: "旧照片", start: 30, live: false, state: "deleted", registeredUnique: false }),
    ],
    clues: [
      { id: 1, anchorId: 10, anchorIds: [10, 11], date: { chapterId: null, ordinal: null, source: null } },
      { id: 3, anchorId: 13, anchorIds: [13], date: { chapterId: null, ordinal: null, source: null } },
    ],
    reveals: [{ id: 5, title: "铜铃的来历", kind: "reveal", anchorId: 12 }],
    links: [{ clueId: 1, revealId: 5, kind: "manual", reason: "", live: true }],
  });

  it("locates the passages of the saved text and links the reveal to its earlier clue passages", () => {
    const got = computeMarginRecords(registry(), 2, saved2, saved2, numbering, []);
    expect(got.clues.map((c) => [c.clueId, c.anchorId, c.quote, c.changed])).toEqual([[1, 11, "那只铜铃", false]]);
    expect(got.clues[0].reveals.map((r) => [r.story.id, r.source?.quote])).toEqual([[5, "铜铃是母亲留下的"]]);
    expect(got.reveals.map((r) => [r.story.id, r.clues.map((c) => c.anchorId)])).toEqual([[5, [10, 11]]]);
    expect([got.deleted, got.unlocated]).toEqual([1, 0]);
  });

  it("follows the editor's unsaved text and marks a reworded passage as changed", () => {
    const current = "她又看见那只小铜铃。\n原来铜铃是母亲留下的。";
    const got = computeMarginRecords(registry(), 2, saved2, current, numbering, []);
    expect(got.clues.map((c) => [c.quote, c.changed])).toEqual([["那只小铜铃", true]]);
    expect(got.reveals.map((r) => [cut(current, r), r.changed])).toEqual([["铜铃是母亲留下的", false]]);
  });

  it("gives a cleared passage no position and counts it deleted once its text is gone", () => {
    const current = "她又看见了。\n原来铜铃是母亲留下的。";
    const cleared = [{ id: 11, start: 4, quote: "那只铜铃" }];
    const got = computeMarginRecords(registry(), 2, saved2, current, numbering, cleared);
    expect(got.clues).toEqual([]);
    expect(got.deleted).toBe(2);
  });

  it("finds a moved passage by its quote when it stood once in the saved text", () => {
    const current = "原来铜铃是母亲留下的。\n她又看见那只铜铃。";
    const got = computeMarginRecords(registry(), 2, saved2, current, numbering, []);
    expect(got.clues.map((c) => cut(current, c))).toEqual(["那只铜铃"]);
    // The clue passage now comes after the reveal, so the reveal lists only the earlier chapter's.
    expect(got.reveals[0].clues.map((c) => c.anchorId)).toEqual([10]);
  });

  it("searches a short new quote only when it was unique when registered", () => {
    const r = registry();
    r.anchors[3] = { ...r.anchors[3], quote: "照片", registeredQuote: "照片" };
    const current = saved2 + "\n照片";
    expect(computeMarginRecords(r, 2, saved2, current, numbering, []).clues.map((c) => c.clueId)).toEqual([1]);
    r.anchors[3] = { ...r.anchors[3], registeredUnique: true };
    expect(computeMarginRecords(r, 2, saved2, current, numbering, []).clues.map((c) => c.clueId)).toEqual([1, 3]);
  });

  it("tells a registered clue passage from other selections, through unsaved text", () => {
    const current = "今天" + saved2;
    const at = span(current, "那只铜铃");
    expect(isRegisteredCluePassage(registry(), 2, saved2, { text: current, ...at })).toBe(true);
    expect(isRegisteredCluePassage(registry(), 2, saved2, { text: current, start: at.start, end: at.end - 1 })).toBe(false);
    // The reveal's passage is no clue passage.
    expect(isRegisteredCluePassage(registry(), 2, saved2, { text: current, ...span(current, "铜铃是母亲留下的") })).toBe(false);
  });
});
