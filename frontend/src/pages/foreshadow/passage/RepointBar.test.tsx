import type { Editor } from "@tiptap/core";
import type { EditorView } from "@tiptap/pm/view";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { settle, type FakeIpc } from "../../../test/fakeIpc";
import { offsetToPos } from "../../write/editor/ChapterEditor";
import { mountWritePage } from "../../write/writePageFixture";
import { resetForeshadowUndo } from "../undoStack";
import { REPOINTED, RepointBar, SELECT_FIRST, SELECTION_CHANGED } from "./RepointBar";

const bookPath = "/w/铜铃.dirad";
let root: Root | null = null;
let ipc: FakeIpc;
let stored: string;
let repoint: () => unknown;

beforeEach(async () => {
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
  resetForeshadowUndo();
  stored = "她又看见那只铜铃。\r\n风很大。";
  repoint = () => ({ result: null, undo: { id: 7 } });
  const mounted = await mountWritePage(
    {
      list_volumes: () => [{ id: 10, title: "上卷", chapters: [{ id: 1, volumeId: 10, title: "第1章", wordCount: 3, changeStatus: "clean", arcId: null }] }],
      word_stats: () => ({ bookWords: 8, todayWords: 0 }),
      get_chapter: () => ({ id: 1, draftId: 1, title: "第1章", content: stored, contentHash: "h", wordCount: 3, changeStatus: "clean" }),
      foreshadow_chapter_registry: () => ({ session: "1f", anchors: [], clues: [], reveals: [], links: [] }),
      foreshadow_repoint: () => repoint(),
      foreshadow_undo: () => null,
    },
    bookPath,
  );
  root = mounted.root;
  ipc = mounted.ipc;
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const bar = () => document.querySelector(".repoint-bar");
const button = (text: string) => [...(bar()?.querySelectorAll("button") ?? [])].find((b) => b.textContent === text)!;
const sent = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const request = { anchorId: 30, session: "s2" };
const run = (fn: () => unknown) =>
  act(async () => {
    await fn();
    await settle(30);
  });
const ask = () => run(() => useAppStore.setState({ foreshadowRepoint: request }));
const select = (part: string) =>
  run(() => {
    const text = editor().getText({ blockSeparator: "\n" });
    const start = text.indexOf(part);
    const doc = editor().state.doc;
    editor().commands.setTextSelection({ from: offsetToPos(doc, start), to: offsetToPos(doc, start + part.length) });
  });
const escape = () => run(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));

describe("the repoint bar", () => {
  it("asks for a selection, then points the anchor at it on the stored offsets", async () => {
    expect(bar()).toBeNull();
    await ask();
    expect(bar()!.textContent).toContain("选中新的原文后点「改为这段」");
    await run(() => button("改为这段").click());
    expect(useAppStore.getState().toast?.text).toBe(SELECT_FIRST);
    expect(sent("foreshadow_repoint")).toEqual([]);

    await select("风很大");
    await run(() => button("改为这段").click());
    // The CRLF line break counts two in the stored text.
    expect(sent("foreshadow_repoint")).toEqual([
      { bookPath, session: "s2", anchorId: 30, passage: { chapterId: 1, start: 11, quote: "风很大" }, activeDraftId: 1 },
    ]);
    expect(useAppStore.getState().toast).toMatchObject({ text: REPOINTED, action: { label: "撤销" } });
    expect(useAppStore.getState().foreshadowRepoint).toBeNull();
    expect(bar()).toBeNull();
    // The editor's undo key takes the repoint back.
    await run(() => editorElement().dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true })));
    expect(sent("foreshadow_undo")).toEqual([{ bookPath, undo: { id: 7 }, activeDraftId: 1 }]);
  });

  it.each([
    ["the stored text lost the selection", () => (stored = "全然不同的正文。"), SELECTION_CHANGED],
    [
      "the command refuses",
      () =>
        (repoint = () => {
          throw "伏笔已变化，请重新打开后操作。";
        }),
      "伏笔已变化，请重新打开后操作。",
    ],
  ])("keeps the request and says why when %s", async (_name, spoil, said) => {
    await ask();
    await select("铜铃");
    spoil();
    await run(() => button("改为这段").click());
    expect(useAppStore.getState().toast?.text).toBe(said);
    expect(useAppStore.getState().foreshadowRepoint).toBe(request);
    expect(bar()).not.toBeNull();
    expect(button("改为这段").disabled).toBe(false);
  });

  it("leaves Escape to an open dialog, and cancels on the next one", async () => {
    await ask();
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    await escape();
    expect(useAppStore.getState().foreshadowRepoint).toEqual(request);
    dialog.remove();
    await escape();
    expect(useAppStore.getState().foreshadowRepoint).toBeNull();
    await ask();
    await run(() => button("取消").click());
    expect(bar()).toBeNull();
  });
});

describe("the repoint bar without an editable text", () => {
  it.each([
    ["no editor", null, "选中新的原文后点「改为这段」"],
    ["a read-only text", { editable: false } as EditorView, "请打开可编辑的正文，再选新的原文"],
  ])("with %s offers only 取消", async (_name, view, said) => {
    act(() => root?.unmount());
    const container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    await ask();
    await run(() =>
      root!.render(
        <RepointBar bookPath={bookPath} chapterId={1} view={() => view} openChapterId={() => 1} undoMarker={() => ({ order: 1, committed: () => {} })} />,
      ),
    );
    expect(bar()!.textContent).toContain(said);
    expect(button("改为这段").disabled).toBe(true);
    expect(button("取消").disabled).toBe(false);
    container.remove();
  });
});
