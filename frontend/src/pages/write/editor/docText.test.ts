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
