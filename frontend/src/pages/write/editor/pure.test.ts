import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogueVolume } from "../../../bridge/api";
import { applyPatches, recordPatch, type LocalPatches } from "./patches";
import { SAVE_STATE_TEXT, wordFigures } from "./saveState";
import { acceptsView } from "../stage/stageView";
import type { StageState } from "./stageHandover";
import { countVisibleChars, lettersAndDigits, paragraphsToText, textToParagraphs } from "./textModel";
import { fingerprint, legacyChapterKey, positionKey, readWritingPosition, resumeOffset, writeWritingPosition } from "./writingPosition";

describe("text and paragraphs", () => {
  it.each([
    ["plain", "一行", ["一行"], "一行"],
    ["LF", "甲\n乙", ["甲", "乙"], "甲\n乙"],
    ["CR LF and lone CR", "甲\r\n乙\r丙", ["甲", "乙", "丙"], "甲\n乙\n丙"],
    ["empty lines stay paragraphs", "\n甲\n\n", ["", "甲", "", ""], "\n甲\n\n"],
    ["empty text", "", [""], ""],
    ["CR CR LF", "甲\r\r\n乙", ["甲", "", "乙"], "甲\n\n乙"],
  ])("%s", (_name, text, paragraphs, back) => {
    expect(textToParagraphs(text)).toEqual(paragraphs);
    expect(paragraphsToText(textToParagraphs(text))).toBe(back);
  });

  it.each([
    ["ideographs and punctuation", "他说：“好。”", 7],
    ["spaces of every kind are not counted", "a b\u3000c\u00a0d\t\n", 4],
    ["zero width space and emoji count", "\u200b😀", 2],
    ["a Latin word counts its letters", "hello", 5],
  ])("word count: %s", (_name, text, count) => {
    expect(countVisibleChars(text)).toBe(count);
  });

  it("keeps only letters and digits for the clean comparison", () => {
    expect(lettersAndDigits("第1章，  他说：“走！”")).toBe("第1章他说走");
  });
});

describe("writing position", () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it.each([
    ["", "0:2166136261"],
    ["a", "1:-468965076"],
    ["😀", "2:-885930824"],
    ["第一章\n正文", "6:-736929427"],
  ])("fingerprint of %j", (text, expected) => {
    expect(fingerprint(text)).toBe(expected);
  });

  const book = "/w/书.dirad";
  it.each([
    ["nothing stored", null, null, 1, null],
    ["chapter alone", '{"chapterId":7}', null, 1, { chapterId: 7 }],
    ["with offset", '{"chapterId":7,"offset":3,"fingerprint":"4:1"}', null, 1, { chapterId: 7, offset: 3, fingerprint: "4:1" }],
    ["unreadable JSON falls back to the older key", "{", "5", 1, { chapterId: 5 }],
    ["id zero does not count", '{"chapterId":0}', "5", 1, { chapterId: 5 }],
    ["fractional id does not count", '{"chapterId":1.5}', null, 1, null],
    ["unsafe id does not count", '{"chapterId":9007199254740993}', null, 1, null],
    ["a string id does not count", '{"chapterId":"7"}', null, 1, null],
    ["older key only for draft 1", null, "5", 2, null],
    ["older key must be a bare id", null, "5x", 1, null],
    ["JSON null", "null", null, 1, null],
  ])("%s", (_name, stored, legacy, draftId, expected) => {
    if (stored !== null) localStorage.setItem(positionKey(book, draftId), stored);
    if (legacy !== null) localStorage.setItem(legacyChapterKey(book), legacy);
    expect(readWritingPosition(book, draftId)).toEqual(expected);
  });

  it("writes chapter and cursor, and ignores a storage that refuses", () => {
    writeWritingPosition(book, 1, 4, { offset: 2, text: "甲乙丙" });
    expect(JSON.parse(localStorage.getItem("quillstead:writing-position:/w/书.dirad:1")!)).toEqual({
      chapterId: 4,
      offset: 2,
      fingerprint: fingerprint("甲乙丙"),
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(() => writeWritingPosition(book, 1, 5)).not.toThrow();
    expect(readWritingPosition(book, 1)).toBeNull();
  });

  it.each([
    ["matching position", { chapterId: 3, offset: 2, fingerprint: fingerprint("甲乙丙") }, 2],
    ["another chapter", { chapterId: 4, offset: 2, fingerprint: fingerprint("甲乙丙") }, 3],
    ["text changed since", { chapterId: 3, offset: 2, fingerprint: fingerprint("甲乙") }, 3],
    ["offset past the end", { chapterId: 3, offset: 9, fingerprint: fingerprint("甲乙丙") }, 3],
    ["no offset stored", { chapterId: 3 }, 3],
  ])("resume: %s", (_name, position, offset) => {
    expect(resumeOffset(position, 3, "甲乙丙")).toBe(offset);
  });
});

describe("structure hand-over", () => {
  const state = (content: string, revision: number | null): StageState => ({ content, stages: [], manual: false, revision, anchor: null });
  it.each([
    ["nothing shown yet", null, state("甲", 1), "甲", true],
    ["a newer revision", state("甲", 1), state("乙", 2), "甲", true],
    ["an older revision", state("甲", 2), state("乙", 1), "乙", false],
    ["same revision, same content", state("甲", 2), state("甲", 2), "乙", false],
    ["same revision, band matches the editor and incoming does not", state("甲", 2), state("乙", 2), "甲", false],
    ["same revision, incoming matches the editor", state("甲", 2), state("乙", 2), "乙", true],
    ["same revision, neither matches the editor", state("甲", 2), state("乙", 2), "丙", true],
    ["an unknown revision", state("甲", 2), state("乙", null), "甲", true],
    ["CR LF counts as the same content", state("甲\n乙", 2), state("甲\r\n乙", 2), "丙", false],
  ])("%s", (_name, shown, incoming, editorText, accepted) => {
    expect(acceptsView(shown, incoming, editorText)).toBe(accepted);
  });
});

describe("status bar", () => {
  it("names every save state", () => {
    expect(SAVE_STATE_TEXT).toEqual({ idle: "", pending: "正在输入…", saving: "保存中…", saved: "已保存", error: "保存失败，内容还在，稍后会再试" });
  });

  it.each([
    [1234, null, "本章 1,234 字"],
    [0, 56789, "本章 0 字 · 今天写了 56,789 字"],
    [12, -40, "本章 12 字 · 今天写了 0 字"],
  ])("%d words, today %s", (words, today, text) => {
    expect(wordFigures(words, today)).toBe(text);
  });
});

describe("local patches", () => {
  const volumes: CatalogueVolume[] = [{ id: 1, title: "卷", chapters: [{ id: 5, volumeId: 1, title: "一", wordCount: 1, changeStatus: "new", arcId: null }] }];
  it("applies only the fields changed after the reload began", () => {
    const patches: LocalPatches = new Map();
    recordPatch(patches, 5, { wordCount: 10 }, 1);
    recordPatch(patches, 5, { changeStatus: "modified" }, 3);
    expect(applyPatches(volumes, patches, 2)[0].chapters[0]).toMatchObject({ wordCount: 1, changeStatus: "modified" });
    expect(applyPatches(volumes, patches, 0)[0].chapters[0]).toMatchObject({ wordCount: 10, changeStatus: "modified" });
    expect(applyPatches(volumes, patches, 3)[0].chapters[0]).toEqual(volumes[0].chapters[0]);
  });
});
