import { describe, expect, it } from "vitest";
import type { Draft } from "../bridge/wire";
import { createDraftRequest, draftMenu, draftWords, removedLabel, saveAsDefaultName, saveAsNotice, saveAsRequest, statsCells, statsRows } from "./draftForms";

describe("new screenplay draft request", () => {
  it.each([
    [
      { title: "  ", hasNovel: true, adapting: false, copyTicked: true },
      { title: "剧本", blank: true, copyDirad: true },
    ],
    [
      { title: " 第一版 ", hasNovel: true, adapting: false, copyTicked: false },
      { title: "第一版", blank: true, copyDirad: false },
    ],
    [
      { title: "改编", hasNovel: true, adapting: true, copyTicked: true },
      { title: "改编", blank: false, copyDirad: false },
    ],
    // Without a novel there is nothing to copy, whatever the box says.
    [
      { title: "", hasNovel: false, adapting: false, copyTicked: true },
      { title: "剧本", blank: true, copyDirad: false },
    ],
  ])("%j sends %j", (choices, sent) => {
    expect(createDraftRequest(choices)).toEqual({ ...sent, fidelity: "balanced" });
  });
});

describe("book menu draft entries", () => {
  const novel: Draft = { id: 1, kind: "dirad", title: "小说" };
  const script: Draft = { id: 2, kind: "script", title: "剧本" };
  it.each<[Draft[], number, ReturnType<typeof draftMenu>]>([
    [[novel], 1, { newNovel: false, saveAs: null, stats: false }],
    [[novel, script], 2, { newNovel: false, saveAs: { disabled: false }, stats: true }],
    [[novel, { ...script, missing: true }], 2, { newNovel: false, saveAs: { disabled: true }, stats: true }],
    [[script], 2, { newNovel: true, saveAs: { disabled: false }, stats: true }],
  ])("%j with draft %d", (drafts, current, menu) => {
    expect(draftMenu(drafts, current)).toEqual(menu);
  });

  it.each([
    ["script", "集", "剧集"],
    ["dirad", "章", "章节"],
    [undefined, "章", "章节"],
  ])("a %s draft counts in %s / %s", (kind, unit, whole) => {
    expect(draftWords(kind)).toEqual({ unit, whole });
  });
});

describe("save as a new book", () => {
  it.each([
    ["长河", "剧本", "长河 · 剧本"],
    ["长河", "第二版", "第二版"],
    ["长".repeat(70), "剧本", "长".repeat(60)],
  ])("book %s, draft %s → %s", (book, draft, name) => {
    expect(saveAsDefaultName(book, draft)).toBe(name);
  });

  it.each([
    [true, false, true],
    [false, false, false],
    // The main draft can only be copied.
    [true, true, false],
  ])("移出 chosen %s, main draft %s → moveOut %s", (moveOutChosen, isPrimary, moveOut) => {
    expect(saveAsRequest({ draftId: 3, name: "  新剧 ", path: "/w/新剧.dirad", moveOutChosen, isPrimary, keepSource: true })).toEqual({
      draftId: 3,
      title: "新剧",
      path: "/w/新剧.dirad",
      moveOut,
      keepSource: true,
    });
  });

  it.each([
    [null, "已另存为《新剧》。原作品在最近打开里。"],
    ["磁盘已满", "已另存为《新剧》。原稿移出失败：磁盘已满"],
  ])("move error %s → %s", (moveError, text) => {
    expect(saveAsNotice("新剧", moveError)).toBe(text);
  });
});

describe("removed drafts and statistics", () => {
  it.each([
    [{ id: 4, title: "旧稿" }, "旧稿 · 已删除"],
    [{ id: 5, title: "外传", movedTo: "外传剧", movedPath: "/w/外传剧.dirad" }, "外传 · 已另存为《外传剧》"],
  ])("%j reads %s", (draft, label) => {
    expect(removedLabel(draft)).toBe(label);
  });

  it("shows every listed draft, 0 and 0 for one the answer leaves out", () => {
    const drafts: Draft[] = [
      { id: 1, kind: "dirad", title: "小说" },
      { id: 2, kind: "script", title: "剧本" },
    ];
    expect(statsRows(drafts, [[1, { bookWords: 1200, todayWords: 30 }]])).toEqual([
      { id: 1, title: "小说", bookWords: 1200, todayWords: 30 },
      { id: 2, title: "剧本", bookWords: 0, todayWords: 0 },
    ]);
  });

  it.each([
    [{ id: 1, title: "小说", bookWords: 1200, todayWords: -30 }, ["小说", "1200", "-30", "—", "—"]],
    [{ id: 2, title: "", bookWords: 0, todayWords: 0 }, ["—", "0", "0", "—", "—"]],
  ])("fills every stats cell of %j", (row, cells) => {
    expect(statsCells(row)).toEqual(cells);
  });
});
