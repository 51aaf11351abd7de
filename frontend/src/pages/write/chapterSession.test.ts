import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store/appStore";
import { chapterReads, type ChapterRow } from "../../test/chapterFixture";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { ChapterSession, CLASHED_TEXT, withLocalStatus } from "./chapterSession";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";
import { TYPING_REST_MS } from "./chapterSessionBase";
import { afterNextFrame } from "./editor/afterFrame";
import { BOOK_CHANGED_TEXT, TEXT_MOVED_TEXT, UNSAVED_TEXT } from "./editor/saveCycle";
import { fingerprint, positionKey } from "./editor/writingPosition";

const bookPath = "/w/潮声.dirad";

/** A book of two chapters in one volume; `get_chapter` and `save_chapter` can be replaced per test. */
function fakeBook(
  rows: ChapterRow[] = [
    { id: 1, title: "第一章", content: "江上起了雾。" },
    { id: 2, title: "第二章", content: "船到了渡口。" },
  ],
) {
  const handlers: Record<string, Handler> = {
    ...chapterReads(rows),
    word_stats: () => ({ bookWords: 12, todayWords: 3 }),
    save_chapter: (a) => {
      const r = rows.find((x) => x.id === a.chapterId)!;
      r.content = a.content as string;
      return {
        wordCount: r.content.length,
        changeStatus: "modified",
        contentHash: "h:" + r.content,
        stats: { bookWords: 20, todayWords: 4 },
        stagesManual: false,
        stagesRevision: 0,
      };
    },
  };
  return { rows, handlers };
}

/** The editor as the session sees it: a handle that records what it was asked to do. */
function fakeEditor() {
  const calls: string[] = [];
  const handle: ChapterEditorHandle = {
    focusRange: (start, end) => calls.push(`focus ${start}-${end}`),
    hasFocus: () => false,
    cursorOffset: () => 0,
    text: () => "",
    undoDepth: () => 0,
    redoDepth: () => 0,
    undo: () => calls.push("undo"),
    redo: () => calls.push("redo"),
    closeHistory: () => calls.push("close"),
    scrollTop: () => scroll.top,
    scrollTo: (top) => calls.push(`scroll ${top}`),
  };
  const scroll = { top: 0 };
  return { handle, calls, scroll };
}

let ipc: FakeIpc;
let session: ChapterSession;
let editor: ReturnType<typeof fakeEditor>;
let ends: (() => void)[];

function start(handlers: Record<string, Handler>, { withEditor = true } = {}) {
  ipc = installFakeIpc(handlers);
  useAppStore.getState().setBook({ path: bookPath, title: "潮声", draftId: 1 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
  editor = fakeEditor();
  const tabId = useAppStore.getState().activeTabId!;
  session = new ChapterSession({ tabId, editor: () => (withEditor ? editor.handle : null) });
  session.follow(bookPath, true);
  ends.push(session.startSaving(bookPath));
  return session;
}

const state = () => session.getState();
const sent = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  ends = [];
});
afterEach(() => {
  for (const end of ends) end();
});

/** Resolves once a step queued now after the next frame has run, so any queued before it have too. */
const nextFrame = () => new Promise<void>((resolve) => afterNextFrame(resolve));
/** Resolves once typing has rested. */
const rest = () => new Promise<void>((resolve) => setTimeout(resolve, TYPING_REST_MS + 30));

