import { afterEach, describe, expect, it } from "vitest";
import { guardReadOnly, takesTyping } from "./readOnlyGuard";

let root: HTMLElement;
afterEach(() => root?.remove());

function page() {
  root = document.createElement("section");
  root.innerHTML = `<input aria-label="名字" value="林照"><input aria-label="只读" readonly value="x"><textarea aria-label="备注"></textarea>
    <input type="checkbox" aria-label="显示"><select aria-label="类型"><option>人物</option><option>地点</option></select><button type="button">复制</button>`;
  document.body.append(root);
  const get = <T extends HTMLElement>(label: string) => root.querySelector<T>(`[aria-label="${label}"]`)!;
  return {
    name: get<HTMLInputElement>("名字"),
    fixed: get<HTMLInputElement>("只读"),
    note: get<HTMLTextAreaElement>("备注"),
    box: get<HTMLInputElement>("显示"),
    kind: get<HTMLSelectElement>("类型"),
  };
}

describe("a page kept read-only", () => {
  it("tells the fields that take typing from those that do not", () => {
    const { name, fixed, note, box, kind } = page();
    expect([name, fixed, note, box, kind, root.querySelector("button")].map(takesTyping)).toEqual([true, false, true, false, true, false]);
  });

  it("gives up the focus of its fields, also one held as it starts, keeps its toggles and refuses input; all back once removed", () => {
    const { name, fixed, note, box } = page();
    name.focus();
    const off = guardReadOnly(root);
    expect(document.activeElement).not.toBe(name);
    note.focus();
    expect(document.activeElement).not.toBe(note);
    // Read-only text can still be focused to select and copy from.
    fixed.focus();
    expect(document.activeElement).toBe(fixed);
    box.click();
    expect(box.checked).toBe(false);
    const typed = new InputEvent("beforeinput", { bubbles: true, cancelable: true, data: "甲" });
    name.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(true);
    root.querySelector("button")!.click();

    off();
    note.focus();
    expect(document.activeElement).toBe(note);
    box.click();
    expect(box.checked).toBe(true);
  });
});
