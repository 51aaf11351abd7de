import { Editor } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import type { Transaction } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { anchorView } from "../../../test/foreshadowFixture";
import { offsetToPos, textToDoc } from "../editor/ChapterEditor";
import { selectionBeforeInput, updateClearedList, type SelectionBeforeInput } from "./editorTracking";

const saved = "她又看见那只铜铃。\r\n原来铜铃是母亲留下的。";
const shown = "她又看见那只铜铃。\n原来铜铃是母亲留下的。";

const anchor = (id: number, quote: string, start: number, reveal = false) => anchorView(id, 2, start, quote, { chapterTitle: "第二章", clue: !reveal, reveal });

// Offsets of the stored text, which has a CR LF: the reveal starts one unit later than in the editor.
const registry: RegistryView = {
  session: "1",
  anchors: [anchor(11, "那只铜铃", 4), anchor(12, "铜铃是母亲留下的", 13, true)],
  clues: [],
  reveals: [],
  links: [],
};

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

/** Runs one edit in a real editor and answers the cleared list after it. */
function edit(previous: ClearedAnchor[], run: (e: Editor) => void, text = shown, bySelection = true): ClearedAnchor[] {
  editor?.destroy();
  const e = new Editor({ element: document.createElement("div"), extensions: [Document, Paragraph, Text], content: textToDoc(text) });
  editor = e;
  let last: Transaction | null = null;
  let before: SelectionBeforeInput | null = null;
  e.on("transaction", ({ transaction }) => {
    if (transaction.docChanged) last = transaction;
  });
  before = bySelection ? selectionBeforeInput(e.view, new InputEvent("beforeinput", { inputType: "insertText" })) : null;
  run(e);
  if (!last) throw new Error("no edit ran");
  return updateClearedList(previous, registry, 2, saved, last, before);
}

const select = (e: Editor, start: number, end: number) =>
  e.commands.setTextSelection({ from: offsetToPos(e.state.doc, start), to: offsetToPos(e.state.doc, end) });

describe("the passages an edit removed whole", () => {
  it("lists a passage that was selected and typed over", () => {
    const got = edit(
      [],
      (e) => {
        select(e, 4, 8);
        e.view.dispatch(e.state.tr.insertText("那盏灯"));
      },
      shown,
      false,
    );
    // Without the selection before input, the replace step itself covered the passage.
    expect(got).toEqual([{ id: 11, start: 4, quote: "那只铜铃" }]);
  });

  it("adds the position in the unsaved text when it differs from the registered one", () => {
    const got = edit([], (e) => {
      const from = offsetToPos(e.state.doc, 12);
      e.view.dispatch(e.state.tr.delete(from, from + 8));
    });
    expect(got).toEqual([
      { id: 12, start: 13, quote: "铜铃是母亲留下的" },
      { id: 12, start: 12, quote: "铜铃是母亲留下的" },
    ]);
  });

  it("does not list a passage that lost one character only", () => {
    const previous: ClearedAnchor[] = [];
    const got = edit(previous, (e) => {
      const from = offsetToPos(e.state.doc, 5);
      e.view.dispatch(e.state.tr.delete(from, from + 1));
    });
    expect(got).toBe(previous);
  });

  it("keeps an earlier entry while the anchor stays as registered", () => {
    const previous = [{ id: 11, start: 4, quote: "那只铜铃" }];
    const got = edit(previous, (e) => e.view.dispatch(e.state.tr.insertText("。", offsetToPos(e.state.doc, 21))), "她又看见那盏灯。\n原来铜铃是母亲留下的。");
    expect(got).toEqual(previous);
  });

  it("drops the list once the text is the saved text again", () => {
    const previous = [{ id: 11, start: 4, quote: "那只铜铃" }];
    const got = edit(
      previous,
      (e) => {
        select(e, 4, 7);
        e.view.dispatch(e.state.tr.insertText("那只铜铃"));
      },
      "她又看见那盏灯。\n原来铜铃是母亲留下的。",
    );
    expect(got).toEqual([]);
  });

  it("drops an earlier entry once a letter typed at the caret makes the text the saved one again", () => {
    const previous = [{ id: 11, start: 4, quote: "那只铜铃" }];
    const got = edit(previous, (e) => e.view.dispatch(e.state.tr.insertText("铃", offsetToPos(e.state.doc, 7))), "她又看见那只铜。\n原来铜铃是母亲留下的。");
    expect(got).toEqual([]);
  });

  it("lists nothing for a letter typed at the caret inside a registered passage", () => {
    const previous: ClearedAnchor[] = [];
    const got = edit(previous, (e) => e.view.dispatch(e.state.tr.insertText("大", offsetToPos(e.state.doc, 6))));
    expect(got).toBe(previous);
  });
});
