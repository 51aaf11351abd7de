import { getSchema } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { Node } from "@tiptap/pm/model";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { afterEach, describe, expect, it } from "vitest";
import { CaretRoom, typedAtCaret } from "./caretRoom";
import { textToDoc } from "./ChapterEditor";

const schema = getSchema([Document, Paragraph, Text]);

/** "江上起雾\n船到渡口" with the caret at `head` (the first paragraph holds 1..5). */
const stateAt = (head: number, anchor = head, plugins: EditorState["plugins"] = []) => {
  const doc = Node.fromJSON(schema, textToDoc("江上起雾\n船到渡口"));
  return EditorState.create({ doc, selection: TextSelection.create(doc, anchor, head), plugins });
};

const typed = (state: EditorState, text: string): Transaction => {
  const tr = state.tr.insertText(text, state.selection.head);
  return tr.setSelection(TextSelection.create(tr.doc, state.selection.head + text.length));
};

describe("an insertion typed at the caret", () => {
  it.each<[string, (s: EditorState) => Transaction, EditorState, number]>([
    ["a letter at the caret", (s) => typed(s, "a"), stateAt(5), 1],
    ["a few characters an input method chose", (s) => typed(s, "江面渡口"), stateAt(3), 4],
    ["more than a line's worth may be", (s) => typed(s, "一二三四五六七八九"), stateAt(5), 0],
    ["over a selection", (s) => typed(s, "a"), stateAt(5, 2), 0],
    ["away from the caret", (s) => s.tr.insertText("a", 8), stateAt(5), 0],
    ["a new paragraph", (s) => s.tr.split(5), stateAt(5), 0],
    ["a deletion", (s) => s.tr.delete(4, 5), stateAt(5), 0],
    ["the caret moved only", (s) => s.tr.setSelection(TextSelection.create(s.doc, 2)), stateAt(5), 0],
  ])("%s: %s", (_what, make, state, expected) => {
    const tr = make(state);
    expect(typedAtCaret(tr, state, state.apply(tr))).toBe(expected);
  });
});

describe("the room kept below the caret", () => {
  let host: HTMLElement;
  afterEach(() => host?.remove());

  /**
   * A view over a 600 px scroll box (100..700) whose caret stands at `head`,
   * its bottom at `caretBottom`, 10 px high, its right edge at 301, in a
   * text of 20 px characters (30 px the widest) and 30 px lines, whose
   * paragraph ends at 400; counts its reads.
   */
  const setUp = (caretBottom: number, head = 3) => {
    host = document.createElement("div");
    host.style.overflowY = "auto";
    Object.defineProperty(host, "clientHeight", { value: 600 });
    Object.defineProperty(host, "clientWidth", { value: 500 });
    host.getBoundingClientRect = () => ({ top: 100, left: 200 }) as DOMRect;
    const dom = document.createElement("div");
    dom.style.lineHeight = "30px";
    dom.style.fontSize = "20px";
    const paragraph = document.createElement("p");
    paragraph.getBoundingClientRect = () => ({ right: 400 }) as DOMRect;
    dom.getBoundingClientRect = () => ({ left: 210, right: 690 }) as DOMRect;
    host.append(dom);
    document.body.append(host);
    const room = new CaretRoom(() => host);
    let state = stateAt(head, head, [room.plugin()]);
    const reads = { count: 0 };
    const view = {
      dom,
      get state() {
        return state;
      },
      coordsAtPos: () => {
        reads.count++;
        return { top: caretBottom - 10, bottom: caretBottom, left: 300, right: 301 };
      },
      nodeDOM: () => paragraph,
    } as unknown as EditorView;
    const shown = room.plugin().spec.view!(view);
    const apply = (tr: Transaction) => (state = state.apply(tr));
    return { room, view, reads, apply, type: () => apply(typed(state, "a")), destroy: () => shown.destroy?.() };
  };

  it.each([
    // Inside a paragraph, 100 px below the caret: three keys may each move it a line.
    ["inside its paragraph, of the room below", 600, 3],
    // At the paragraph's end, 5 px from the box's edge: 99 px on the line hold three 30 px characters.
    ["at the end of its paragraph, of the room on its line", 695, 5],
  ])("measures once, then lets keys typed at the caret use up its room: %s", (_what, caretBottom, head) => {
    const { room, view, reads, type, destroy } = setUp(caretBottom, head);
    expect(room.inView(view)).toBe(true);
    expect(reads.count).toBe(1);
    for (let key = 0; key < 3; key++) {
      type();
      expect(room.inView(view)).toBe(true);
    }
    expect(reads.count).toBe(1);
    type();
    expect(room.inView(view)).toBe(true);
    expect(reads.count).toBe(2);
    destroy();
  });

  it("measures again after any other transaction, a scroll or a resize", () => {
    const { room, view, reads, apply, type, destroy } = setUp(400, 5);
    const changes: [string, () => void][] = [
      ["caret moved", () => apply(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2)))],
      ["scroll", () => document.dispatchEvent(new Event("scroll"))],
      ["resize", () => window.dispatchEvent(new Event("resize"))],
      ["meta only", () => apply(view.state.tr.setMeta("addToHistory", false))],
    ];
    for (const [what, change] of changes) {
      room.inView(view);
      const before = reads.count;
      type();
      room.inView(view);
      expect(reads.count, what).toBe(before);
      change();
      room.inView(view);
      expect(reads.count, what).toBe(before + 1);
    }
    destroy();
  });

  it("says a caret out of view is not in view, and keeps no room for it", () => {
    const { room, view, reads, type, destroy } = setUp(710);
    expect(room.inView(view)).toBe(false);
    type();
    expect(room.inView(view)).toBe(false);
    expect(reads.count).toBe(2);
    destroy();
  });
});
