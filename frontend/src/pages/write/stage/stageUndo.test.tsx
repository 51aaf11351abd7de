import type { Editor } from "@tiptap/core";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../../store/appStore";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { renderedUntil } from "../../../test/until";
import { BAND_FOLLOW_MS, WritePage } from "../WritePage";
import { offsetToPos } from "../editor/ChapterEditor";
import type { ChapterStage, StageEditResult, StageSnapshot } from "./stageTypes";
import { snapshotOf } from "./testSnapshot";

// The write page with a real editor and band over a fake book that keeps one
// structure row: the editor's undo takes text and stage steps by edit stamp.
const bookPath = "/w/潮声.dirad";
const TEXT = "甲𠀀乙\n😀丙";
const STAGES: ChapterStage[] = [
  { title: "起", startOffset: 0, endOffset: 5 },
  { title: "承", startOffset: 5, endOffset: 8 },
];

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const snapOf = (r: { stages: ChapterStage[]; source: string; manual: boolean }): StageSnapshot => snapshotOf(r.source, r.stages, r.manual);

/** The row keeps the stages on their own source text, as the book does. */
function fakeBook() {
  let row = { stages: STAGES, source: TEXT, manual: false, revision: 1 };
  let content = TEXT;
  // Text appended since the row's source: the last stage grows with it, as the back end carries stages over.
  const carried = (text: string) => row.stages.map((x, i) => (i === row.stages.length - 1 ? { ...x, endOffset: text.length } : x));
  const answer = (before: StageSnapshot | null, text: string): StageEditResult => ({
    stages: carried(text),
    stagesManual: row.manual,
    stagesRevision: row.revision,
    changeStatus: "modified",
    before,
    after: snapOf(row),
  });
  const ipc = installFakeIpc({
    list_volumes: () => [{ id: 10, title: "上卷", chapters: [{ id: 1, volumeId: 10, title: "第一章", wordCount: 5, changeStatus: "clean", arcId: null }] }],
    word_stats: () => ({ bookWords: 5, todayWords: 0 }),
    get_chapter: () => ({
      id: 1,
      draftId: 1,
      title: "第一章",
      content,
      contentHash: "h:" + content,
      wordCount: 5,
      changeStatus: "clean",
      stages: carried(content),
      stagesManual: row.manual,
      stagesRevision: row.revision,
    }),
    save_chapter: (a) => {
      content = a.content as string;
      return {
        wordCount: 5,
        changeStatus: "modified",
        contentHash: "h:" + content,
        stats: { bookWords: 5, todayWords: 0 },
        stagesManual: row.manual,
        stagesRevision: row.revision,
      };
    },
    save_chapter_stages: (a) => {
      const before = snapOf(row);
      row = { stages: a.stages as ChapterStage[], source: a.content as string, manual: true, revision: row.revision + 1 };
      return answer(before, a.content as string);
    },
    restore_chapter_stages: (a) => {
      const before = snapOf(row);
      if (JSON.stringify(a.expected) !== JSON.stringify(before)) return Promise.reject("这一章的结构已有新调整，请以当前版本为准");
      const s = a.snapshot as StageSnapshot;
      row = { stages: JSON.parse(s.stagesJson), source: s.sourceText, manual: s.manual, revision: row.revision + 1 };
      return answer(before, a.content as string);
    },
  });
  return Object.assign(ipc, {
    row: () => row,
    /** The structure changed by another route, behind the page's back. */
    touch: () => (row = { ...row, stages: [{ ...row.stages[0], title: "别处" }, row.stages[1]], revision: row.revision + 1 }),
  });
}

