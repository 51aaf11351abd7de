import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { docToText, offsetToPos, posToOffset, textToDoc } from "./ChapterEditor";

const schema = getSchema([Document, Paragraph, Text]);
const doc = (text: string) => Node.fromJSON(schema, textToDoc(text));

describe("editor document and text offsets", () => {
  it.each([
    ["甲乙\n\n丙😀", "甲乙\n\n丙😀"],
    ["a\r\nb\rc", "a\nb\nc"],
    ["", ""],
    ["\n", "\n"],
  ])("%j round-trips as %j", (text, back) => {
    expect(docToText(doc(text))).toBe(back);
  });

  // "甲乙\n\n丙😀": paragraph 1 holds positions 1..3, the empty one 5, the last 7..10.
  it.each([
    [0, 1],
    [2, 3],
    [3, 5],
    [4, 7],
    [5, 8],
    [7, 10],
    [99, 10],
  ])("offset %d is position %d and back", (offset, pos) => {
    const d = doc("甲乙\n\n丙😀");
    expect(offsetToPos(d, offset)).toBe(pos);
    expect(posToOffset(d, pos)).toBe(Math.min(offset, 7));
  });

  it.each(["甲乙\n\n丙😀", "", "\n\n", "　一\n二三四\n"])(
    "in %j, every position's offset is where its paragraph starts in the text plus how far into it",
    (text) => {
      const d = doc(text);
      const starts: { at: number; offset: number; length: number }[] = [];
      let offset = 0;
      d.forEach((paragraph, at) => {
        starts.push({ at, offset, length: paragraph.textContent.length });
        offset += paragraph.textContent.length + 1;
      });
      for (let pos = -1; pos <= d.content.size + 1; pos++) {
        const inside = starts.find((p) => pos < p.at + p.length + 2);
        const expected = inside ? inside.offset + Math.min(Math.max(pos - inside.at - 1, 0), inside.length) : text.length;
        expect(posToOffset(d, pos)).toBe(expected);
      }
    },
  );
});
