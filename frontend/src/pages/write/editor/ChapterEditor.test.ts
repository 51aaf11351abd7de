import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import type { EditorView } from "@tiptap/pm/view";
import { caretInView, clippingBoxes, docToText, offsetToPos, posToOffset, textToDoc } from "./ChapterEditor";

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

describe("whether the caret needs scrolling to", () => {
  // The editor's scroll box stands at 100..700 of a 900 px window, 500 px wide from 200.
  const box = (top: number, height: number) =>
    ({ getBoundingClientRect: () => ({ top, left: 200 }), clientTop: 0, clientLeft: 0, clientHeight: height, clientWidth: 500 }) as unknown as HTMLElement;
  const editorBox = box(100, 600);
  const viewAt = (caret: { top: number; bottom: number; left?: number; right?: number } | null) =>
    ({
      state: { selection: { head: 5 } },
      dom: { ownerDocument: { defaultView: { innerHeight: 900, innerWidth: 1400 } } },
      coordsAtPos: () => {
        if (!caret) throw new RangeError("no position");
        return { left: 300, right: 301, ...caret };
      },
    }) as unknown as EditorView;

  it.each([
    ["inside the box", { top: 300, bottom: 320 }, [editorBox], true],
    ["below the box", { top: 690, bottom: 710 }, [editorBox], false],
    ["above the box", { top: 90, bottom: 110 }, [editorBox], false],
    ["right of the box", { top: 300, bottom: 320, left: 710, right: 711 }, [editorBox], false],
    ["inside its box, below the window's edge", { top: 890, bottom: 910 }, [box(100, 1000)], false],
    ["inside its box, outside an outer box that scrolls it", { top: 600, bottom: 620 }, [editorBox, box(0, 500)], false],
    ["inside its box and the outer one", { top: 300, bottom: 320 }, [editorBox, box(0, 500)], true],
    ["in a box with no layout", { top: 0, bottom: 0 }, [box(0, 0)], false],
    ["without a place on screen", null, [editorBox], false],
    ["with no box known", { top: 300, bottom: 320 }, [], false],
  ])("%s", (_what, caret, boxes, inView) => {
    expect(caretInView(viewAt(caret), boxes)).toBe(inView);
  });

  it("finds the boxes that clip the editor, innermost first", () => {
    const outer = document.createElement("div");
    outer.style.overflow = "auto";
    const plain = document.createElement("div");
    const editorHost = document.createElement("div");
    editorHost.style.overflowY = "auto";
    outer.append(plain);
    plain.append(editorHost);
    document.body.append(outer);
    expect(clippingBoxes(editorHost)).toEqual([editorHost, outer]);
    outer.remove();
  });
});
