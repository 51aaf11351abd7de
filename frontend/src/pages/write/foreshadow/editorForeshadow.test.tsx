import { anchorView } from "../../../test/foreshadowFixture";
import type { Editor } from "@tiptap/core";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { renderedUntil } from "../../../test/until";
import { resetForeshadowUndo } from "../../foreshadow/undoStack";
import { offsetToPos } from "../editor/ChapterEditor";
import { mountWritePage } from "../writePageFixture";
import { MARKS_KEY } from "./foreshadowMarks";

const bookPath = "/w/铜铃.dirad";
let root: Root | null = null;

beforeEach(() => resetForeshadowUndo());
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const clueAnchor = (id: number, quote: string, start: number, chapterId = 1) => anchorView(id, chapterId, start, quote, { chapterTitle: "" });

/** Two chapters; chapter 1 holds one registered clue ("铜铃") and the book one waiting reveal. */
function fakeBook() {
  const chapters: Record<number, string> = { 1: "她又看见那只铜铃。\n风很大。", 2: "原来如此。" };
  const registry = (): RegistryView => ({
    session: "1f",
    anchors: [clueAnchor(30, "铜铃", 6)],
    clues: [{ id: 40, anchorId: 30, anchorIds: [30], date: { chapterId: null, ordinal: null, source: null } }],
    reveals: [{ id: 50, title: "铃声", kind: "reveal", anchorId: null }],
    links: [{ clueId: 40, revealId: 50, kind: "manual", reason: "", live: false }],
  });
  let nextUndo = 7;
  const handlers: Record<string, Handler> = {
    list_volumes: () => [
      {
        id: 10,
        title: "上卷",
        chapters: [1, 2].map((id) => ({ id, volumeId: 10, title: `第${id}章`, wordCount: 3, changeStatus: "clean", arcId: null })),
      },
    ],
    word_stats: () => ({ bookWords: 8, todayWords: 0 }),
    get_chapter: (a) => {
      const id = a.chapterId as number;
      return { id, draftId: 1, title: `第${id}章`, content: chapters[id], contentHash: "h" + chapters[id], wordCount: 3, changeStatus: "clean" };
    },
    foreshadow_chapter_registry: registry,
    foreshadow_registry: registry,
    foreshadow_register_clue: () => ({ result: 41, undo: { id: nextUndo++ } }),
    foreshadow_mark_reveal: () => ({ result: 51, undo: { id: nextUndo++ } }),
    foreshadow_bind_reveal: () => ({ result: null, undo: { id: nextUndo++ } }),
    foreshadow_undo: () => null,
    foreshadow_redo: () => null,
  };
  return { chapters, handlers };
}

const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const bubble = () => document.querySelector(".foreshadow-bubble");
const bubbleButtons = () => [...(bubble()?.querySelectorAll("button") ?? [])].map((b) => b.textContent);
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toast = () => useAppStore.getState().toast;

async function run(fn: () => unknown) {
  await act(async () => {
    await fn();
    await settle(30);
  });
}

async function select(part: string) {
  await run(() => {
    const text = editor().getText({ blockSeparator: "\n" });
    const start = text.indexOf(part);
    const doc = editor().state.doc;
    editor().view.focus();
    editor().commands.setTextSelection({ from: offsetToPos(doc, start), to: offsetToPos(doc, start + part.length) });
    document.dispatchEvent(new Event("selectionchange"));
  });
}

