import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { drafts, s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab } from "../../test/tabPage";
import { item } from "../inspiration/inspirationFixture";
import { companionInsertion } from "../write/inspiration/insertTarget";
import { BOOK, episodeRows, scriptHandlers, type EpisodeRow } from "./scriptPageFixture";
import { ScriptPage } from "./ScriptPage";

let rows: EpisodeRow[];
let ipc: FakeIpc;
let page: HTMLElement;

beforeEach(() => {
  rows = episodeRows();
  s().setBook({ path: BOOK, title: "长河", draftId: 2 });
  s().setDraftState({ drafts, currentDraftId: 2 });
  s().setPrefs({ aiEnabled: false });
});
afterEach(hideTab);

const marks: Record<string, unknown>[] = [];
const ITEMS = [item({ id: 5, body: "风起\t云涌\r\n雨落" }), item({ id: 6, kind: "image" })];

async function open(over: Record<string, Handler> = {}) {
  marks.length = 0;
  ipc = installFakeIpc({
    ...scriptHandlers(rows),
    inspiration_list: () => ITEMS,
    inspiration_mark_used: (a) => void marks.push(a),
    inspiration_add_text: () => 1,
    find_mentions: () => [],
    ...over,
  });
  page = await showInTab({ view: "write", draftScope: 2 }, (p, tabId) => <ScriptPage page={p} tabId={tabId} />);
}

const lines = () => [...page.querySelectorAll<HTMLInputElement>(".script-line input")];
const kinds = () => [...page.querySelectorAll(".script-line")].map((l) => l.className.replace(/.*script-line-(\w).*/, "$1"));
const texts = () => lines().map((i) => i.value);
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);

/** Waits, in real time, for the page to reach `done`. */
async function until(done: () => boolean) {
  const deadline = Date.now() + 3000;
  while (!done()) {
    if (Date.now() > deadline) throw new Error("the page did not get there");
    await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
  }
}

async function press(input: HTMLInputElement, init: KeyboardEventInit) {
  await act(async () => {
    input.focus();
    input.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    await settle(5);
  });
}

async function type(input: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
}

const ctrl = (digit: number) => ({ key: String(digit), code: `Digit${digit}`, ctrlKey: true });

async function saved() {
  await act(() => s().flushPending());
  return ipc.calls.filter((c) => c.cmd === "save_chapter").at(-1)!.args as { content: string; scriptLines: unknown[] };
}

describe("the line keys", () => {
  it("turn the caret's line into each kind, each an undo step, and save like typing", async () => {
    await open();
    const steps: [number, string, string][] = [
      [7, "f", "[闪回]：林照推门进来"],
      [8, "f", "[闪出]：林照推门进来"],
      [9, "n", "林照推门进来"],
      [6, "t", "林照推门进来"],
      [3, "s", "林照推门进来"],
      [4, "s", "（VO）：林照推门进来"],
      [5, "s", "（OS）：林照推门进来"],
      [2, "a", "（OS）：林照推门进来"],
      [1, "h", "（OS）：林照推门进来"],
    ];
    for (const [digit, kind, text] of steps) {
      await press(lines()[1], ctrl(digit));
      expect([kinds()[1], texts()[1]]).toEqual([kind, text]);
    }
    const stored = await saved();
    expect(stored.content).toBe("客栈 夜\n（OS）：林照推门进来\n林照：有人吗");
    expect(stored.scriptLines[1]).toMatchObject({ k: "h", m: 1, cs: [] });

    for (let i = 0; i < steps.length; i++) await press(lines()[1], { key: "z", ctrlKey: true });
    expect([kinds(), texts()[1]]).toEqual([["h", "a", "s"], "林照推门进来"]);
    expect((await saved()).scriptLines).toEqual([{ k: "h", sid: "scene-1", cs: [] }, "a", "s"]);
    await press(lines()[1], { key: "y", ctrlKey: true });
    await press(lines()[1], { key: "Z", ctrlKey: true, shiftKey: true });
    expect([kinds()[1], texts()[1]]).toEqual(["f", "[闪出]：林照推门进来"]);
  });

  it("start a new scene at the caret, and undo it with the typing around it", async () => {
    await open();
    await type(lines()[1], "林照推门进来了");
    await act(async () => lines()[1].setSelectionRange(2, 2));
    await press(lines()[1], { key: "Enter", ctrlKey: true });
    expect([texts(), kinds()]).toEqual([
      ["客栈 夜", "林照", "推门进来了", "林照：有人吗"],
      ["h", "a", "h", "s"],
    ]);
    expect(document.activeElement).toBe(lines()[2]);
    await press(lines()[2], { key: "z", ctrlKey: true });
    expect(texts()).toEqual(["客栈 夜", "林照推门进来了", "林照：有人吗"]);
    await press(lines()[1], { key: "z", ctrlKey: true });
    expect(texts()).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗"]);
  });

  it("do nothing while an input method composes, which keeps its text", async () => {
    await open();
    const input = lines()[1];
    await act(async () => input.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await type(input, "林照推门进来ni");
    await press(input, { ...ctrl(1), isComposing: true });
    await press(input, { key: "Enter", ctrlKey: true, keyCode: 229 });
    await type(input, "林照推门进来你");
    await act(async () => input.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "你" })));
    expect([texts(), kinds()]).toEqual([
      ["客栈 夜", "林照推门进来你", "林照：有人吗"],
      ["h", "a", "s"],
    ]);
  });
});