describe("opening chapters", () => {
  it("opens the remembered chapter on the first read, with its text, words, stages and catalogue", async () => {
    localStorage.setItem(positionKey(bookPath, 1), JSON.stringify({ chapterId: 2, offset: 0, fingerprint: fingerprint("") }));
    start(fakeBook().handlers);
    const seen: number[] = [];
    session.subscribe(() => seen.push(state().volumes.length));
    await session.load(undefined);
    expect(state().loading).toBe(false);
    expect(state().loaded).toBe(true);
    expect(state().chapter?.id).toBe(2);
    expect(state().liveText).toBe("船到了渡口。");
    expect(state().chapterWords).toBe(6);
    expect(state().stats).toEqual({ bookWords: 12, todayWords: 3 });
    expect(state().stage).toEqual({ content: "船到了渡口。", stages: null, manual: false, revision: 0, anchor: null });
    expect(seen.length).toBeGreaterThan(0);
    expect(useAppStore.getState().chapterCatalog[1]?.map((c) => c.title)).toEqual(["第一章", "第二章"]);
    expect(session.openText()).toBe("船到了渡口。");
  });

  it("turns a failed first read into the page's error text and reads again on retry", async () => {
    const book = fakeBook();
    start({ ...book.handlers, list_volumes: () => Promise.reject("读写书籍文件时出错：disk I/O error") });
    await session.load(undefined);
    expect(state().loadError).toBe("没能读取章节：读写书籍文件时出错：disk I/O error");
    expect(state().chapter).toBeNull();
    const before = state().attempt;
    session.retry();
    expect(state().attempt).toBe(before + 1);
    ipc.handlers.list_volumes = book.handlers.list_volumes;
    await session.load(undefined);
    expect(state().loadError).toBeNull();
    expect(state().chapter?.id).toBe(1);
  });

  it("installs only the chapter asked for last when answers arrive out of order", async () => {
    const book = fakeBook();
    const slow = deferred<unknown>();
    start({ ...book.handlers, get_chapter: (a) => (a.chapterId === 2 ? slow.promise : book.handlers.get_chapter(a)) });
    session.open(2);
    await settle(20);
    session.open(1);
    await settle(20);
    expect(state().chapter?.id).toBe(1);
    slow.resolve(book.handlers.get_chapter({ chapterId: 2 }));
    await settle(20);
    expect(state().chapter?.id).toBe(1);
    expect(state().liveText).toBe("江上起了雾。");
  });

  it("refuses to leave a chapter whose text is not saved yet, and keeps it open", async () => {
    const book = fakeBook();
    const hanging = deferred<unknown>();
    start({ ...book.handlers, save_chapter: () => hanging.promise });
    await session.load(undefined);
    session.editorChanged("江上起了大雾。");
    session.open(2);
    await settle(20);
    expect(useAppStore.getState().toast?.text).toBe(UNSAVED_TEXT);
    expect(state().chapter?.id).toBe(1);
    expect(sent("get_chapter").map((a) => a.chapterId)).toEqual([1]);
  });

  it("closes the editor when the catalogue is left empty", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    session.open(null);
    expect(state().chapter).toBeNull();
    expect(state().liveText).toBe("");
    expect(state().stage).toBeNull();
    expect(session.openText()).toBeNull();
  });
});

describe("focus", () => {
  it("applies a resume focus once the new editor view asks for it, and an open chapter's focus at once", async () => {
    localStorage.setItem(positionKey(bookPath, 1), JSON.stringify({ chapterId: 1, offset: 2, fingerprint: fingerprint("江上起了雾。") }));
    start(fakeBook().handlers);
    useAppStore.setState({ writeFocus: { chapterId: 1, resume: true } });
    await session.load(undefined);
    expect(useAppStore.getState().writeFocus).toBeNull();
    expect(editor.calls).toEqual([]);
    session.applyPendingFocus();
    session.applyPendingFocus();
    expect(editor.calls).toEqual(["focus 2-2"]);
    session.follow(bookPath, true);
    useAppStore.setState({ writeFocus: { chapterId: 1, start: 3, end: 5 } });
    session.showRequested(useAppStore.getState().writeFocus);
    await settle(10);
    expect(editor.calls).toEqual(["focus 2-2", "focus 3-5"]);
    expect(useAppStore.getState().writeFocus).toBeNull();
  });

  it("leaves a request of another page for later while the catalogue lacks its chapter or the tab is inactive", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    session.showRequested({ chapterId: 9 });
    session.follow(bookPath, false);
    session.showRequested({ chapterId: 2 });
    await settle(20);
    expect(state().chapter?.id).toBe(1);
    session.follow(bookPath, true);
    session.showRequested({ chapterId: 2 });
    await settle(20);
    expect(state().chapter?.id).toBe(2);
  });
});