const key = (init: KeyboardEventInit) => run(() => editorElement().dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

async function mount() {
  const book = fakeBook();
  const mounted = await mountWritePage(book.handlers, bookPath, "铜铃");
  root = mounted.root;
  return { ...book, ipc: mounted.ipc };
}

describe("registering a selected passage", () => {
  it("registers a clue from the bubble and the editor's undo key takes it back", async () => {
    const { ipc } = await mount();
    await select("风很大");
    expect(bubbleButtons()).toEqual(["登记伏笔", "记为揭示", "存为灵感"]);

    await run(() => button("登记伏笔").click());
    expect(sent(ipc, "foreshadow_register_clue")).toEqual([
      { bookPath, session: "1f", passage: { chapterId: 1, start: 10, quote: "风很大" }, activeDraftId: 1 },
    ]);
    expect(toast()).toMatchObject({ text: "已登记伏笔", module: "foreshadow", action: { label: "查看伏笔" } });

    await key({ key: "z", ctrlKey: true });
    expect(sent(ipc, "foreshadow_undo")).toEqual([{ bookPath, undo: { id: 7 }, activeDraftId: 1 }]);
    await key({ key: "y", ctrlKey: true });
    expect(sent(ipc, "foreshadow_redo")).toEqual([{ bookPath, undo: { id: 7 }, activeDraftId: 1 }]);
  });

  it("hides the bubble while an input method composes", async () => {
    await mount();
    await select("风很大");
    expect(bubble()).not.toBeNull();
    await run(() => editorElement().dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    expect(bubble()).toBeNull();
    await run(() => editorElement().dispatchEvent(new CompositionEvent("compositionend", { bubbles: true })));
    expect(bubble()).not.toBeNull();
  });

  it("offers no 登记伏笔 on a registered clue passage, and the shortcut only says so", async () => {
    const { ipc } = await mount();
    await select("铜铃");
    expect(bubbleButtons()).toEqual(["记为揭示", "存为灵感"]);
    await key({ key: "F", ctrlKey: true, shiftKey: true });
    expect(toast()?.text).toBe("这段已经登记过了");
    expect(sent(ipc, "foreshadow_register_clue")).toEqual([]);
  });

  it("registers through the shortcut, and a repeated press does nothing more", async () => {
    const { ipc } = await mount();
    await select("风很大");
    await key({ key: "F", ctrlKey: true, shiftKey: true });
    await key({ key: "F", ctrlKey: true, shiftKey: true, repeat: true });
    expect(sent(ipc, "foreshadow_register_clue")).toHaveLength(1);
  });

  it("sends a registered passage typed over as cleared with the save", async () => {
    const { ipc } = await mount();
    ipc.handlers.save_chapter = (a) => ({
      wordCount: 3,
      changeStatus: "modified",
      contentHash: "h" + (a.content as string),
      stats: { bookWords: 8, todayWords: 1 },
    });
    await select("铜铃");
    await run(() => editor().view.dispatch(editor().state.tr.insertText("风铃")));
    // The save follows once the typing has paused.
    await renderedUntil(() => expect(sent(ipc, "save_chapter")).toHaveLength(1));
    expect(sent(ipc, "save_chapter")).toEqual([
      {
        bookPath,
        chapterId: 1,
        content: "她又看见那只风铃。\n风很大。",
        expectedHash: "h她又看见那只铜铃。\n风很大。",
        clearedForeshadow: [{ id: 30, start: 6, quote: "铜铃" }],
        activeDraftId: 1,
      },
    ]);
  });

  it("refuses a selection whose text changed in the book meanwhile", async () => {
    const { ipc, chapters } = await mount();
    await select("风很大");
    chapters[1] = "她又看见那只铜铃。\n雨很大。";
    await run(() => button("登记伏笔").click());
    expect(toast()?.text).toBe("选中的原文已经变动，请重新选中文字。");
    expect(sent(ipc, "foreshadow_register_clue")).toEqual([]);
  });
});

describe("the 记为揭示 dialog", () => {
  it("makes the selection a new reveal answering a chosen clue", async () => {
    const { ipc } = await mount();
    ipc.handlers.foreshadow_registry = () => ({
      session: "1f",
      anchors: [clueAnchor(30, "铜铃", 6), clueAnchor(31, "原来", 0, 2)],
      clues: [{ id: 40, anchorId: 30, anchorIds: [30], date: { chapterId: null, ordinal: null, source: null } }],
      reveals: [],
      links: [],
    });
    await run(() => useAppStore.getState().setPrefs({ modules: { foreshadow: true } } as never));
    // The dialog is opened from a later chapter's passage, so the clue of chapter 1 comes before it.
    await run(() => button("第2章").click());
    await select("如此");
    await run(() => button("记为揭示").click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("呼应前面的伏笔（可多选）");
    expect(dialog.textContent).toContain("第 1 章");
    const title = dialog.querySelector<HTMLInputElement>('input[placeholder="例如“身世”"]')!;
    await run(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(title, "  铃声  ");
      title.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await run(() => dialog.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
    expect(dialog.textContent).toContain("已选 1 条伏笔");
    localStorage.setItem(MARKS_KEY, "off");
    await run(() => [...dialog.querySelectorAll("button")].find((b) => b.textContent === "记为揭示")!.click());
    expect(sent(ipc, "foreshadow_mark_reveal")).toEqual([
      { bookPath, session: "1f", passage: { chapterId: 2, start: 2, quote: "如此" }, title: "铃声", clueIds: [40], activeDraftId: 1 },
    ]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(toast()).toMatchObject({ text: "已记为揭示（伏笔标记已隐藏）", action: { label: "显示" } });
  });

  it("binds a waiting reveal and refuses one that got its passage meanwhile", async () => {
    const { ipc } = await mount();
    const handlers = ipc.handlers;
    await select("风很大");
    await run(() => button("记为揭示").click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("伏笔待揭示 · 第 1 章");
    // The waiting reveal is chosen from the start, not a new one.
    const radios = [...dialog.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
    expect(radios.map((r) => r.checked)).toEqual([true, false]);
    await run(() => radios[1].click());
    expect(dialog.querySelector('input[placeholder="例如“身世”"]')).not.toBeNull();
    await run(() => radios[0].click());
    const bound = handlers.foreshadow_registry;
    handlers.foreshadow_registry = (a) => ({ ...(bound(a) as RegistryView), reveals: [{ id: 50, title: "铃声", kind: "reveal", anchorId: 99 }] });
    const confirm = () => [...dialog.querySelectorAll("button")].find((b) => b.textContent === "记为揭示")!.click();
    await run(confirm);
    expect(dialog.textContent).toContain("这条待揭示记录已变化，请重新选择。");
    expect(sent(ipc, "foreshadow_bind_reveal")).toEqual([]);
    handlers.foreshadow_registry = bound;
    await run(confirm);
    expect(sent(ipc, "foreshadow_bind_reveal")).toEqual([
      { bookPath, session: "1f", revealId: 50, source: { passage: { chapterId: 1, start: 10, quote: "风很大" } }, activeDraftId: 1 },
    ]);
    expect(toast()).toMatchObject({ text: "已记为揭示", action: { label: "查看伏笔" } });
  });
});