async function mount(): Promise<ReturnType<typeof fakeBook>> {
  const ipc = fakeBook();
  useAppStore.getState().setBook({ path: bookPath, title: "潮声", draftId: 1 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const tabId = useAppStore.getState().activeTabId!;
  await act(async () => {
    root!.render(<WritePage page={{ view: "write", draftScope: 1 }} tabId={tabId} />);
    await settle(30);
  });
  // The band comes after the text's first frame.
  await renderedUntil(() => expect(document.querySelector("[data-stage-index]")).not.toBeNull());
  return ipc;
}

const run = (fn: () => unknown) =>
  act(async () => {
    await fn();
    await settle(30);
  });
const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const shown = () => [...editorElement().querySelectorAll("p")].map((p) => p.textContent).join("\n");
const titles = () => [...document.querySelectorAll(".stage-title")].map((e) => e.textContent);
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const row = (i: number) => document.querySelector(`[data-stage-index="${i}"]`)!;
const contextMenu = (el: Element) => run(() => el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
const menuItem = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === label)!;
const pick = (label: string) => run(() => menuItem(label).click());

async function rename(index: number, value: string) {
  await contextMenu(row(index));
  await pick("重命名结构");
  const input = document.querySelector<HTMLInputElement>('input[aria-label="结构名称"]')!;
  await run(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await run(() => input.form!.requestSubmit());
}

/** Text typed by keys: an input event in the editor brings the change. */
async function type(text: string) {
  await run(() => {
    editorElement().dispatchEvent(new InputEvent("input", { inputType: "insertText", bubbles: true }));
    editor().commands.insertContentAt(editor().state.doc.content.size - 1, text);
  });
}

/** The editor's undo and redo as the author reaches them: keys or the browser's history input events. */
const request = {
  keyUndo: () => run(() => editorElement().dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }))),
  keyRedo: () => run(() => editorElement().dispatchEvent(new KeyboardEvent("keydown", { key: "y", ctrlKey: true, bubbles: true, cancelable: true }))),
  inputUndo: () => run(() => editorElement().dispatchEvent(new InputEvent("beforeinput", { inputType: "historyUndo", bubbles: true, cancelable: true }))),
};

