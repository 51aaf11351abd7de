import type { Editor } from "@tiptap/core";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMainCloser } from "../../../app/mainClose";
import { useAppStore } from "../../../store/appStore";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { WritePage } from "../WritePage";
import { fingerprint, positionKey } from "./writingPosition";

let root: Root | null = null;
const bookPath = "/w/雾港.dirad";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

interface Row {
  id: number;
  title: string;
  content: string;
  wordCount: number;
}

/** A two-chapter book whose saves succeed unless `failSaves` says otherwise. */
function fakeBook(
  rows: Row[] = [
    { id: 1, title: "第一章", content: "雾从海上来。", wordCount: 6 },
    { id: 2, title: "第二章", content: "天亮", wordCount: 2 },
  ],
) {
  const book = { rows, failSaves: null as string | null, today: 5 };
  const handlers: Record<string, Handler> = {
    list_volumes: () => [
      {
        id: 10,
        title: "上卷",
        chapters: book.rows.map((r) => ({ id: r.id, volumeId: 10, title: r.title, wordCount: r.wordCount, changeStatus: "clean", arcId: null })),
      },
    ],
    word_stats: () => ({ bookWords: 8, todayWords: book.today }),
    get_chapter: (a) => {
      const r = book.rows.find((x) => x.id === a.chapterId)!;
      return {
        id: r.id,
        draftId: 1,
        title: r.title,
        content: r.content,
        contentHash: "h:" + r.content,
        wordCount: r.wordCount,
        changeStatus: "clean",
        stagesManual: false,
        stagesRevision: 0,
      };
    },
    save_chapter: (a) => {
      if (book.failSaves) return Promise.reject(book.failSaves);
      const r = book.rows.find((x) => x.id === a.chapterId)!;
      r.content = a.content as string;
      r.wordCount = [...r.content].filter((c) => c.trim() !== "").length;
      return {
        wordCount: r.wordCount,
        changeStatus: "modified",
        contentHash: "h:" + r.content,
        stats: { bookWords: 99, todayWords: book.today },
        stagesManual: false,
        stagesRevision: 0,
      };
    },
    rename_chapter: (a) => (a.title as string).trim(),
    create_chapter: () => {
      const made = { id: 7, title: "第一章", content: "", wordCount: 0 };
      book.rows.push(made);
      return { id: 7, volumeId: 10, title: "第一章", wordCount: 0, changeStatus: "new", arcId: null };
    },
  };
  return { book, handlers };
}

async function mount(handlers: Record<string, Handler>, prepare?: () => void): Promise<FakeIpc> {
  const ipc = installFakeIpc(handlers);
  useAppStore.getState().setBook({ path: bookPath, title: "雾港", draftId: 1 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
  prepare?.();
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const tabId = useAppStore.getState().activeTabId!;
  await act(async () => {
    root!.render(<WritePage page={{ view: "write", draftScope: 1 }} tabId={tabId} />);
    await settle(30);
  });
  return ipc;
}

const editorElement = () => document.querySelector<HTMLElement>('[aria-label="章节正文"]');
const editor = () => (editorElement() as unknown as { editor: Editor }).editor;
const shown = () => [...(editorElement()?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n");
const statusText = () => document.querySelector(".write-save-state")?.textContent;
const words = () => document.querySelector(".write-words")?.textContent;
const sent = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const chapterButton = (title: string) => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === title)!;

async function type(text: string) {
  await act(async () => {
    editor().commands.insertContentAt(editor().state.doc.content.size - 1, text);
    await settle();
  });
}
async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    await settle(20);
  });
}
async function run(fn: () => unknown) {
  await act(async () => {
    await fn();
    await settle(30);
  });
}

