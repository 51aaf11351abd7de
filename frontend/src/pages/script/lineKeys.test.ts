import { describe, expect, it } from "vitest";
import { applyLineKey, editorKeyOf, editorKeys, insertLines, newScene, type LineKey } from "./lineKeys";
import { letterOf, type Row } from "./scriptLines";

const row = (text: string, line: Row["line"] = "a"): Row => ({ text, line });
const keyOf = (init: KeyboardEventInit) => editorKeyOf(new KeyboardEvent("keydown", init), editorKeys({}));

describe("the editor's keys", () => {
  it.each([
    [{ key: "1", code: "Digit1", ctrlKey: true }, "scriptHeading"],
    [{ key: "4", code: "Digit4", ctrlKey: true }, "scriptOs"],
    // Only the first free default is bound.
    [{ key: "F4", ctrlKey: true, shiftKey: true }, null],
    [{ key: "5", code: "Digit5", ctrlKey: true }, "scriptOv"],
    [{ key: "9", code: "Digit9", ctrlKey: true }, "scriptPlain"],
    [{ key: "Enter", ctrlKey: true }, "scriptNewScene"],
    [{ key: "z", ctrlKey: true }, "undo"],
    [{ key: "y", ctrlKey: true }, "redo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "Enter" }, null],
    [{ key: "1", code: "Digit1", ctrlKey: true, isComposing: true }, null],
    [{ key: "Process", keyCode: 229, ctrlKey: true }, null],
  ])("%o is %s", (init, expected) => {
    expect(keyOf(init)).toBe(expected);
  });

  it("follows the author's bindings; the spare redo is gone once redo is set", () => {
    const keys = editorKeys({ scriptTransition: "Alt+T", redo: "Ctrl+Alt+Y" });
    expect(editorKeyOf(new KeyboardEvent("keydown", { key: "t", altKey: true }), keys)).toBe("scriptTransition");
    expect(editorKeyOf(new KeyboardEvent("keydown", { key: "6", code: "Digit6", ctrlKey: true }), keys)).toBeNull();
    expect(editorKeyOf(new KeyboardEvent("keydown", { key: "Z", ctrlKey: true, shiftKey: true }), keys)).toBeNull();
  });
});

describe("a line key on the caret's line", () => {
  it.each<[string, Row, LineKey, string, string, number]>([
    ["action to heading", row("客栈 夜"), "scriptHeading", "h", "客栈 夜", 2],
    ["heading to action", row("客栈", { k: "h", sid: "scene-1", cs: [] }), "scriptAction", "a", "客栈", 2],
    ["action to speech", row("林照：走"), "scriptDialogue", "s", "林照：走", 2],
    ["speech to VO", row("林照：走", "s"), "scriptOs", "s", "林照（VO）：走", 6],
    ["OS to VO inside a parenthetical", row("林照（冷笑OS）：走", "s"), "scriptOs", "s", "林照（冷笑VO）：走", 2],
    ["VO to OS", row("林照（VO）：走", "s"), "scriptOv", "s", "林照（OS）：走", 2],
    ["VO back to plain speech", row("林照（VO）：走", "s"), "scriptDialogue", "s", "林照：走", 2],
    ["a nameless line to VO, the name to come first", row("走吧"), "scriptOs", "s", "（VO）：走吧", 0],
    ["action to transition", row("切至"), "scriptTransition", "t", "切至", 2],
    ["action to flashback", row("旧宅"), "scriptFlashback", "f", "[闪回]：旧宅", 7],
    ["flashback to flashout", row("[闪回]：旧宅", "f"), "scriptFlashout", "f", "[闪出]：旧宅", 2],
    ["a lenticular marker to flashback", row("【切回】旧宅", "f"), "scriptFlashback", "f", "[闪回]：旧宅", 2],
    ["flashback to plain, the marker dropped", row("[闪回]：旧宅", "f"), "scriptPlain", "n", "旧宅", 0],
  ])("%s", (_, before, key, letter, text, caret) => {
    const { rows, focus } = applyLineKey([row("前"), before], 1, 2, key);
    expect([letterOf(rows[1].line), rows[1].text, focus]).toEqual([letter, text, { row: 1, caret }]);
    expect(rows[0]).toEqual(row("前"));
  });

  it("a new heading gets a scene of its own; a line already of the kind is left as it is", () => {
    const made = applyLineKey([row("客栈")], 0, 0, "scriptHeading").rows[0].line;
    expect(made).toMatchObject({ k: "h", m: 1, cs: [] });
    expect(String((made as { sid: string }).sid)).toMatch(/^edit-/);
    const rows = [row("林照（VO）：走", "s")];
    expect(applyLineKey(rows, 0, 1, "scriptOs").rows).toBe(rows);
  });

  it("a speech line keeps its speaker's card through a voice change", () => {
    const { rows } = applyLineKey([row("林照：走", { k: "s", e: 7 })], 0, 0, "scriptOv");
    expect(rows[0]).toEqual({ text: "林照（OS）：走", line: { k: "s", e: 7 } });
  });
});

describe("a new scene", () => {
  it("breaks the line at the caret and heads the scene with the rest", () => {
    const { rows, focus } = newScene([row("林照推门进来", { k: "a", src: [1, 4] })], 0, 2);
    expect(rows.map((r) => [r.text, letterOf(r.line)])).toEqual([
      ["林照", "a"],
      ["推门进来", "h"],
    ]);
    expect(rows[0].line).toEqual({ k: "a", src: [1, 4] });
    expect(focus).toEqual({ row: 1, caret: 0 });
  });

  it("turns an empty line into the heading", () => {
    const { rows, focus } = newScene([row("雪落"), row("")], 1, 0);
    expect(rows.map((r) => letterOf(r.line))).toEqual(["a", "h"]);
    expect(focus).toEqual({ row: 1, caret: 0 });
  });
});

describe("inserting text", () => {
  const start = [row("客栈 夜", { k: "h", sid: "scene-1", cs: [] }), row("林照推门"), row("店小二：客官", "s")];

  it("in an action line joins its first line before the caret and its last after the selection's end", () => {
    const { rows, focus } = insertLines(start, { row: 1, start: 0, end: 2 }, "甲\n\n乙");
    expect(rows.map((r) => [r.text, letterOf(r.line)])).toEqual([
      ["客栈 夜", "h"],
      ["林照甲", "a"],
      ["", "a"],
      ["乙推门", "a"],
      ["店小二：客官", "s"],
    ]);
    expect(focus).toEqual({ row: 3, caret: 1 });
  });

  it("one line stays in the action line", () => {
    const { rows, focus } = insertLines(start, { row: 1, start: 4, end: 4 }, "风");
    expect(rows[1].text).toBe("林照推门风");
    expect(focus).toEqual({ row: 1, caret: 5 });
  });

  it.each([
    ["a heading", 0],
    ["a speech line", 2],
  ])("in %s goes after it as action lines", (_, at) => {
    const { rows, focus } = insertLines(start, { row: at, start: 1, end: 1 }, "风起\n雨落");
    expect(rows.slice(at, at + 3).map((r) => [r.text, r.line])).toEqual([
      [start[at].text, start[at].line],
      ["风起", "a"],
      ["雨落", "a"],
    ]);
    expect(focus).toEqual({ row: at + 2, caret: 2 });
  });

  it("refuses a place that is gone", () => {
    expect(() => insertLines(start, { row: 5, start: 0, end: 0 }, "风")).toThrow("当前光标位置无法插入灵感。");
  });
});
