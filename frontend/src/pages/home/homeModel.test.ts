import { beforeEach, describe, expect, it } from "vitest";
import type { HomeSummary } from "../../bridge/wireHome";
import { fingerprint } from "../write/editor/writingPosition";
import { chartGeometry, metaLine, personSummary, pinIcon, pinKindLabel, smoothPath, splitTitle } from "./figures";
import { caretPlace, chapterLabel, chooseView, lastChars, lineShown, splitLastWords, switchNotice, viewMemoryKey, writtenPosition } from "./homeModel";

const summary = (written: number, people = 0, clues = 0): HomeSummary => ({
  written,
  chapter: null,
  columns: [],
  people: Array.from({ length: people }, (_, i) => ({ id: i + 1, name: `人${i}`, mentioned: [], lastMention: 1 })),
  clues: Array.from({ length: clues }, () => ({ title: "信", kind: "clue" })),
  note: "",
});

describe("the view the page shows", () => {
  it.each([
    ["nothing written", summary(0, 5, 5), "wall", true, "blank"],
    ["auto below 16", summary(15, 5, 5), "auto", true, "last"],
    ["auto from 16 with people", summary(16, 2), "auto", true, "cast"],
    ["auto 30", summary(30, 3), "auto", true, "cast"],
    ["auto from 31 with a pin", summary(31, 0, 1), "auto", true, "wall"],
    ["20 chapters, appearance off", summary(20, 5), "auto", false, "last"],
    ["cast with one person", summary(20, 1), "cast", true, "last"],
    ["wall without a pin", summary(40), "wall", true, "last"],
    ["cast wanted early", summary(3, 2), "cast", true, "cast"],
  ] as const)("%s", (_name, s, setting, appearance, view) => {
    expect(chooseView(s, setting, appearance)).toBe(view);
  });
});

describe("the switch notice", () => {
  beforeEach(() => localStorage.clear());
  const path = "/b/河.dirad";

  it("announces a change to the chart once, and never under a fixed setting", () => {
    expect(switchNotice(path, 1, "auto", "last")).toBeNull();
    expect(switchNotice(path, 1, "auto", "cast")).toEqual({ from: "last", to: "cast" });
    expect(switchNotice(path, 1, "auto", "cast")).toBeNull();
    // Back and forth again: the chart was announced already.
    expect(switchNotice(path, 1, "auto", "last")).toBeNull();
    expect(switchNotice(path, 1, "auto", "cast")).toBeNull();
    expect(switchNotice(path, 1, "auto", "wall")).toEqual({ from: "cast", to: "wall" });
    expect(switchNotice(path, 2, "last", "cast")).toBeNull();
    expect(localStorage.getItem(viewMemoryKey(path, 2))).toBeNull();
  });

  it("says nothing after the blank page or over unreadable memory", () => {
    switchNotice(path, 1, "auto", "blank");
    expect(switchNotice(path, 1, "auto", "cast")).toBeNull();
    localStorage.setItem(viewMemoryKey(path, 3), "{not json");
    expect(switchNotice(path, 3, "auto", "wall")).toBeNull();
  });
});

describe("chapter labels", () => {
  it.each([
    [3, "第三章 风起", "章", "第 3 章 · 风起"],
    [3, "第3章", "章", "第 3 章"],
    [4, " 第 十二 章：夜航 ", "章", "第 4 章 · 夜航"],
    [5, "第５章—— 回声", "章", "第 5 章 · 回声"],
    [2, "第二集 雨", "章", "第 2 章 · 第二集 雨"],
    [2, "第二集 雨", "集", "第 2 集 · 雨"],
    [1, "", "集", "第 1 集"],
    [7, "序幕", "章", "第 7 章 · 序幕"],
  ] as const)("%i %s (%s)", (ordinal, title, unit, label) => {
    expect(chapterLabel(ordinal, title, unit)).toBe(label);
  });
});

describe("the caret and the line shown", () => {
  const text = "第一行\r\n他推开门，走了进去\n最后一行。";
  const normal = text.replace(/\r\n/g, "\n");

  it("uses a remembered place on the same text, else the end", () => {
    const at = normal.indexOf("走");
    const position = { chapterId: 9, offset: at, fingerprint: fingerprint(normal) };
    expect(caretPlace(position, 9, text)).toBe(at);
    expect(lineShown(text, at, "最后一行。")).toBe("他推开门，");
    expect(caretPlace({ ...position, fingerprint: "1:2" }, 9, text)).toBe(normal.length);
    expect(caretPlace(position, 8, text)).toBe(normal.length);
    expect(caretPlace({ ...position, offset: normal.length + 1 }, 9, text)).toBe(normal.length);
    expect(lineShown(text, normal.length, "最后一行。")).toBe("最后一行。");
  });

  it("takes a caret at the chapter's start, where the editor opens it, for no position", () => {
    expect(writtenPosition({ chapterId: 9, offset: 0, fingerprint: fingerprint(normal) })).toBeNull();
    const placed = { chapterId: 9, offset: 3, fingerprint: fingerprint(normal) };
    expect(writtenPosition(placed)).toBe(placed);
    expect(writtenPosition({ chapterId: 9 })).toEqual({ chapterId: 9 });
    expect(writtenPosition(null)).toBeNull();
  });

  it("quotes the last written line above a caret at a line's start", () => {
    const blankBetween = "他推开门。\n\n　\n最后一行。";
    expect(lineShown(blankBetween, blankBetween.indexOf("最"), "最后一行。")).toBe("他推开门。");
    expect(lineShown(text, normal.indexOf("他"), "最后一行。")).toBe("第一行");
    expect(lineShown("\n\n最后一行。", 1, "最后一行。")).toBe("最后一行。");
  });
});