describe("chapter editor on the write page", () => {
  it("saves typing after a second of quiet and shows state, words and the saved count", async () => {
    const { handlers } = fakeBook();
    const ipc = await mount(handlers);
    expect(shown()).toBe("雾从海上来。");
    expect(words()).toBe("本章 6 字 · 今天写了 5 字");
    await type("船");
    expect(statusText()).toBe("正在输入…");
    expect(words()).toBe("本章 7 字 · 今天写了 5 字");
    expect(useAppStore.getState().tabSaveState).toBe("pending");
    await wait(1000);
    expect(sent(ipc, "save_chapter")).toEqual([{ bookPath, chapterId: 1, content: "雾从海上来。船", expectedHash: "h:雾从海上来。", activeDraftId: 1 }]);
    expect(statusText()).toBe("已保存");
    expect(document.querySelector('[aria-label="章节"]')!.textContent).toContain("全书 99 字");
  });

  it("neither counts nor saves what an input method composes, and saves the chosen text after its end", async () => {
    const { handlers } = fakeBook();
    const ipc = await mount(handlers);
    await type("船");
    const compose = (type: string) => editorElement()!.dispatchEvent(new CompositionEvent(type, { bubbles: true }));
    await run(() => compose("compositionstart"));
    // The pinyin enters the document as the input method shows it.
    await type("kao");
    await wait(3000);
    expect(shown()).toBe("雾从海上来。船kao");
    expect(words()).toBe("本章 7 字 · 今天写了 5 字");
    expect(sent(ipc, "save_chapter")).toEqual([]);
    // WebKit's order: the end first, then the chosen text in its place.
    await run(() => compose("compositionend"));
    await run(() => editor().commands.insertContentAt({ from: 8, to: 11 }, "靠岸"));
    await wait(0);
    expect(shown()).toBe("雾从海上来。船靠岸");
    expect(words()).toBe("本章 9 字 · 今天写了 5 字");
    expect(sent(ipc, "save_chapter").map((a) => a.content)).toEqual(["雾从海上来。船靠岸"]);
  });

  it("ends a composition whose end never came at the next key that no longer composes", async () => {
    const { handlers } = fakeBook();
    const ipc = await mount(handlers);
    await run(() => editorElement()!.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await type("船");
    expect(words()).toBe("本章 6 字 · 今天写了 5 字");
    await run(() => editorElement()!.dispatchEvent(new KeyboardEvent("keydown", { key: "a", isComposing: false, bubbles: true })));
    await wait(1000);
    expect(words()).toBe("本章 7 字 · 今天写了 5 字");
    expect(sent(ipc, "save_chapter").map((a) => a.content)).toEqual(["雾从海上来。船"]);
  });

  it("opens CR LF text as paragraphs and saves it back with LF", async () => {
    const { handlers } = fakeBook([{ id: 1, title: "第一章", content: "甲\r\n乙\r\r\n丙", wordCount: 3 }]);
    const ipc = await mount(handlers);
    expect(editorElement()!.querySelectorAll("p")).toHaveLength(4);
    await type("丁");
    await wait(1000);
    expect(sent(ipc, "save_chapter")[0].content).toBe("甲\n乙\n\n丙丁");
  });

  it("keeps failed text pending and on screen, refuses to open another chapter, and the close keeps the window", async () => {
    const { book, handlers } = fakeBook();
    book.failSaves = "读写书籍文件时出错：disk I/O error";
    const ipc = await mount({ ...handlers, orb_pending_close: () => false, close_main_window: () => null });
    await type("船");
    await wait(1000);
    expect(statusText()).toBe("保存失败，内容还在，稍后会再试");
    expect(document.querySelector(".write-save-state")!.className).toContain("is-error");
    await run(() => chapterButton("第二章").click());
    expect(useAppStore.getState().toast?.text).toBe("有内容还没保存成功，请稍后再试");
    expect(shown()).toBe("雾从海上来。船");
    expect(sent(ipc, "get_chapter").map((a) => a.chapterId)).toEqual([1]);

    // The window's close routine reaches this page's flush-all and stays open.
    await run(() => createMainCloser(() => 1000)());
    expect(useAppStore.getState().toast?.text).toMatch(/^有内容还没保存成功。再点一次会.*没保存的内容会丢失。$/);
    expect(sent(ipc, "close_main_window")).toEqual([]);

    book.failSaves = null;
    await wait(3000);
    expect(statusText()).toBe("已保存");
    expect(book.rows[0].content).toBe("雾从海上来。船");
    await run(() => createMainCloser(() => 2000)());
    expect(sent(ipc, "close_main_window")).toEqual([{ quit: false }]);
  });

  it("offers text of a deleted chapter for copying instead of blocking the next chapter", async () => {
    const { book, handlers } = fakeBook();
    book.failSaves = "找不到这一章，它可能已被删除";
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await mount(handlers);
    await type("最后一句");
    await wait(1000);
    const rescue = document.querySelector<HTMLTextAreaElement>('[aria-label="没能保存的内容"]')!;
    expect(rescue.value).toBe("雾从海上来。最后一句");
    expect(rescue.readOnly).toBe(true);
    expect(statusText()).toBe("有内容没能保存，请把它复制出来");
    await run(() => button("复制内容").click());
    expect(writeText).toHaveBeenCalledWith("雾从海上来。最后一句");
    await run(() => chapterButton("第二章").click());
    expect(shown()).toBe("天亮");
  });

  it("waits for the unmount's last save before a caller goes on", async () => {
    const { book, handlers } = fakeBook();
    await mount(handlers);
    await type("船");
    act(() => root!.unmount());
    root = null;
    let flushed = false;
    await run(() =>
      useAppStore
        .getState()
        .flushPending()
        .then(() => (flushed = true)),
    );
    expect(flushed).toBe(true);
    expect(book.rows[0].content).toBe("雾从海上来。船");
  });

  it("commits the title 800 ms after the last keystroke, not during composition", async () => {
    const { handlers } = fakeBook();
    const ipc = await mount(handlers);
    const field = document.querySelector<HTMLInputElement>('[aria-label="章节名"]')!;
    expect(field.maxLength).toBe(80);
    const input = (value: string) =>
      run(() => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        setter.call(field, value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await run(() => field.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true })));
    await input("雾");
    await wait(2000);
    expect(sent(ipc, "rename_chapter")).toEqual([]);
    await run(() => field.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true })));
    await wait(799);
    expect(sent(ipc, "rename_chapter")).toEqual([]);
    await wait(1);
    expect(sent(ipc, "rename_chapter")).toEqual([{ bookPath, chapterId: 1, title: "雾", activeDraftId: 1 }]);
    expect(chapterButton("雾")).toBeTruthy();
    await run(() => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(sent(ipc, "rename_chapter")).toHaveLength(1);
  });

  it("shows an empty book with a way to write the first chapter", async () => {
    const { handlers } = fakeBook([]);
    const ipc = await mount(handlers);
    expect(document.body.textContent).toContain("这本书还没有章节。");
    expect(editorElement()).toBeNull();
    await run(() => button("写第一章").click());
    expect(sent(ipc, "create_chapter")).toEqual([{ bookPath, volumeId: null, activeDraftId: 1 }]);
    expect(editorElement()).not.toBeNull();
  });

  it.each([
    ["the stored text still matches", "雾从海上来。", 2, 2],
    ["the text changed since", "雾从", 2, 6],
  ])("resumes at the remembered place when %s", async (_name, storedOn, offset, cursor) => {
    localStorage.setItem(positionKey(bookPath, 1), JSON.stringify({ chapterId: 1, offset, fingerprint: fingerprint(storedOn) }));
    await mount(fakeBook().handlers, () => useAppStore.setState({ writeFocus: { chapterId: 1, resume: true } }));
    const head = editor().state.selection.head;
    expect(head).toBe(cursor + 1);
  });

  it("reads the open chapter again when its text changed elsewhere, once nothing is pending", async () => {
    const { book, handlers } = fakeBook();
    const ipc = await mount(handlers);
    book.rows[0].content = "别处改过的正文";
    await run(() => useAppStore.getState().bumpTextVersion());
    expect(shown()).toBe("别处改过的正文");
    expect(sent(ipc, "list_catalogue_columns")).toHaveLength(2);
  });

  it("applies every title of a renumbering to the catalogue and the open chapter at once", async () => {
    const { handlers } = fakeBook([
      { id: 1, title: "第一章", content: "甲", wordCount: 1 },
      { id: 2, title: "第二章", content: "乙", wordCount: 1 },
      { id: 3, title: "第三章", content: "丙", wordCount: 1 },
    ]);
    const changes = [
      { chapterId: 1, before: "第一章", after: "第1章" },
      { chapterId: 2, before: "第二章", after: "第2章" },
      { chapterId: 3, before: "第三章", after: "第3章" },
    ];
    await mount({ ...handlers, preview_chapter_numbering: () => changes, apply_chapter_numbering: () => null });
    await run(() => document.querySelector<HTMLElement>('[aria-label="上卷：卷的操作"]')!.click());
    await run(() => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) => b.textContent === "智能排列章节")!.click());
    await run(() => button("确认改名").click());
    expect([...document.querySelectorAll(".catalogue-title")].map((b) => b.textContent)).toEqual(["第1章", "第2章", "第3章"]);
    expect(document.querySelector<HTMLInputElement>('[aria-label="章节名"]')!.value).toBe("第1章");
  });

  it("drops a chapter that arrives after the author went on to another one", async () => {
    const { handlers } = fakeBook();
    const late = deferred<unknown>();
    await mount({ ...handlers, get_chapter: (a) => (a.chapterId === 2 ? late.promise : handlers.get_chapter(a)) });
    await run(() => chapterButton("第二章").click());
    await run(() => useAppStore.setState({ writeFocus: { chapterId: 1, start: 2, end: 4 } }));
    await run(() => late.resolve(handlers.get_chapter({ chapterId: 2 })));
    expect(shown()).toBe("雾从海上来。");
    expect(chapterButton("第一章").getAttribute("aria-current")).toBe("true");
    expect(editor().state.selection.from).toBe(3);
    expect(editor().state.selection.to).toBe(5);
  });
});
