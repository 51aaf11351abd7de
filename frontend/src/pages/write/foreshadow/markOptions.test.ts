import { describe, expect, it } from "vitest";
import type { AnchorView, RegistryView } from "../../../bridge/wireForeshadow";
import { chapterLabel, markOptions, matchesSearch } from "./markOptions";

const anchor = (id: number, chapterId: number, start: number, quote: string, live = true): AnchorView => ({
  id,
  chapterId,
  chapterTitle: "",
  quote,
  start,
  end: start + quote.length,
  live,
  state: live ? "normal" : "deleted",
  registeredQuote: quote,
  registeredUnique: true,
  chapterDeleted: false,
  clue: true,
  reveal: false,
});
const due = { chapterId: null, ordinal: null, source: null };
const numbering = new Map([
  [1, { number: 1, title: "第一章" }],
  [2, { number: 2, title: "第2章 雨夜" }],
  [3, { number: 3, title: "第三章" }],
]);

// The selection stands in chapter 3 at offset 50.
const passage = { chapterId: 3, start: 50, end: 55 };
const registry: RegistryView = {
  session: "s",
  anchors: [
    anchor(1, 1, 10, "铜铃"),
    anchor(2, 2, 5, "旧照片"),
    anchor(3, 3, 60, "一封信"),
    anchor(4, 3, 10, "黑猫"),
    anchor(5, 2, 40, "Ｍ先生的名片"),
    anchor(6, 1, 3, "失效的线索", false),
  ],
  clues: [
    { id: 11, anchorId: 1, anchorIds: [1], date: due },
    { id: 12, anchorId: 2, anchorIds: [2, 5], date: due },
    { id: 13, anchorId: 3, anchorIds: [3], date: due },
    { id: 14, anchorId: 4, anchorIds: [4], date: due },
    { id: 16, anchorId: 6, anchorIds: [6], date: due },
  ],
  reveals: [
    { id: 21, title: "铃声", kind: "reveal", anchorId: null },
    { id: 22, title: "信的来历", kind: "reveal", anchorId: null },
    { id: 23, title: "无人呼应", kind: "twist", anchorId: null },
    { id: 24, title: "已有原文", kind: "reveal", anchorId: 1 },
  ],
  links: [
    { clueId: 11, revealId: 21, kind: "manual", reason: "", live: false },
    { clueId: 12, revealId: 21, kind: "manual", reason: "", live: false },
    { clueId: 13, revealId: 22, kind: "manual", reason: "", live: false },
  ],
};

describe("the options of the 记为揭示 dialog", () => {
  const got = markOptions(registry, passage, numbering);

  it("offers waiting reveals whose every clue has a passage before the selection", () => {
    // 22 is left out: its clue's only passage comes after the selection; 24 already has its passage.
    expect(got.waiting).toEqual([
      { id: 21, title: "铃声", detail: "伏笔待揭示 · 第 1、2 章" },
      { id: 23, title: "无人呼应", detail: "伏笔待揭示" },
    ]);
  });

  it("offers unlinked clues by their latest earlier passage in another chapter", () => {
    // 14's only earlier passage is in the selection's own chapter; 16's passage is not live.
    expect(got.clues.map((c) => [c.id, c.anchor.id, c.label])).toEqual([]);
    const unlinked = markOptions({ ...registry, links: [] }, passage, numbering);
    expect(unlinked.clues.map((c) => [c.id, c.anchor.id, c.label])).toEqual([
      [12, 5, "第 2 章 · 第2章 雨夜"],
      [11, 1, "第 1 章"],
    ]);
  });
});

it.each<[string, string, boolean]>([
  ["", "", true],
  ["名片", "", true],
  ["m先生", "full-width letters fold", true],
  ["第 2", "words may match the label", true],
  ["雨夜 铜铃", "every word must match", false],
])("search %j %s", (query, _why, expected) => {
  const option = { id: 12, anchor: registry.anchors[4], chapterNumber: 2, label: chapterLabel(2, "第2章 雨夜") };
  expect(matchesSearch(option, query)).toBe(expected);
});