describe("the last words", () => {
  const forty = "甲乙丙丁戊己庚辛壬癸".repeat(4);
  it.each([
    ["two clauses", "风停了，雨还在下。", { start: "风停了，", middle: "雨还", ending: "在下", mark: "。" }],
    ["forty characters without pauses", forty, { start: "…" + forty.slice(10, 30), middle: forty.slice(30, 38), ending: forty.slice(38), mark: "" }],
    ["the last sentence only", "他走了。她没回头！", { start: "", middle: "她没", ending: "回头", mark: "！" }],
    ["closing quote in the mark", "他说：“再等等。”", { start: "他说：", middle: "“再", ending: "等等", mark: "。”" }],
    [
      "a long middle is cut to 12",
      "一，二三四五六七八九十甲乙丙子丑丁戊。",
      { start: "一，二三", middle: "四五六七八九十甲乙丙子丑", ending: "丁戊", mark: "。" },
    ],
  ])("%s", (_name, line, parts) => {
    const split = splitLastWords(line)!;
    expect(split).toEqual(parts);
  });

  it("cannot split marks alone and sizes the ending by its characters", () => {
    expect(splitLastWords("。。")).toBeNull();
    expect(splitLastWords("")).toBeNull();
    expect(lastChars(null)).toBe(4);
    expect(lastChars({ start: "", middle: "", ending: "在下", mark: "。" })).toBeCloseTo(2.42);
    expect(lastChars({ start: "", middle: "", ending: "在下", mark: "！！！！" })).toBe(3.5);
  });
});

describe("the book header", () => {
  it.each([
    ["长河——上部", "长河", "——上部"],
    ["：开头", "：开头", ""],
    ["雪国 · 卷三：归途", "雪国", "· 卷三：归途"],
    ["雪国 · 上卷: 归途", "雪国", "· 上卷: 归途"],
    ["山海：", "山海：", ""],
    ["无题", "无题", ""],
  ])("%s", (title, name, subtitle) => {
    expect(splitTitle(title)).toEqual({ name, subtitle });
  });

  it.each([
    [{ view: "last", unit: "章", written: 12345, words: 1234567, pins: 0 }, "小说 · 已写 12,345 章 · 1,234,567 字"],
    [{ view: "cast", unit: "章", written: 20, pins: 0 }, "小说 · 20 章"],
    [{ view: "wall", unit: "集", written: 40, words: 9, pins: 3 }, "剧本稿 · 40 集 · 3 条线索 · 9 字"],
  ] as const)("meta line %#", (facts, line) => {
    expect(metaLine(facts)).toBe(line);
  });
});

describe("the people line chart", () => {
  const person = (id: number, mentioned: number[], lastMention: number) => ({ id, name: `人${id}`, mentioned, lastMention });

  it("spreads columns over 16–640 and zigzags each person's points", () => {
    const g = chartGeometry([3, 5, 9], [person(1, [3, 5, 9], 9), person(2, [], 2)], 9, "章");
    expect(g.columns.map((c) => c.x)).toEqual([16, 328, 640]);
    expect(g.guideX).toBe(640);
    const [a, b] = g.rows;
    expect(a.y).toBe(54);
    expect(b.y).toBe(54 + 441 / 2);
    expect(a.points).toEqual([
      { x: 16, y: 64 },
      { x: 328, y: 42 },
      { x: 640, y: 64 },
    ]);
    expect(a.path).toBe("M 16 64 C 172 64, 172 42, 328 42 C 484 42, 484 64, 640 64");
    expect(a.lastLabel).toBeNull();
    expect(b.points).toEqual([]);
    expect(b.path).toBeNull();
    expect(b.lastLabel).toBe("第2章提及");
    expect(a.colour).toBe("var(--arc-1)");
  });

  it("puts a single column at 16 and leaves out the guide when the chapter is not a column", () => {
    const g = chartGeometry([4], [person(1, [4], 4)], 7, "集");
    expect(g.columns).toEqual([{ ordinal: 4, x: 16, current: false }]);
    expect(g.guideX).toBeNull();
    expect(g.rows[0].path).toBeNull();
    expect(g.rows[0].lastLabel).toBe("第4集提及");
    expect(smoothPath([{ x: 1, y: 2 }])).toBeNull();
  });

  it("tells screen readers each row", () => {
    expect(personSummary(person(1, [3, 5], 5), 12, "章")).toBe("人1，最近在第 5 章被提及。近 12 章提及位置：3、5");
    expect(personSummary(person(2, [], 2), 12, "章")).toBe("人2，最近在第 2 章被提及。");
  });
});

describe("wall pins", () => {
  it.each([
    ["clue", "还没揭示", "clue"],
    ["person", "人物", "person"],
    ["faction", "势力", "faction"],
    ["other", "设定", "other"],
    ["custom:门派", "设定", "tag"],
    ["spell", "设定", null],
  ])("%s", (kind, label, icon) => {
    expect(pinKindLabel(kind)).toBe(label);
    expect(pinIcon(kind)).toBe(icon);
  });
});
