import { afterEach, describe, expect, it } from "vitest";
import { keepFromReact, listenQuietly } from "./reactQuiet";

describe("keystrokes kept from React's listeners", () => {
  afterEach(() => document.body.replaceChildren());

  const page = () => {
    const root = document.createElement("div");
    const editor = document.createElement("div");
    editor.contentEditable = "true";
    editor.tabIndex = 0;
    const field = document.createElement("input");
    const card = document.createElement("button");
    editor.append(card);
    root.append(editor, field);
    document.body.append(root);
    const heard: string[] = [];
    listenQuietly([root, document], () => {
      for (const type of ["keydown", "input", "compositionstart", "click"]) {
        root.addEventListener(type, (e) => heard.push(`${type}@${(e.target as Element).tagName}`), true);
      }
      document.addEventListener("selectionchange", () => heard.push("selectionchange"));
    });
    return { root, editor, field, card, heard };
  };

  it("skips a keystroke's events aimed at a quiet element and hears the rest", () => {
    const { editor, field, card, heard } = page();
    const release = keepFromReact(editor);
    for (const type of ["keydown", "input", "compositionstart"]) editor.dispatchEvent(new Event(type, { bubbles: true }));
    editor.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    card.dispatchEvent(new Event("keydown", { bubbles: true }));
    field.dispatchEvent(new Event("input", { bubbles: true }));
    expect(heard).toEqual(["click@DIV", "keydown@BUTTON", "input@INPUT"]);
    release();
    editor.dispatchEvent(new Event("keydown", { bubbles: true }));
    expect(heard.at(-1)).toBe("keydown@DIV");
  });

  it("skips the selection's change while a quiet element has the focus", () => {
    const { editor, field, heard } = page();
    keepFromReact(editor);
    editor.focus();
    document.dispatchEvent(new Event("selectionchange"));
    field.focus();
    document.dispatchEvent(new Event("selectionchange"));
    expect(heard).toEqual(["selectionchange"]);
  });

  it("leaves listeners added later as they are", () => {
    const { root, editor } = page();
    keepFromReact(editor);
    let later = 0;
    root.addEventListener("keydown", () => (later += 1));
    editor.dispatchEvent(new Event("keydown", { bubbles: true }));
    expect(later).toBe(1);
    expect(Object.hasOwn(root, "addEventListener")).toBe(false);
  });
});
