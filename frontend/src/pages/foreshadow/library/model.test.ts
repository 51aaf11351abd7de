import { anchorView as anchor } from "../../../test/foreshadowFixture";
import { describe, expect, it } from "vitest";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { ClueView, LinkView, RegistryView, RevealView } from "../../../bridge/wireForeshadow";
import { revealChoices, choiceMatches } from "../revealChoices";
import {
  buildLibraryModel,
  chapterHasPending,
  chapterLabel,
  entryFocus,
  fulfilledList,
  modeCounts,
  NOVEL_UNITS,
  passageCheck,
  passageCheckText,
  pendingList,
  SCRIPT_UNITS,
  searchParts,
} from "./model";

const chapter = (id: number, title: string) => ({ id, volumeId: 1, title, wordCount: 1, changeStatus: "clean" as const, arcId: null });
const volumes: CatalogueVolume[] = [
  { id: 1, title: "上卷", chapters: [chapter(1, "第一章 雾港"), chapter(2, "来信")] },
  { id: 2, title: "空卷", chapters: [] },
  { id: 3, title: "下卷", chapters: [chapter(3, "第三章"), chapter(4, "归航")] },
];

const clue = (id: number, anchorIds: number[]): ClueView => ({ id, anchorId: anchorIds[0], anchorIds, date: { chapterId: null, ordinal: null, source: null } });
const reveal = (id: number, title: string, anchorId: number | null): RevealView => ({ id, title, kind: "reveal", anchorId });
const link = (clueId: number, revealId: number, live = true): LinkView => ({ clueId, revealId, kind: "direct", reason: "", live });

// Clue 10 (chapter 1) leads to reveal 20 (chapter 3) by a live link; clue 11
// (chapter 2) is linked to the planned reveal 21; clue 12 (chapter 1, with a
// second passage in chapter 2) has no link; clue 13's only passage is outside
// the view; reveal 22 (chapter 4) has a live passage but its one link is not live.
function registry(): RegistryView {
  return {
    session: "s1",
    anchors: [
      anchor(100, 1, 0, "铜铃"),
      anchor(101, 2, 4, "母亲的信"),
      anchor(102, 1, 9, "旧船", { state: "changed" }),
      anchor(103, 2, 0, "抽屉"),
      anchor(104, 3, 2, "铜铃是母亲留下的", { clue: false, reveal: true }),
      anchor(105, 4, 0, "驶回雾港", { clue: false, reveal: true }),
      anchor(106, 9, 0, "别处", { live: false, state: "deleted", chapterDeleted: true }),
    ],
    clues: [clue(10, [100]), clue(11, [101]), clue(12, [102, 103]), clue(13, [999]), clue(14, [106])],
    reveals: [reveal(20, "铜铃的来历", 104), reveal(21, "信里写了什么", null), reveal(22, "旧船归来", 105)],
    links: [link(10, 20), link(11, 21, false), link(14, 22, false), link(13, 20)],
  };
}