describe("inspiration in the screenplay editor", () => {
  it("inserts an item after a speech line as action lines, marks the use and undoes as one step", async () => {
    await open();
    await act(async () => {
      lines()[2].focus();
      lines()[2].setSelectionRange(3, 3);
    });
    // Closing the picker gives the line its caret back.
    await clickSettled(button("💡 灵感"));
    await until(() => !!button("插入"));
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect([document.querySelector(".insp-popover"), document.activeElement, lines()[2].selectionStart]).toEqual([null, lines()[2], 3]);
    await clickSettled(button("💡 灵感"));
    await until(() => !!button("插入"));
    const pick = [...document.querySelectorAll(".insp-popover li")].map((li) => li.querySelector("button")!);
    expect(pick[1].disabled).toBe(true);
    await clickSettled(pick[0]);
    await until(() => marks.length === 1);
    expect(texts()).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗", "风起 云涌", "雨落"]);
    expect(kinds()).toEqual(["h", "a", "s", "a", "a"]);
    expect(marks[0]).toMatchObject({ id: 5, bookPath: BOOK, draftId: 2, target: "script:11", label: "第1集" });
    expect((await saved()).content).toBe("客栈 夜\n林照推门进来\n林照：有人吗\n风起 云涌\n雨落");
    expect(s().toast?.text).toBe("已插入灵感");
    expect(document.activeElement).toBe(lines()[4]);
    await press(lines()[4], { key: "z", ctrlKey: true });
    expect(texts()).toEqual(["客栈 夜", "林照推门进来", "林照：有人吗"]);
  });

  it("answers the reading companion, and refuses once the caret moved or while composing", async () => {
    await open();
    await act(async () => {
      lines()[1].focus();
      lines()[1].setSelectionRange(2, 2);
    });
    const asked = companionInsertion(BOOK, 2);
    expect(asked.label).toBe("第1集");
    expect(await asked.apply(5, "雪")).toBe("已插入灵感并标记为已用");
    expect(texts()[1]).toBe("林照雪推门进来");
    const stale = companionInsertion(BOOK, 2);
    await act(async () => lines()[1].setSelectionRange(0, 0));
    await expect(stale.apply(5, "雪")).rejects.toBe("当前光标或稿件已变化，请重新指定插入位置。");
    await act(async () => lines()[1].dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await expect(companionInsertion(BOOK, 2).apply(5, "雪")).rejects.toBe("当前编辑器无法插入灵感。");
  });

  it("files a line's selected text as a new item; the button and menu go with the module", async () => {
    await open();
    await act(async () => {
      lines()[1].focus();
      lines()[1].setSelectionRange(0, 2);
      document.dispatchEvent(new Event("selectionchange"));
    });
    await clickSettled(page.ownerDocument.querySelector('[aria-label="选中文字"] button'));
    expect(ipc.calls.find((c) => c.cmd === "inspiration_add_text")?.args).toMatchObject({ body: "林照" });
    expect(s().toast?.text).toBe("已存为灵感");
    await act(async () => s().setPrefs({ aiEnabled: false, modules: { inspiration: false } }));
    expect(button("💡 灵感")).toBeUndefined();
  });
});
