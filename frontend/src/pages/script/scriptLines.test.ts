import { describe, expect, it } from "vitest";
import { locateRow, nextRow, readRows, repairCast, rowsToSave, scenesOf, speakerOf, tidyCast, withKind, type Row } from "./scriptLines";

const heading = (sid: string, text: string): Row => ({ text, line: { k: "h", sid, cs: [] } });

describe("reading and writing the lines", () => {
  it.each([
    { name: "one record per line", content: "甲\n乙", lines: [{ k: "h", sid: "s1" }, "s"], letters: ["h", "s"] },
    { name: "missing records are action", content: "甲\n乙\n丙", lines: ["n"], letters: ["n", "a", "a"] },
    { name: "no records at all", content: "甲", lines: undefined, letters: ["a"] },
    { name: "an unreadable record is action", content: "甲\n乙", lines: ["x", { k: "?" }], letters: ["a", "a"] },
  ])("$name", ({ content, lines, letters }) => {
    const rows = readRows(content, lines);
    expect(rows.map((r) => (typeof r.line === "string" ? r.line : r.line.k))).toEqual(letters);
    expect(rowsToSave(rows).content).toBe(content);
  });

  it("writes one line per row, breaks inside a line made blanks, and an empty episode as one action line", () => {
    const rows: Row[] = [heading("s1", "客栈 夜"), { text: "他推门\r\n进来", line: { k: "a", src: [0, 4] } }, { text: "林：走", line: "s" }];
    expect(rowsToSave(rows)).toEqual({ content: "客栈 夜\n他推门 进来\n林：走", scriptLines: [{ k: "h", sid: "s1", cs: [] }, { k: "a", src: [0, 4] }, "s"] });
    expect(rowsToSave([])).toEqual({ content: "", scriptLines: ["a"] });
  });
});

describe("kinds by shortcut", () => {
  it("a line made a heading opens an edited scene of its own; a heading made action drops the scene", () => {
    const made = withKind({ text: "山门 日", line: "a" }, "h");
    expect(made.line).toMatchObject({ k: "h", m: 1, cs: [] });
    expect((made.line as { sid: string }).sid).toMatch(/^edit-/);
    expect(withKind(made, "a")).toEqual({ text: "山门 日", line: "a" });
  });

  it("keeps the card and source of a body line, and the row itself when the kind is the same", () => {
    const row: Row = { text: "林：走", line: { k: "a", e: 4, src: [1, 3] } };
    expect(withKind(row, "s").line).toEqual({ k: "s", e: 4, src: [1, 3] });
    expect(withKind(row, "a")).toBe(row);
  });

  it.each([
    ["h", "a"],
    ["s", "s"],
    ["t", "t"],
  ])("after a %s line comes a %s line", (letter, expected) => {
    expect(nextRow({ text: "", line: letter as Row["line"] }).line).toBe(expected);
  });
});

describe("scenes and reminders", () => {
  const rows: Row[] = [
    { text: "开场白", line: "n" },
    heading("scene-1", "客栈"),
    { text: "一", line: "a" },
    { text: "二", line: "a" },
    { text: "场二", line: { k: "h" } },
    { text: "三", line: "a" },
  ];

  it("lines before the first heading are the scene unheaded; a heading without id is named by its line", () => {
    expect(scenesOf(rows).map((s) => [s.id, s.first, s.end])).toEqual([
      ["unheaded", 0, 1],
      ["scene-1", 2, 4],
      ["line-5", 5, 6],
    ]);
  });

  it.each([
    { sceneId: "scene-1", block: 1, row: 3 },
    { sceneId: "scene-1", block: null, row: 1 },
    { sceneId: "unheaded", block: 0, row: 0 },
    { sceneId: "scene-1", block: 2, row: null },
    { sceneId: "scene-9", block: 0, row: null },
  ])("$sceneId line $block is row $row", ({ sceneId, block, row }) => {
    expect(locateRow(rows, sceneId, block)).toBe(row);
  });
});

describe("repairing a scene's cast", () => {
  it.each([
    { cast: ["林照", " ", "林照", 4, 4, " 陆衡 "], tidy: ["林照", 4, "陆衡"] },
    { cast: [], tidy: [] },
  ])("tidies $cast", ({ cast, tidy }) => {
    expect(tidyCast(cast)).toEqual(tidy);
  });

  it.each([
    ["林照：走", "林照"],
    [" 陆衡 : 好", "陆衡"],
    ["没有冒号", ""],
  ])("the speaker of %s is %s", (text, speaker) => {
    expect(speakerOf(text)).toBe(speaker);
  });

  it("lists the scene's speakers once, not those of another scene nor a card already listed", () => {
    const rows: Row[] = [
      { text: "客栈", line: { k: "h", sid: "s1", cs: ["林照", ""] } },
      { text: "陆衡：坐", line: "s" },
      { text: "掌柜：好", line: { k: "s", e: 9 } },
      { text: "林照：嗯", line: "s" },
      { text: "山门", line: { k: "h", sid: "s2", cs: [] } },
      { text: "店小二：来了", line: "s" },
    ];
    const cast9 = rows.map((r, i) => (i === 0 ? { ...r, line: { k: "h" as const, sid: "s1", cs: ["林照", 9] } } : r));
    expect(repairCast(rows, "s1", true)?.[0].line).toEqual({ k: "h", sid: "s1", cs: ["林照", "陆衡", "掌柜"], m: 1 });
    expect(repairCast(cast9, "s1", true)?.[0].line).toMatchObject({ cs: ["林照", 9, "陆衡"] });
    expect(repairCast(rows, "s1", false)?.[0].line).toMatchObject({ cs: ["林照"] });
    expect(repairCast(rows, "unheaded", true)).toBeNull();
  });
});