describe("the library model", () => {
  const model = buildLibraryModel(volumes, registry());

  it("numbers chapters across volumes and keeps only volumes with chapters", () => {
    expect(model.order.map((c) => [c.id, c.number])).toEqual([
      [1, 1],
      [2, 2],
      [3, 3],
      [4, 4],
    ]);
    expect(model.volumes.map((v) => v.title)).toEqual(["上卷", "下卷"]);
  });

  it("splits links into fulfilled rows and pending rows, and drops clues without passages", () => {
    expect(model.clues.has(13)).toBe(false);
    expect(model.fulfilled.map((s) => [s.entry.id, s.clues.map((r) => r.key.clueId)])).toEqual([
      [20, [10]],
      [22, []],
    ]);
    expect(model.planned.map((s) => s.entry.id)).toEqual([21]);
    // Ordered by the chapter of the first passage, then its start; the deleted chapter counts last.
    expect(model.pending.map((r) => [r.key.clueId, r.key.revealId])).toEqual([
      [12, null],
      [11, 21],
      [14, 22],
    ]);
    expect(modeCounts(model)).toEqual({ fulfilled: 1, pending: 3 });
  });

  it("marks chapters with fulfilled passages, their scenes and pending rows", () => {
    const cell = (id: number) => model.chapters.get(id)!;
    expect([...cell(1).fulfilled]).toEqual([100]);
    expect([...cell(3).fulfilled]).toEqual([104]);
    expect([...cell(1).scenes]).toEqual([20]);
    expect([...cell(4).scenes]).toEqual([22]);
    // Clue 12 has passages in chapters 1 and 2; each counts it once.
    expect([1, 2, 3, 4].map((id) => cell(id).pending)).toEqual([1, 2, 0, 0]);
    expect(chapterHasPending(model, 3)).toBe(false);
    expect(chapterHasPending(model, 2)).toBe(true);
    // Chapter 4 holds no pending clue passage, but the passage of reveal 22, whose row is pending.
    expect(chapterHasPending(model, 4)).toBe(true);
  });

  it.each([
    {
      what: "no filter",
      chapterId: null,
      search: "",
      fulfilled: [20, 22],
      pending: [
        [21, [11]],
        [null, [12]],
        [22, [14]],
      ],
    },
    { what: "chapter 1", chapterId: 1, search: "", fulfilled: [20], pending: [[null, [12]]] },
    { what: "chapter 4: a reveal passage pulls in its pending row", chapterId: 4, search: "", fulfilled: [22], pending: [[22, [14]]] },
    { what: "search over clue quotes", chapterId: null, search: "铜铃", fulfilled: [20], pending: [] },
    { what: "every part must match", chapterId: null, search: "信 抽屉", fulfilled: [], pending: [] },
    { what: "search a planned title", chapterId: null, search: "写了什么", fulfilled: [], pending: [[21, [11]]] },
  ])("lists by chapter and search: $what", ({ chapterId, search, fulfilled, pending }) => {
    const q = { chapterId, parts: searchParts(search), focus: null };
    expect(fulfilledList(model, q).map((s) => s.entry.id)).toEqual(fulfilled);
    expect(pendingList(model, q).map((g) => [g.sceneId, g.rows.map((r) => r.key.clueId)])).toEqual(pending);
  });

  it("keeps the focus target in the list whatever the chapter filter", () => {
    const q = { chapterId: 2, parts: [], focus: { sceneId: 20, clueId: 10 } };
    expect(fulfilledList(model, q).map((s) => s.entry.id)).toEqual([20]);
  });

  it("counts passages to check and says so", () => {
    const check = passageCheck(registry());
    expect(check).toMatchObject({ deleted: 1, changed: 1, acceptable: 1 });
    expect(passageCheckText(check)).toEqual({ title: "2 处原文要核对", detail: "1 处已删除，1 处已改动" });
    expect(passageCheckText({ deleted: 0, changed: 2, acceptable: 0, first: null })).toEqual({ title: "2 处原文已改动", detail: null });
    expect(passageCheckText({ deleted: 0, changed: 0, acceptable: 0, first: null })).toBeNull();
  });

  it.each([
    { entry: { clueId: 10 }, want: { mode: "fulfilled", focus: { clueId: 10, sceneId: 20 }, chapterId: 1 } },
    { entry: { clueId: 12, mode: "pending" as const }, want: { mode: "pending", focus: { clueId: 12, sceneId: null }, chapterId: 1 } },
    { entry: { clueId: 11 }, want: { mode: "pending", focus: { clueId: 11, sceneId: 21 }, chapterId: 2 } },
    { entry: { sceneId: 21 }, want: { mode: "pending", focus: { clueId: null, sceneId: 21 }, chapterId: null } },
    { entry: { sceneId: 22, mode: "pending" as const }, want: { mode: "pending", focus: { clueId: null, sceneId: 22 }, chapterId: 4 } },
    { entry: { sceneId: 20, mode: "pending" as const }, want: { mode: "fulfilled", focus: { clueId: null, sceneId: 20 }, chapterId: 3 } },
    { entry: { clueId: 13 }, want: null },
  ])("focuses what the page entry names: $entry", ({ entry, want }) => {
    expect(entryFocus(model, entry)).toEqual(want);
  });

  it("labels chapters in the draft's unit, dropping a title that only repeats the number", () => {
    expect(chapterLabel({ number: 3, title: "第三章" }, NOVEL_UNITS)).toBe("第 3 章");
    expect(chapterLabel({ number: 1, title: "第一章 雾港" }, NOVEL_UNITS)).toBe("第 1 章 · 第一章 雾港");
    expect(chapterLabel({ number: 2, title: "第2集" }, SCRIPT_UNITS)).toBe("第 2 集");
    expect(chapterLabel({ number: 2, title: "第2章" }, SCRIPT_UNITS)).toBe("第 2 集 · 第2章");
  });
});

describe("reveal choices", () => {
  const chapters = new Map([1, 2, 3, 4].map((n) => [n, { number: n, title: `c${n}` }]));

  it("offers unlinked reveals after every clue's earliest live passage, planned ones last", () => {
    const view = registry();
    view.reveals.push(reveal(23, "同章之后", null));
    // A reveal in chapter 2 starting exactly where clue 12's chapter-2 passage would end matters only for clue 11.
    view.anchors.push(anchor(107, 2, 8, "同一处", { clue: false, reveal: true }));
    view.reveals.push(reveal(24, "第二章里", 107));
    const { choices, start } = revealChoices(view, [11], chapters);
    expect(start).toEqual({ chapter: 2, end: 8 });
    expect(choices.map((c) => c.id)).toEqual([24, 20, 22, 23]);
    expect(choices[1].label).toBe("第 3 章 · c3 · 铜铃的来历");
    expect(choices.at(-1)!.label).toBe("同章之后 · 待揭示");
  });

  it("leaves out reveals before the latest earliest passage and reveals linked to any subject clue", () => {
    const view = registry();
    view.anchors.push(anchor(107, 2, 7, "早一点", { clue: false, reveal: true }));
    view.reveals.push(reveal(24, "差一格", 107));
    // Clues 10 (chapter 1) and 11 (chapter 2, end 8): the start is clue 11's passage.
    expect(revealChoices(view, [10, 11], chapters).choices.map((c) => c.id)).toEqual([22]);
  });

  it("offers only planned reveals when a clue has no live passage, and nothing for a clue outside the view", () => {
    const view = registry();
    expect(revealChoices(view, [14], chapters).choices.map((c) => c.id)).toEqual([21]);
    expect(revealChoices(view, [14], chapters).start).toBeNull();
    expect(revealChoices(view, [10, 99], chapters).choices).toEqual([]);
  });

  it("searches labels and quotes, normalised and without white space", () => {
    const [choice] = revealChoices(registry(), [12], chapters).choices;
    expect(choiceMatches(choice, "铜铃 来历")).toBe(true);
    expect(choiceMatches(choice, "母亲留下")).toBe(true);
    expect(choiceMatches(choice, "ＣＳ")).toBe(false);
    expect(choiceMatches(choice, "Ｃ3")).toBe(true);
  });
});
