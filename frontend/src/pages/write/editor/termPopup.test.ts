import { Editor } from "@tiptap/core";
import Document from "@tiptap/extension-document";
import Paragraph from "@tiptap/extension-paragraph";
import Text from "@tiptap/extension-text";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TermTable } from "./termCompletion";
import { termCompletion, TERM_REST_MS } from "./termPopup";

const table = new TermTable([{ id: 1, name: "林远山", aliases: [] }], { counts: {}, facts: [] }, [1], 1);

let editor: Editor;
const popup = () => document.querySelector<HTMLElement>(".term-popup")!;
const type = (text: string) => editor.view.dispatch(editor.state.tr.insertText(text));
const press = (key: string) => editor.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

beforeEach(() => {
  vi.useFakeTimers();
  const element = document.createElement("div");
  document.body.append(element);
  editor = new Editor({ element, extensions: [Document, Paragraph, Text, termCompletion(() => table)], content: "<p>江上</p>" });
  editor.commands.focus("end");
});
afterEach(() => {
  editor.destroy();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("the list of card names", () => {
  it("looks at the typed text once typing rests, not with each key", async () => {
    type("林");
    await vi.advanceTimersByTimeAsync(TERM_REST_MS / 2);
    type("远");
    await vi.advanceTimersByTimeAsync(TERM_REST_MS / 2 + 1);
    expect(popup().hidden).toBe(true);
    await vi.advanceTimersByTimeAsync(TERM_REST_MS / 2);
    expect(popup().hidden).toBe(false);
    expect(popup().textContent).toBe("林远山");
    // A key that starts no name hides the list once typing rests again.
    type("了");
    await vi.advanceTimersByTimeAsync(TERM_REST_MS);
    expect(popup().hidden).toBe(true);
  });

  it("lets a list key pressed before typing rests act on the typed text, and a caret move drop the look", async () => {
    type("林");
    expect(popup().hidden).toBe(true);
    press("Tab");
    expect(editor.getText()).toBe("江上林远山");
    expect(popup().hidden).toBe(true);
    type("，林");
    editor.commands.setTextSelection(1);
    await vi.advanceTimersByTimeAsync(TERM_REST_MS * 2);
    expect(popup().hidden).toBe(true);
  });
});
