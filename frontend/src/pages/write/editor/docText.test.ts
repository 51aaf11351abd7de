import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { EditorState } from "@tiptap/pm/state";
import { describe, expect, it } from "vitest";
import { offsetToPos, textToDoc } from "./ChapterEditor";
import { DocText, docToText, textAfter } from "./docText";

const schema = getSchema([Document, Paragraph, Text]);
const docOf = (text: string) => Node.fromJSON(schema, textToDoc(text));

/** The document after replacing the text offsets `from`–`to` of `doc` with `typed`, paragraphs split at LF. */
function edited(doc: Node, from: number, to: number, typed: string): Node {
  const typedDoc = docOf(typed);
  const tr = EditorState.create({ schema, doc }).tr;
  return tr.replace(offsetToPos(doc, from), offsetToPos(doc, to), typedDoc.slice(1, typedDoc.content.size - 1)).doc;
}

describe("the text of an edited document", () => {
  const text = "江上起了雾。\n\n船到了渡口😀。\n天亮了。";
  it.each([
    ["a letter typed at the end", 23, 23, "啊"],
    ["a letter typed at the start", 0, 0, "啊"],
    ["a paragraph split", 3, 3, "\n"],
    ["a split at the end", 23, 23, "\n"],
    ["two paragraphs joined", 6, 7, ""],
    ["an empty paragraph removed", 7, 8, ""],
    ["a stretch over three paragraphs replaced", 2, 12, "风\n雨"],
    ["everything deleted", 0, 23, ""],
    ["everything replaced by lines", 0, 23, "\n甲\n\n乙\n"],
    ["a surrogate pair deleted", 13, 15, ""],
  ])("%s", (_name, from, to, typed) => {
    const before = docOf(text);
    const after = edited(before, from, to, typed);
    expect(textAfter(before, text, after)).toBe(text.slice(0, from) + typed + text.slice(to));
    expect(textAfter(before, text, after)).toBe(docToText(after));
  });

  it("follows a run of edits, and a document made afresh, as the whole text read again", () => {
    const cache = new DocText();
    let doc = docOf("甲\n乙\n丙");
    expect(cache.of(doc)).toBe("甲\n乙\n丙");
    const edits: [number, number, string][] = [
      [5, 5, "丁"],
      [1, 2, ""],
      [0, 0, "\n\n"],
      [2, 4, "戊\n己"],
      [3, 3, ""],
    ];
    for (const [from, to, typed] of edits) {
      doc = edited(doc, Math.min(from, docToText(doc).length), Math.min(to, docToText(doc).length), typed);
      expect(cache.of(doc)).toBe(docToText(doc));
    }
    // The same document again, and one sharing no paragraph with it.
    expect(cache.of(doc)).toBe(docToText(doc));
    doc = docOf("另起\n一章");
    expect(cache.of(doc)).toBe("另起\n一章");
  });
});

describe("the text kept across keystrokes", () => {
  /** `doc` without its paragraph `index`, every other paragraph kept as the same node. */
  const withoutParagraph = (doc: Node, index: number): Node => {
    let at = 0;
    for (let i = 0; i < index; i++) at += doc.child(i).nodeSize;
    return EditorState.create({ schema, doc }).tr.delete(at, at + doc.child(index).nodeSize).doc;
  };

  it("types on in one paragraph, then in others, as the whole text read again", () => {
    const cache = new DocText();
    let doc = docOf("甲\n乙乙\n丙\n丁");
    cache.of(doc);
    const steps: [string, (d: Node) => Node][] = [
      ...[1, 2, 3].map((i): [string, (d: Node) => Node] => [`a key in the second paragraph (${i})`, (d) => edited(d, 4 + i, 4 + i, "子")]),
      ["a key at the very end", (d) => edited(d, docToText(d).length, docToText(d).length, "尾")],
      ["another key there", (d) => edited(d, docToText(d).length, docToText(d).length, "尾")],
      ["a key at the very start", (d) => edited(d, 0, 0, "首")],
      ["another key there", (d) => edited(d, 1, 1, "首")],
      ["back in the second paragraph", (d) => edited(d, 4, 4, "回")],
      ["the second paragraph split", (d) => edited(d, 5, 5, "\n")],
      ["a key in the new paragraph", (d) => edited(d, 6, 6, "新")],
      ["the third paragraph removed whole", (d) => withoutParagraph(d, 2)],
      ["a key after it", (d) => edited(d, 5, 5, "后")],
      ["the first paragraph removed whole", (d) => withoutParagraph(d, 0)],
      ["a key in the last paragraph", (d) => edited(d, docToText(d).length - 1, docToText(d).length - 1, "末")],
      ["the last paragraph removed whole", (d) => withoutParagraph(d, d.childCount - 1)],
      ["two paragraphs joined", (d) => edited(d, 2, 3, "")],
    ];
    for (const [name, step] of steps) {
      doc = step(doc);
      expect(cache.of(doc), name).toBe(docToText(doc));
    }
  });
});