describe("undo of stage edits on the write page", () => {
  it("takes the more recent of text step and stage step first, both ways", async () => {
    const ipc = await mount();
    expect(titles()).toEqual(["起", "承"]);
    await type("丁");
    await rename(1, "转");
    expect(ipc.row().stages[1].title).toBe("转");
    await type("戊");
    expect(shown()).toBe("甲𠀀乙\n😀丙丁戊");

    // Newest first: the text typed after the rename, then the rename, then the older text.
    await request.keyUndo();
    expect(shown()).toBe("甲𠀀乙\n😀丙丁");
    expect(sent(ipc, "restore_chapter_stages")).toHaveLength(0);
    await request.inputUndo();
    const restores = sent(ipc, "restore_chapter_stages");
    expect(restores).toHaveLength(1);
    expect(restores[0]).toMatchObject({ bookPath, chapterId: 1, content: "甲𠀀乙\n😀丙丁", activeDraftId: 1 });
    expect((restores[0].expected as StageSnapshot).stagesJson).toContain("转");
    expect(JSON.parse((restores[0].snapshot as StageSnapshot).stagesJson)).toEqual(STAGES);
    expect(ipc.row()).toMatchObject({ stages: STAGES, source: TEXT, manual: false, revision: 3 });
    expect(shown()).toBe("甲𠀀乙\n😀丙丁");
    expect(titles()).toEqual(["起", "承"]);
    await request.keyUndo();
    expect(shown()).toBe(TEXT);

    // Redo goes the other way: oldest undone first.
    await request.keyRedo();
    expect(shown()).toBe("甲𠀀乙\n😀丙丁");
    expect(sent(ipc, "restore_chapter_stages")).toHaveLength(1);
    await request.keyRedo();
    expect(sent(ipc, "restore_chapter_stages")).toHaveLength(2);
    expect(ipc.row()).toMatchObject({ manual: true, revision: 4 });
    expect(titles()).toEqual(["起", "转"]);
    await request.keyRedo();
    expect(shown()).toBe("甲𠀀乙\n😀丙丁戊");
  });

  it("follows the typed text at its own pace, and at once when the author reaches for it", async () => {
    await mount();
    const ranges = () => [...document.querySelectorAll("[data-range]")].map((e) => e.getAttribute("data-range"));
    expect(ranges()).toEqual(["0–5", "5–8"]);
    await type("丁");
    expect(ranges()).toEqual(["0–5", "5–8"]);
    await run(() => new Promise((resolve) => setTimeout(resolve, BAND_FOLLOW_MS + 50)));
    expect(ranges()).toEqual(["0–5", "5–9"]);
    await type("戊");
    await run(() => row(1).dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
    expect(ranges()).toEqual(["0–5", "5–10"]);
  });

  it("waits for typing to rest before it follows the text", async () => {
    await mount();
    const ranges = () => [...document.querySelectorAll("[data-range]")].map((e) => e.getAttribute("data-range"));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      // Each key comes before the last one has rested long enough.
      for (const letter of ["丁", "戊", "己", "庚", "辛"]) {
        await type(letter);
        await run(() => vi.advanceTimersByTime(BAND_FOLLOW_MS / 3));
      }
      expect(ranges()).toEqual(["0–5", "5–8"]);
      await run(() => vi.advanceTimersByTime(BAND_FOLLOW_MS * 2));
      expect(ranges()).toEqual(["0–5", "5–13"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps the step in place when the structure changed elsewhere, and the band's entries follow the history", async () => {
    const ipc = await mount();
    await contextMenu(row(0));
    expect([menuItem("撤销").disabled, menuItem("重做").disabled]).toEqual([true, true]);
    await rename(0, "开");
    ipc.touch();
    await contextMenu(row(0));
    expect(menuItem("撤销").disabled).toBe(false);
    await pick("撤销");
    expect(useAppStore.getState().toast?.text).toBe("这一章的结构已有新调整，请以当前版本为准");
    expect(ipc.row().stages[0].title).toBe("别处");
    // The step is back on the undo side: the author can try again, and nothing is left to redo.
    await contextMenu(row(0));
    expect([menuItem("撤销").disabled, menuItem("重做").disabled]).toEqual([false, true]);
    await pick("撤销");
    expect(sent(ipc, "restore_chapter_stages")).toHaveLength(2);
  });

  it("queues an undo behind a stage edit in flight and runs it once the edit ended", async () => {
    const ipc = await mount();
    await rename(1, "转");
    // A stage edit in flight makes undo wait in the queue instead of running beside it.
    let release: (a: StageEditResult) => void = () => undefined;
    const slow = ipc.handlers.save_chapter_stages;
    ipc.handlers.save_chapter_stages = (a) => new Promise<StageEditResult>((r) => (release = (x) => r(x))).then(() => slow(a) as StageEditResult);
    await rename(0, "开");
    await request.keyUndo();
    expect(sent(ipc, "restore_chapter_stages")).toHaveLength(0);
    await run(() => release({} as StageEditResult));
    // The queued undo ran after the edit ended and took the newest step: the second rename.
    const restores = sent(ipc, "restore_chapter_stages");
    expect(restores).toHaveLength(1);
    expect((restores[0].expected as StageSnapshot).stagesJson).toContain("开");
    expect(ipc.row().stages.map((s) => s.title)).toEqual(["起", "转"]);
  });

  it("a deletion across a stage boundary carries the moved stages into the next save", async () => {
    const ipc = await mount();
    const doc = editor().state.doc;
    // 乙, the line feed and 😀: units 3 to 7.
    await run(() => editor().commands.deleteRange({ from: offsetToPos(doc, 3), to: offsetToPos(doc, 7) }));
    expect(shown()).toBe("甲𠀀丙");
    expect(titles()).toEqual(["起", "承"]);
    // A deletion waits for the quiet time like any typing.
    expect(sent(ipc, "save_chapter")).toHaveLength(0);
    await renderedUntil(() => expect(sent(ipc, "save_chapter")).toHaveLength(1));
    expect(sent(ipc, "save_chapter")).toEqual([
      {
        bookPath,
        chapterId: 1,
        content: "甲𠀀丙",
        expectedHash: "h:" + TEXT,
        stageEdit: {
          content: "甲𠀀丙",
          stages: [
            { title: "起", startOffset: 0, endOffset: 3 },
            { title: "承", startOffset: 3, endOffset: 4 },
          ],
          manual: true,
          expectedRevision: 1,
        },
        activeDraftId: 1,
      },
    ]);
  });
});