describe("outside changes and saves", () => {
  it("reads catalogue and open chapter again into a new editor view after the text changed elsewhere", async () => {
    const book = fakeBook();
    start(book.handlers);
    await session.load(undefined);
    const epoch = state().epoch;
    book.rows[0].content = "江上起了雾，又散了。";
    const stop = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await settle(30);
    stop?.();
    expect(state().liveText).toBe("江上起了雾，又散了。");
    expect(state().epoch).toBe(epoch + 1);
    expect(sent("list_catalogue_columns")).toHaveLength(2);
    // The same version again reads nothing more.
    const reads = sent("get_chapter").length;
    const again = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await settle(30);
    again?.();
    expect(sent("get_chapter")).toHaveLength(reads);
  });

  it("keeps the reader's place in the new view of a text changed elsewhere or restored, not in another chapter", async () => {
    const book = fakeBook();
    start(book.handlers);
    await session.load(undefined);
    session.applyPendingFocus();
    editor.calls.length = 0;
    editor.scroll.top = 420;
    book.rows[0].content = "江上起了雾，又散了。";
    const stop = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await settle(30);
    stop?.();
    expect(state().liveText).toBe("江上起了雾，又散了。");
    session.applyPendingFocus();
    expect(editor.calls).toEqual(["scroll 420"]);
    // Asked for once: a later view asks for nothing it was not given.
    session.applyPendingFocus();
    editor.scroll.top = 90;
    await session.reloadChapter(1);
    session.applyPendingFocus();
    expect(editor.calls).toEqual(["scroll 420", "scroll 90"]);
    // Asked for a new view, then another chapter opened before it came: that one starts at its top.
    book.rows[0].content = "江上起了雾，又散了，天亮了。";
    const next = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await settle(30);
    next?.();
    session.showRequested({ chapterId: 2 });
    await settle(20);
    expect(state().chapter?.id).toBe(2);
    session.applyPendingFocus();
    expect(editor.calls.filter((c) => c.startsWith("scroll"))).toEqual(["scroll 420", "scroll 90"]);
  });

  it("keeps only the author's paragraphs since the last save when another book or draft is open now", async () => {
    vi.useFakeTimers();
    const book = fakeBook([{ id: 1, title: "第一章", content: "江上起了雾。\n船到了渡口。" }]);
    start({ ...book.handlers, save_chapter: () => Promise.reject(BOOK_CHANGED_TEXT) });
    await session.load(undefined);
    session.editorChanged("江上起了雾。\n船到了渡口。\n天亮了。");
    await vi.advanceTimersByTimeAsync(1000);
    expect(state().lost).toEqual({ chapterId: 1, text: "第 3 段\n天亮了。", reason: BOOK_CHANGED_TEXT });
  });

  it("takes on a text changed elsewhere: typing in another paragraph is saved onto it, typing in the same one kept to copy", async () => {
    vi.useFakeTimers();
    const book = fakeBook([{ id: 1, title: "第一章", content: "江上起了雾。\n船到了渡口。" }]);
    const row = book.rows[0];
    // The back end's rule: a save made on another text than the stored one is refused.
    start({
      ...book.handlers,
      save_chapter: (a) => (a.expectedHash === "h:" + row.content ? book.handlers.save_chapter(a) : Promise.reject(TEXT_MOVED_TEXT)),
    });
    await session.load(undefined);
    session.editorChanged("江上起了雾。\n船到了渡口，天亮了。");
    row.content = "江上起了大雾。\n船到了渡口。";
    const epoch = state().epoch;
    await vi.advanceTimersByTimeAsync(1000);
    // The merged text is saved like typing, after its quiet time.
    await vi.advanceTimersByTimeAsync(1000);
    expect(row.content).toBe("江上起了大雾。\n船到了渡口，天亮了。");
    expect(state().liveText).toBe(row.content);
    expect(state().epoch).toBe(epoch + 1);
    expect(state().lost).toBeNull();

    // Told of its own save, the page reads nothing; told of another writer, it reads the chapter.
    const reads = sent("get_chapter").length;
    session.textChangedElsewhere({ bookPath, chapters: [{ id: 1, contentHash: "h:" + row.content }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("get_chapter")).toHaveLength(reads);
    session.editorChanged("江上起了大雾。\n船到了渡口，天亮了又黑了。");
    row.content = "江上起了大雾。\n船到了别处。";
    session.textChangedElsewhere({ bookPath, chapters: [{ id: 1, contentHash: "h:" + row.content }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("get_chapter")).toHaveLength(reads + 1);
    expect(state().liveText).toBe("江上起了大雾。\n船到了别处。");
    // Only the author's own paragraph is kept, under its place.
    expect(state().lost).toEqual({ chapterId: 1, text: "第 2 段\n船到了渡口，天亮了又黑了。", reason: CLASHED_TEXT });
    await vi.advanceTimersByTimeAsync(3000);
    expect(row.content).toBe("江上起了大雾。\n船到了别处。");
  });

  it("reads the book's figures again after another writer's commit, not after its own save", async () => {
    vi.useFakeTimers();
    const book = fakeBook();
    let today = 3;
    start({ ...book.handlers, word_stats: () => ({ bookWords: 12, todayWords: today }) });
    await session.load(undefined);
    session.editorChanged("江上起了雾，天亮了。");
    await vi.advanceTimersByTimeAsync(1000);
    expect(state().stats).toEqual({ bookWords: 20, todayWords: 4 });
    const reads = sent("word_stats").length;
    // The event of this page's own save.
    session.textChangedElsewhere({ bookPath, chapters: [{ id: 1, contentHash: "h:" + book.rows[0].content }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("word_stats")).toHaveLength(reads);
    // Another tab wrote in a chapter this page does not show.
    today = 9;
    session.textChangedElsewhere({ bookPath, chapters: [{ id: 2, contentHash: "h:船到了渡口，雾散了。" }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("word_stats")).toHaveLength(reads + 1);
    expect(state().stats).toEqual({ bookWords: 12, todayWords: 9 });
    // Another book's commit is not this page's.
    session.textChangedElsewhere({ bookPath: "/w/别的书.dirad", chapters: [{ id: 2 }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("word_stats")).toHaveLength(reads + 1);
  });

  it("reads the catalogue again after another writer changed it, and the open chapter takes its new title", async () => {
    const book = fakeBook();
    start(book.handlers);
    await session.load(undefined);
    await settle();
    const reads = sent("list_catalogue_columns").length;
    expect(state().chapter?.title).toBe("第一章");
    // Another book's change is not this page's.
    session.catalogueChangedElsewhere({ bookPath: "/w/别的书.dirad" });
    await settle();
    expect(sent("list_catalogue_columns")).toHaveLength(reads);
    // Another tab renamed the open chapter and made a new one; told twice while the first read runs.
    book.rows[0].title = "雨夜";
    book.rows.push({ id: 3, title: "第三章", content: "" });
    session.catalogueChangedElsewhere({ bookPath });
    session.catalogueChangedElsewhere({ bookPath });
    session.catalogueChangedElsewhere({ bookPath });
    await settle();
    await settle();
    expect(sent("list_catalogue_columns")).toHaveLength(reads + 2);
    expect(state().volumes.flatMap((v) => v.chapters.map((c) => c.title))).toEqual(["雨夜", "第二章", "第三章"]);
    expect(state().chapter?.title).toBe("雨夜");
  });

  it("waits with the outside reload while typed text cannot be saved", async () => {
    vi.useFakeTimers();
    const book = fakeBook();
    let fail = true;
    start({ ...book.handlers, save_chapter: (a) => (fail ? Promise.reject("磁盘已满") : book.handlers.save_chapter(a)) });
    await session.load(undefined);
    session.editorChanged("江上起了大雾。");
    const stop = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await vi.advanceTimersByTimeAsync(100);
    expect(sent("get_chapter")).toHaveLength(1);
    fail = false;
    await vi.advanceTimersByTimeAsync(2500);
    stop?.();
    expect(sent("get_chapter")).toHaveLength(2);
    expect(state().liveText).toBe("江上起了大雾。");
  });

  it("shows the local status of unsaved edits against the clean text the book reported", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    expect(state().localStatus).toBeNull();
    session.editorChanged("江上起了大雾。");
    expect(state().localStatus).toBe("modified");
    session.editorChanged("江上，起了雾");
    expect(state().localStatus).toBe("clean");
    const shown = withLocalStatus(state().volumes, 1, state().localStatus);
    expect(shown[0].chapters.map((c) => c.changeStatus)).toEqual(["clean", "clean"]);
    expect(withLocalStatus(state().volumes, 1, "modified")[0].chapters.map((c) => c.changeStatus)).toEqual(["modified", "clean"]);
  });

  it("hands the stages of a save answer over only while the editor still shows the saved text", async () => {
    vi.useFakeTimers();
    const book = fakeBook();
    const answers: ReturnType<typeof deferred<unknown>>[] = [];
    start({ ...book.handlers, save_chapter: () => (answers.push(deferred()), answers.at(-1)!.promise) });
    await session.load(undefined);
    session.editorChanged("江上起了大雾。");
    await vi.advanceTimersByTimeAsync(1000);
    expect(answers).toHaveLength(1);
    const staged = { wordCount: 7, changeStatus: "modified", stagesManual: true, stagesRevision: 3, stages: [{ id: "s1" }] };
    session.editorChanged("江上起了大雾。又一句");
    answers[0].resolve(staged);
    await vi.advanceTimersByTimeAsync(0);
    expect(state().stage?.revision).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    answers[1].resolve({ ...staged, stagesRevision: 4 });
    await vi.advanceTimersByTimeAsync(0);
    expect(state().stage).toMatchObject({ content: "江上起了大雾。又一句", manual: true, revision: 4 });
    expect(state().volumes[0].chapters[0]).toMatchObject({ wordCount: 7, changeStatus: "modified" });
  });
});

describe("input method compositions", () => {
  it("holds a save that falls due while composing and writes the composed text once it ends", async () => {
    vi.useFakeTimers();
    start(fakeBook().handlers);
    await session.load(undefined);
    session.editorChanged("江上起了大雾。");
    session.editorComposing(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent("save_chapter")).toEqual([]);
    expect(state().saveState).toBe("pending");
    // The editor hands on the chosen text, then ends the composition.
    session.editorChanged("江上起了大雾。船来了");
    session.editorComposing(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent("save_chapter").map((a) => a.content)).toEqual(["江上起了大雾。船来了"]);
    expect(state().chapterWords).toBe(10);
  });

  it("keeps the editor through an outside change while composing and reads again after", async () => {
    vi.useFakeTimers();
    const book = fakeBook();
    start(book.handlers);
    await session.load(undefined);
    const epoch = state().epoch;
    session.editorComposing(true);
    book.rows[0].content = "别处改过。";
    const stop = session.followTextVersion(useAppStore.getState().textVersion + 1, state().cycle);
    await vi.advanceTimersByTimeAsync(2500);
    expect(sent("get_chapter")).toHaveLength(1);
    expect(state().epoch).toBe(epoch);
    session.editorComposing(false);
    await vi.advanceTimersByTimeAsync(2500);
    stop?.();
    expect(sent("get_chapter")).toHaveLength(2);
    expect(state().liveText).toBe("别处改过。");
    expect(state().epoch).toBe(epoch + 1);
  });
});

describe("the local change status from the editor's counts", () => {
  it("follows edits that touch no letter without reading the text, and compares when the letters may match", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    // Counts that disagree with the text show which path was taken: only a comparison reads the text.
    session.editorChanged("江上起了雾。", { words: 6, letters: 6, lettersTouched: true });
    expect(state().localStatus).toBe("modified");
    session.editorChanged("江上起了雾。，", { words: 7, letters: 5, lettersTouched: true });
    expect(state().localStatus).toBe("clean");
    // Said to touch no letter, so the earlier comparison stands even though these letters differ.
    session.editorChanged("江上起了雨。，，", { words: 8, letters: 5, lettersTouched: false });
    expect(state().localStatus).toBe("clean");
    session.editorChanged("江上起了雨。", { words: 6, letters: 5, lettersTouched: true });
    expect(state().localStatus).toBe("modified");
    session.editorChanged("江上起了雨。 ", { words: 6, letters: 5, lettersTouched: false });
    expect(state().localStatus).toBe("modified");
    expect(state().chapterWords).toBe(6);
  });
});

describe("titles", () => {
  it("takes the stored title into catalogue, open chapter and the store, and drops an answer after the book changed", async () => {
    const book = fakeBook();
    const late = deferred<unknown>();
    start({ ...book.handlers, rename_chapter: (a) => (a.title === "迟到" ? late.promise : (a.title as string).trim()) });
    await session.load(undefined);
    session.commitTitle(1, " 起雾 ");
    await settle(20);
    expect(state().chapter?.title).toBe("起雾");
    expect(state().volumes[0].chapters.map((c) => c.title)).toEqual(["起雾", "第二章"]);
    expect(useAppStore.getState().chapterCatalog[1]?.map((c) => c.title)).toEqual(["起雾", "第二章"]);

    session.commitTitle(1, "迟到");
    useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }));
    late.resolve("迟到");
    await settle(20);
    expect(state().chapter?.title).toBe("起雾");
    expect(sent("rename_chapter")).toHaveLength(2);
  });

  it("applies a renumbering and its undo to the catalogue and the open chapter", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    const changes = [
      { chapterId: 1, before: "第一章", after: "第1章" },
      { chapterId: 2, before: "第二章", after: "第2章" },
    ];
    session.applyTitles(changes, false);
    expect(state().chapter?.title).toBe("第1章");
    expect(state().volumes[0].chapters.map((c) => c.title)).toEqual(["第1章", "第2章"]);
    session.applyTitles(changes, true);
    expect(state().chapter?.title).toBe("第一章");
    expect(state().volumes[0].chapters.map((c) => c.title)).toEqual(["第一章", "第二章"]);
  });
});

describe("undo history", () => {
  it("keeps one history per editor view and a new one for the next view", async () => {
    const book = fakeBook();
    start(book.handlers);
    expect(session.undo()).toBeNull();
    await session.load(undefined);
    const first = session.undo();
    expect(first).not.toBeNull();
    expect(session.undo()).toBe(first);
    const before = state().history;
    session.editorTransaction(true, false);
    expect(state().history).toBe(before + 1);
    session.editorTransaction(false, false);
    expect(state().history).toBe(before + 1);
    await session.reloadChapter(1);
    expect(session.undo()).not.toBe(first);
    session.open(2);
    await settle(20);
    expect(session.undo()).not.toBe(first);
  });

  it("tells its listeners once per keystroke, after its frame, with the state current at once", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    session.undo();
    // The first edit also turns the save state to pending; the keystrokes after it change the text alone.
    session.editorChanged("江上起了大雾");
    await nextFrame();
    let told = 0;
    session.subscribe(() => (told += 1));
    const before = state().history;
    // The editor's order for one typed character: its transaction, the caret, the text.
    session.editorTransaction(true, false);
    session.setCursor(7);
    session.editorChanged("江上起了大雾。");
    expect(state()).toMatchObject({ history: before + 1, cursor: 7, liveText: "江上起了大雾。" });
    await Promise.resolve();
    expect(told).toBe(0);
    await nextFrame();
    expect(told).toBe(1);

    // A caret move alone, and a repeated one that changes nothing.
    session.editorTransaction(false, false);
    session.setCursor(2);
    expect(state().cursor).toBe(2);
    await nextFrame();
    expect(told).toBe(2);
    session.setCursor(2);
    await nextFrame();
    expect(told).toBe(2);

    // An update of the page in between tells what was held at once, and nothing is told twice.
    session.setCursor(3);
    session.retry();
    expect(told).toBe(3);
    await nextFrame();
    expect(told).toBe(3);
  });

  it("keeps what keys typed from its listeners until typing rests, and tells an undo, a paste or another chapter at once", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    session.undo();
    session.editorChanged("江上起了大雾", undefined, true);
    await rest();
    let told = 0;
    session.subscribe(() => (told += 1));
    // Keys closer together than the rest: their transactions, carets and texts reach no listener.
    for (const text of ["江上起了大雾。", "江上起了大雾。船", "江上起了大雾。船来"]) {
      session.editorTransaction(true, false);
      session.setCursor(text.length);
      session.editorChanged(text, undefined, true);
      await nextFrame();
    }
    expect(state()).toMatchObject({ liveText: "江上起了大雾。船来", cursor: 9 });
    expect(session.typingRests()).toBe(true);
    expect(told).toBe(0);
    await rest();
    expect(told).toBe(1);
    expect(session.typingRests()).toBe(false);

    // An undo or a paste while typing waits: told after its frame, and nothing more at the rest.
    for (const [typed, untyped] of [
      ["江上起了大雾。船来了", "江上起了大雾。船来"],
      ["江上起了大雾。船来啊", "江上起了大雾。船来啊，渡口"],
    ]) {
      const before = told;
      session.editorChanged(typed, undefined, true);
      session.editorTransaction(true, true);
      session.editorChanged(untyped);
      expect(session.typingRests()).toBe(false);
      await nextFrame();
      expect(told).toBe(before + 1);
      expect(state().liveText).toBe(untyped);
    }
    const settled = told;
    await rest();
    expect(told).toBe(settled);

    // Another chapter opened while typing waits is told at once.
    session.editorChanged("江上起了大雾。船来啊，渡口。", undefined, true);
    await session.saveCycle()!.flushAll();
    expect(session.typingRests()).toBe(true);
    const saved = told;
    session.open(2);
    await vi.waitFor(() => expect(state().chapter?.id).toBe(2));
    expect(session.typingRests()).toBe(false);
    expect(told).toBeGreaterThan(saved);
    expect(state().liveText).toBe("船到了渡口。");
  });

  it("closes the editor's text history around a stage edit", async () => {
    start(fakeBook().handlers);
    await session.load(undefined);
    const undo = session.undo()!;
    await undo.history.record(async () => ({ undo: async () => true, redo: async () => true }) as never).catch(() => undefined);
    expect(editor.calls.filter((c) => c === "close")).toHaveLength(2);
  });
});

describe("stages an analysis run wrote", () => {
  const written = [{ title: "起雾", startOffset: 0, endOffset: 6, moods: [] }];
  let ran = false;
  function startWithRun() {
    ran = false;
    const book = fakeBook();
    start({ ...book.handlers, get_chapter: (a) => ({ ...(book.handlers.get_chapter(a) as object), ...(ran ? { stages: written, stagesRevision: 1 } : {}) }) });
  }

  it("reads the open chapter's stages again and keeps the text typed meanwhile, the editor view and its undo history", async () => {
    startWithRun();
    await session.load(undefined);
    const { epoch } = state();
    const undo = session.undo();
    session.editorChanged("江上起了大雾。");
    ran = true;
    session.stagesWrittenElsewhere();
    await settle(20);
    expect(state().stage).toMatchObject({ content: "江上起了雾。", stages: written, revision: 1 });
    expect(state().liveText).toBe("江上起了大雾。");
    expect(session.openText()).toBe("江上起了大雾。");
    expect(state().epoch).toBe(epoch);
    expect(session.undo()).toBe(undo);
  });

  it("leaves the read to a tab in the background until it is shown, and reads once for marks that come during a read", async () => {
    startWithRun();
    await session.load(undefined);
    const reads = sent("get_chapter").length;
    session.follow(bookPath, false);
    ran = true;
    session.stagesWrittenElsewhere();
    await settle(20);
    expect(sent("get_chapter")).toHaveLength(reads);
    expect(state().stage?.revision).toBe(0);

    session.follow(bookPath, true);
    session.catchUpStages();
    session.stagesWrittenElsewhere();
    session.stagesWrittenElsewhere();
    await settle(20);
    expect(state().stage).toMatchObject({ stages: written, revision: 1 });
    // The first read, and one more for the marks made while it was out.
    expect(sent("get_chapter")).toHaveLength(reads + 2);
    session.catchUpStages();
    await settle(20);
    expect(sent("get_chapter")).toHaveLength(reads + 2);
  });
});
