import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { EditorState, Plugin, TextSelection } from "@tiptap/pm/state";
import { Decoration, DecorationSet, EditorView } from "@tiptap/pm/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { textToDoc } from "./ChapterEditor";
import { typedAt } from "./typedText";

const schema = getSchema([Document, Paragraph, Text]);

// "雾从灯塔上来": "灯塔" (positions 3..5) underlined, so the paragraph holds "雾从", <span>灯塔</span>, "上来".
function viewOf(): EditorView {
  const doc = Node.fromJSON(schema, textToDoc("雾从灯塔上来"));
  const underline = new Plugin({ props: { decorations: (s) => DecorationSet.create(s.doc, [Decoration.inline(3, 5, { class: "card-mark" })]) } });
  const host = document.createElement("div");
  document.body.append(host);
  return new EditorView(host, { state: EditorState.create({ doc, plugins: [underline] }) });
}

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view?.dom.parentElement?.remove();
  view = null;
});

type Change = { node: number; offset: number; put: string; caret?: number; said?: string };

/** Writes `put` into the paragraph's `node`-th text node at `offset` as the browser would, and answers typedAt's reading of it. */
function typed({ node, offset, put, caret = offset + put.length, said = put }: Change): number | null {
  view = viewOf();
  const texts: globalThis.Text[] = [];
  const walk = document.createTreeWalker(view.dom, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) texts.push(n as globalThis.Text);
  const target = texts[node];
  const seen = new MutationObserver(() => {});
  seen.observe(view.dom, { characterData: true, characterDataOldValue: true, childList: true, subtree: true });
  target.insertData(offset, put);
  document.getSelection()!.collapse(target, caret);
  const records = seen.takeRecords();
  seen.disconnect();
  return typedAt(view, records, said);
}

describe("where a typed letter went", () => {
  it.each<[string, Change, number | null]>([
    ["inside plain text", { node: 0, offset: 1, put: "x" }, 2],
    ["at the end of plain text before an underline", { node: 0, offset: 2, put: "x" }, 3],
    ["at the start of plain text after an underline", { node: 2, offset: 0, put: "x" }, 5],
    ["inside an underlined name", { node: 1, offset: 1, put: "x" }, 4],
    ["two letters at once", { node: 2, offset: 1, put: "xy" }, 6],
    // The underline does not grow over it, so the view would show it in the next node as well.
    ["at the end of an underlined name", { node: 1, offset: 2, put: "x" }, null],
    ["at the start of an underlined name", { node: 1, offset: 0, put: "x" }, null],
    ["with the caret elsewhere", { node: 0, offset: 1, put: "x", caret: 0 }, null],
    ["other than what the event said", { node: 0, offset: 1, put: "xx", said: "x" }, null],
  ])("%s", (_what, change, at) => {
    expect(typed(change)).toBe(at);
  });

  it("takes no change of the paragraph's nodes", () => {
    view = viewOf();
    const seen = new MutationObserver(() => {});
    seen.observe(view.dom, { characterData: true, characterDataOldValue: true, childList: true, subtree: true });
    view.dom.firstChild!.appendChild(document.createTextNode("x"));
    expect(typedAt(view, seen.takeRecords(), "x")).toBeNull();
    seen.disconnect();
  });

  it("reads a letter typed at the caret of a long chapter from the caret's paragraph alone", () => {
    const doc = Node.fromJSON(schema, textToDoc(Array.from({ length: 300 }, (_, i) => `第${i}段，雾从海上来。`).join("\n")));
    const host = document.createElement("div");
    document.body.append(host);
    view = new EditorView(host, { state: EditorState.create({ doc }) });
    const last = view.dom.lastChild!.firstChild as globalThis.Text;
    const end = doc.content.size - 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    const seen = new MutationObserver(() => {});
    seen.observe(view.dom, { characterData: true, characterDataOldValue: true, childList: true, subtree: true });
    last.insertData(last.length, "x");
    document.getSelection()!.collapse(last, last.length);
    const walk = vi.spyOn(view.state.doc, "textBetween");
    expect(typedAt(view, seen.takeRecords(), "x")).toBe(end);
    expect(walk).not.toHaveBeenCalled();
    seen.disconnect();
  });
});
