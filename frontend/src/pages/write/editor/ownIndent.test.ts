import { Editor } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { offsetToPos, textToDoc } from "./ChapterEditor";
import { OWN_INDENT, OwnIndent } from "./ownIndent";

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(text: string): Editor {
  editor = new Editor({ element: document.createElement("div"), extensions: [Document, Paragraph, Text, OwnIndent], content: textToDoc(text) });
  return editor;
}

/** Each paragraph's text, and whether it carries the class. */
const shown = (e: Editor) => [...e.view.dom.querySelectorAll("p")].map((p) => [p.textContent, p.classList.contains(OWN_INDENT)]);
/** What the class should be: set exactly on paragraphs that begin with a space. */
const expected = (e: Editor) => {
  const rows: [string, boolean][] = [];
  e.state.doc.forEach((p) => rows.push([p.textContent, /^[\u3000 \t]/.test(p.textContent)]));
  return rows;
};

const insert = (e: Editor, offset: number, text: string) => {
  const at = offsetToPos(e.state.doc, offset);
  e.view.dispatch(e.state.tr.insertText(text, at));
};
const remove = (e: Editor, from: number, to: number) => {
  e.view.dispatch(e.state.tr.delete(offsetToPos(e.state.doc, from), offsetToPos(e.state.doc, to)));
};
const split = (e: Editor, offset: number) => {
  const at = offsetToPos(e.state.doc, offset);
  e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, at)));
  e.commands.splitBlock();
};

describe("the author's own indent", () => {
  it("marks the paragraphs that open with full-width or plain spaces, and no others", () => {
    const e = open("　　他走了\n她来了\n  两个空格\n\n\t制表");
    expect(shown(e)).toEqual([
      ["　　他走了", true],
      ["她来了", false],
      ["  两个空格", true],
      ["", false],
      ["\t制表", true],
    ]);
  });

  // Offsets are in the text with LF between paragraphs.
  it.each<[string, string, (e: Editor) => void, [string, boolean][]]>([
    [
      "a typed indent",
      "甲\n乙",
      (e) => insert(e, 2, "　　"),
      [
        ["甲", false],
        ["　　乙", true],
      ],
    ],
    [
      "a deleted indent",
      "　　甲\n乙",
      (e) => remove(e, 0, 2),
      [
        ["甲", false],
        ["乙", false],
      ],
    ],
    [
      "a split before a space",
      "甲　乙",
      (e) => split(e, 1),
      [
        ["甲", false],
        ["　乙", true],
      ],
    ],
    ["a join into a plain paragraph", "甲\n　乙", (e) => remove(e, 1, 2), [["甲　乙", false]]],
    ["a join into an indented paragraph", "　甲\n乙", (e) => remove(e, 2, 3), [["　甲乙", true]]],
    // The edit sits on the boundary of the paragraph before it, which keeps its class.
    [
      "an edit at the start of the next paragraph",
      "　甲\n乙",
      (e) => insert(e, 3, "丙"),
      [
        ["　甲", true],
        ["丙乙", false],
      ],
    ],
    [
      "an edit at the end of the paragraph before",
      "甲\n　乙",
      (e) => insert(e, 1, "丙"),
      [
        ["甲丙", false],
        ["　乙", true],
      ],
    ],
  ])("follows %s", (_name, text, edit, want) => {
    const e = open(text);
    edit(e);
    expect(shown(e)).toEqual(want);
  });

  it("keeps each class where it was through letters typed after a paragraph's first character", () => {
    const e = open("　甲\n乙\n 丙\n丁");
    for (const [offset, letter] of [
      [1, "戊"],
      [2, "戊"],
      [6, "　"],
      [7, "己"],
      [11, " "],
    ] as const)
      insert(e, offset, letter);
    expect(shown(e)).toEqual([
      ["　戊戊甲", true],
      ["乙　己", false],
      [" 丙 ", true],
      ["丁", false],
    ]);
    // A letter before the first character still decides.
    insert(e, 5, " ");
    insert(e, 0, "庚");
    expect(shown(e)).toEqual(expected(e));
    expect(shown(e).map(([, own]) => own)).toEqual([false, true, true, false]);
  });

  it("stays what a fresh look at every paragraph would give through a run of random edits", () => {
    const e = open("　甲乙\n丙\n 丁\n");
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ["　", " ", "甲", "乙", "　　戊"];
    for (let step = 0; step < 300; step++) {
      const length = e.state.doc.textContent.length + e.state.doc.childCount - 1;
      const at = next(length + 1);
      const kind = next(3);
      if (kind === 0) insert(e, at, pieces[next(pieces.length)]);
      else if (kind === 1 && at < length) remove(e, at, Math.min(length, at + 1 + next(3)));
      else split(e, at);
      expect(shown(e), `after step ${step}`).toEqual(expected(e));
    }
  });
});
