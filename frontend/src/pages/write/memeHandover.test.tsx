import type { Editor } from "@tiptap/core";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store/appStore";
import { chapterReads } from "../../test/chapterFixture";
import { settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { CARET_GONE } from "../memes/writingPosition";
import { mountWritePage } from "./writePageFixture";

let root: Root | null = null;
const bookPath = "/w/梗.dirad";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

const rows = [
  { id: 1, title: "第一章", content: "雾从海上来。" },
  { id: 2, title: "第二章", content: "天亮" },
  { id: 3, title: "第三章", content: "风" },
];

function handlers(): Record<string, Handler> {
  return {
    ...chapterReads(rows),
    word_stats: () => ({ bookWords: 9, todayWords: 0 }),
    save_chapter: (a) => ({
      wordCount: (a.content as string).length,
      changeStatus: "modified",
      contentHash: "h:" + (a.content as string),
      stats: { bookWords: 9, todayWords: 0 },
      stagesManual: false,
      stagesRevision: 0,
    }),
  };
}

let tabId = "";
async function mount(): Promise<FakeIpc> {
  const mounted = await mountWritePage(handlers(), bookPath, "梗", 30);
  root = mounted.root;
  tabId = useAppStore.getState().activeTabId!;
  return mounted.ipc;
}

const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]')!;
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const shown = () => [...editorElement().querySelectorAll("p")].map((p) => p.textContent).join("\n");
const chapterButton = (title: string) => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === title)!;
async function run(fn: () => unknown) {
  await act(async () => {
    await fn();
    await settle(30);
  });
}
const hand = (chapterId: number, offset: number, text = "绝绝子") =>
  run(() => useAppStore.setState({ memeInsertion: { chapterId, offset, draftId: 1, tabId, text } }));
const target = () => useAppStore.getState().memeWriteTarget;

describe("the write page and the memes page", () => {
  it("keeps the writing position on the open chapter's caret", async () => {
    await mount();
    expect(target()).toEqual({ chapterId: 1, offset: 0, draftId: 1, tabId });
    await run(() => editor().commands.setTextSelection(4));
    // Another tab shown (the memes page): the caret where the author stopped.
    await run(() => useAppStore.setState({ activeTabId: "elsewhere" }));
    expect(target()).toEqual({ chapterId: 1, offset: 3, draftId: 1, tabId });
    await run(() => useAppStore.setState({ activeTabId: tabId }));
    await run(() => chapterButton("第二章").click());
    expect(target()).toMatchObject({ chapterId: 2 });
  });

  it("sets no writing position while the memes module is off", async () => {
    useAppStore.setState({ prefs: { modules: { memes: false } } as never, memeWriteTarget: null });
    await mount();
    expect(shown()).toBe("雾从海上来。");
    expect(target()).toBeNull();
    useAppStore.setState({ prefs: null });
  });

  it("inserts the title at the caret as one undo step, saves it and moves the position after it", async () => {
    const ipc = await mount();
    await hand(1, 3);
    expect(shown()).toBe("雾从海绝绝子上来。");
    expect(useAppStore.getState().memeInsertion).toBeNull();
    expect(target()).toEqual({ chapterId: 1, offset: 6, draftId: 1, tabId });
    // Typing right after is a step of its own.
    await run(() => editor().commands.insertContent("啊"));
    expect(shown()).toBe("雾从海绝绝子啊上来。");
    await run(() => editor().commands.undo());
    expect(shown()).toBe("雾从海绝绝子上来。");
    await run(() => editor().commands.undo());
    expect(shown()).toBe("雾从海上来。");
    await run(() => editor().commands.redo());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
      await settle(20);
    });
    expect(ipc.calls.filter((c) => c.cmd === "save_chapter").at(-1)?.args.content).toBe("雾从海绝绝子上来。");
  });

  it("clamps an offset past the end and keeps a title on one line", async () => {
    await mount();
    await hand(1, 99, "上\n头");
    expect(shown()).toBe("雾从海上来。上 头");
  });

  it("waits while an input method composes and inserts after its end", async () => {
    await mount();
    await run(() => editorElement().dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await hand(1, 0);
    expect(shown()).toBe("雾从海上来。");
    expect(useAppStore.getState().memeInsertion).not.toBeNull();
    await run(() => editorElement().dispatchEvent(new CompositionEvent("compositionend", { bubbles: true })));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
      await settle(20);
    });
    expect(shown()).toBe("绝绝子雾从海上来。");
    expect(useAppStore.getState().memeInsertion).toBeNull();
  });

  it.each<[string, (ipc: FakeIpc) => unknown]>([
    ["the caret was in a chapter this tab no longer shows", () => hand(2, 1)],
    [
      "another window changed the stored chapter",
      (ipc) => {
        const read = ipc.handlers.get_chapter;
        ipc.handlers.get_chapter = (a) => ({ ...(read(a) as object), content: "雾散了。", contentHash: "h:雾散了。" });
        return hand(1, 0);
      },
    ],
  ])("refuses and offers to copy the title when %s", async (_case, change) => {
    const ipc = await mount();
    await run(() => change(ipc));
    expect(useAppStore.getState().memeInsertion).toBeNull();
    const toast = useAppStore.getState().toast;
    expect(toast?.text).toBe(CARET_GONE);
    expect(toast?.action?.label).toBe("复制梗名");
    expect(shown()).toBe("雾从海上来。");
    expect(ipc.calls.some((c) => c.cmd === "save_chapter")).toBe(false);
  });

  it("drops the writing position when no chapter is shown or the page leaves its tab", async () => {
    await mount();
    expect(target()).toMatchObject({ chapterId: 1, tabId });
    act(() => root?.unmount());
    root = null;
    expect(target()).toBeNull();
  });

  it("drops an insertion for another draft", async () => {
    await mount();
    await run(() => useAppStore.setState({ memeInsertion: { chapterId: 1, offset: 0, draftId: 2, tabId, text: "梗" } }));
    expect(useAppStore.getState().memeInsertion).toBeNull();
    expect(shown()).toBe("雾从海上来。");
  });
});
