import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { describe, expect, it, vi } from "vitest";
import { docToText, offsetToPos, textToDoc } from "./ChapterEditor";
import { countsAfter, countsOf, type TextCounts } from "./textCounts";

const schema = getSchema([Document, Paragraph, Text]);
const stateOf = (text: string) => EditorState.create({ schema, doc: Node.fromJSON(schema, textToDoc(text)) });

/** A transaction that replaces the text offsets `from`–`to` with `typed`, paragraphs split at LF. */
function replace(state: EditorState, from: number, to: number, typed: string): Transaction {
  const tr = state.tr;
  const a = offsetToPos(state.doc, from);
  const b = offsetToPos(state.doc, to);
  const lines = typed.split("\n");
  tr.setSelection(TextSelection.create(state.doc, a, b));
  if (lines.length === 1) {
    if (typed) tr.insertText(typed, a, b);
    else tr.delete(a, b);
    return tr;
  }
  tr.delete(a, b);
  let at = a;
  lines.forEach((line, i) => {
    if (i > 0) {
      tr.split(at);
      at += 2;
    }
    if (line) {
      tr.insertText(line, at);
      at += line.length;
    }
  });
  return tr;
}

describe("counts kept edit by edit", () => {
  it("count words and letters as the whole system does", () => {
    // Full-width space, tab and LF are white space; punctuation is a word but no letter; 𠀀 and 😀 are one each.
    expect(countsOf("雾　从\t海上来，\n𠀀😀7")).toEqual({ words: 9, letters: 7 });
  });

  it.each([
    ["typing after a pair", "甲😀", 3, 3, "乙"],
    ["deleting a whole pair", "甲😀乙", 1, 3, ""],
    ["replacing one half of a pair", "甲😀乙", 2, 3, "\uDE01"],
    ["cutting into a pair from the left", "甲𠀀乙", 0, 2, ""],
    ["joining two paragraphs", "雾起\n灯亮", 2, 3, ""],
    ["splitting a paragraph", "雾起灯亮", 2, 2, "，\n"],
    ["pasting paragraphs over a selection", "甲乙丙\n丁", 1, 5, "天 亮\n\n𠀀了"],
  ])("match a full count after %s", (_name, text, from, to, typed) => {
    const state = stateOf(text);
    const tr = replace(state, from, to, typed);
    const after = countsAfter(countsOf(text), tr);
    const full = countsOf(docToText(tr.doc));
    expect({ words: after.words, letters: after.letters }).toEqual(full);
  });

  it("stay equal to a full count over a long run of random edits", () => {
    const pieces = ["雾", "a", "7", "，", "。", " ", "　", "😀", "𠀀", "\n"];
    let seed = 11;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed >>> 16) % n;
    };
    let state = stateOf("江上起了雾。\n灯塔亮了。");
    let counts: TextCounts = countsOf(docToText(state.doc));
    for (let round = 0; round < 400; round++) {
      const text = docToText(state.doc);
      const from = next(text.length + 1);
      const to = Math.min(text.length, from + next(5));
      const typed = Array.from({ length: next(4) }, () => pieces[next(pieces.length)]).join("");
      const tr = replace(state, from, to, typed);
      const after = countsAfter(counts, tr);
      counts = { words: after.words, letters: after.letters };
      state = state.apply(tr);
      expect(counts, `round ${round}`).toEqual(countsOf(docToText(state.doc)));
    }
  });

  it.each([
    ["punctuation typed", "江上起了雾", 5, 5, "。", false],
    ["a space deleted", "江上 起了雾", 2, 3, "", false],
    ["a paragraph split", "江上起了雾", 2, 2, "\n", false],
    ["a letter typed", "江上起了雾", 5, 5, "吧", true],
    ["a digit deleted", "第7章", 1, 2, "", true],
  ])("tell whether %s touched a letter", (_name, text, from, to, typed, touched) => {
    const state = stateOf(text);
    expect(countsAfter(countsOf(text), replace(state, from, to, typed)).lettersTouched).toBe(touched);
  });

  it("read a key typed in a long chapter from its paragraph alone, not through the chapter", () => {
    const text = Array.from({ length: 300 }, (_, i) => `第${i}段，雾从海上来。`).join("\n");
    const state = stateOf(text);
    const end = text.length;
    for (const [from, to, typed] of [
      [end, end, "吧"],
      [end - 3, end - 1, "😀"],
      [end - 5, end - 5, "灯"],
    ] as const) {
      const tr = replace(state, from, to, typed);
      const walks = [vi.spyOn(state.doc, "textBetween"), vi.spyOn(tr.doc, "textBetween")];
      const after = countsAfter(countsOf(text), tr);
      expect({ words: after.words, letters: after.letters }).toEqual(countsOf(docToText(tr.doc)));
      for (const walk of walks) {
        expect(walk).not.toHaveBeenCalled();
        walk.mockRestore();
      }
    }
  });
});
