import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameNote } from "../../../bridge/wireFrames";
import { freshNote } from "./frameModel";
import { FrameNotesStore, UNSAVED_NOTES_TEXT, type FrameNotesBackend } from "./frameNotesStore";

const BOOK = "/books/a.dirad";
const note = (frameId: string, noteText: string, extra: Partial<FrameNote> = {}): FrameNote => ({
  ...freshNote(frameId, frameId, null, null),
  noteText,
  ...extra,
});

/** A book held in memory behind the store's four commands. */
function fakeBook(rows: FrameNote[] = []) {
  const book = { rows: [...rows], saves: [] as FrameNote[], toasts: [] as string[], failSave: null as string | null, reads: 0 };
  const backend: FrameNotesBackend = {
    read: async () => {
      book.reads += 1;
      return book.rows.map((r) => ({ ...r }));
    },
    save: async (_b, _c, n) => {
      if (book.failSave) throw book.failSave;
      book.saves.push(n);
      book.rows = [...book.rows.filter((r) => r.frameId !== n.frameId), { ...n }];
      return null;
    },
    move: async () => null,
    remove: async (_b, _c, frameId) => {
      book.rows = book.rows.filter((r) => r.frameId !== frameId);
      return null;
    },
    toast: (text) => book.toasts.push(text),
  };
  return { book, backend };
}

async function opened(rows: FrameNote[]) {
  const { book, backend } = fakeBook(rows);
  const store = new FrameNotesStore(backend);
  store.setBook(BOOK);
  store.openChapter(7);
  await vi.runAllTimersAsync();
  return { book, store };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the frame notes store", () => {
  it("writes the last of a burst of typing once after the quiet time", async () => {
    const { book, store } = await opened([note("f1", "")]);
    const frame = store.find("f1")!;
    store.save(frame, { noteText: "雾" });
    store.save(frame, { noteText: "雾里" });
    expect(store.find("f1")?.noteText).toBe("雾里");
    await vi.advanceTimersByTimeAsync(500);
    expect(book.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(book.saves.map((n) => n.noteText)).toEqual(["雾里"]);
  });

  it("builds the note from the frame, the stored note and the changes, with the note's keys only", async () => {
    const { book, store } = await opened([note("f1", "旧的", { title: "旧标题", reserveRows: 4, noteScope: "full" })]);
    const frame = { ...freshNote("f1", "新标题", '["o1","s1"]', null), stageIndex: 2 };
    store.save(frame, { noteText: "新的" });
    await vi.advanceTimersByTimeAsync(700);
    expect(book.saves).toEqual([{ ...note("f1", "新的", { reserveRows: 4, noteScope: "full" }), title: "新标题", slotKey: '["o1","s1"]' }]);
  });

  it("stops a note that can never be saved and keeps its text to copy", async () => {
    const { book, store } = await opened([]);
    book.failSave = "找不到这一章，它可能已被删除";
    store.save(freshNote("f1", "第 1 段", null, 0), { noteText: "他划船过去" });
    await vi.advanceTimersByTimeAsync(700);
    expect(store.getState().lost).toEqual({ chapterId: 7, frameId: "f1", text: "他划船过去", reason: "找不到这一章，它可能已被删除" });
    // Nothing is retried, and a move is no longer held back by it.
    await vi.advanceTimersByTimeAsync(20_000);
    await expect(store.flush()).resolves.toBeUndefined();
  });

  it("refuses a move while a save still fails", async () => {
    const { book, store } = await opened([note("f1", "")]);
    book.failSave = "读写书籍文件时出错：disk I/O error";
    store.save(store.find("f1")!, { noteText: "灯塔" });
    await store.move("gone", note("f1", ""));
    expect(book.toasts).toEqual([UNSAVED_NOTES_TEXT]);
  });

  it.each([
    ["typed and changed elsewhere: the typed text stays and the other is offered", "我写的", "别处写的", "我写的", true],
    ["nothing typed: the other text comes in", "原来的", "别处写的", "别处写的", false],
    ["the book only echoes what was saved here", "我写的", "我写的", "我写的", false],
  ])("the open note on a re-read, %s", async (_case, local, theirs, shown, stale) => {
    const { book, store } = await opened([note("f1", "原来的")]);
    store.setOpenFrame("f1");
    if (local !== "原来的") store.save(store.find("f1")!, { noteText: local });
    if (theirs === local) await vi.advanceTimersByTimeAsync(700);
    book.rows = [note("f1", theirs)];
    await store.reload();
    expect(store.find("f1")?.noteText).toBe(shown);
    expect(store.getState().stale?.theirs.noteText ?? null).toBe(stale ? theirs : null);
  });

  it("keeps the typed note when the author chooses it, and writes it over the other", async () => {
    const { book, store } = await opened([note("f1", "原来的")]);
    store.setOpenFrame("f1");
    store.save(store.find("f1")!, { noteText: "我写的" });
    book.rows = [note("f1", "别处写的")];
    await store.reload();
    store.keepMine();
    await vi.advanceTimersByTimeAsync(700);
    expect(book.rows.map((r) => r.noteText)).toEqual(["我写的"]);
    expect(store.getState().stale).toBeNull();
  });

  it("drops an answer that a newer read or another book overtook", async () => {
    const { book, store } = await opened([note("f1", "旧")]);
    book.rows = [note("f1", "新")];
    const first = store.reload();
    book.rows = [note("f1", "更新")];
    const second = store.reload();
    await Promise.all([first, second]);
    expect(store.find("f1")?.noteText).toBe("更新");
    const late = store.reload();
    store.setBook("/books/b.dirad");
    await late;
    expect(store.getState().notes).toEqual([]);
  });

  it("a move or removal flushes first, then reads the chapter again", async () => {
    const { book, store } = await opened([note("gone", "孤儿")]);
    store.save(note("f2", ""), { noteText: "落脚" });
    const reads = book.reads;
    await store.remove("gone");
    expect(book.saves.map((n) => n.noteText)).toEqual(["落脚"]);
    expect(book.reads).toBe(reads + 1);
    expect(store.getState().notes.map((n) => n.frameId)).toEqual(["f2"]);
  });
});

describe("a note changed elsewhere while typed", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("is not written over the other until the author keeps it", async () => {
    const { book, store } = await opened([note("f1", "原来的")]);
    store.setOpenFrame("f1");
    store.save(store.find("f1")!, { noteText: "我写的" });
    book.rows = [note("f1", "别处写的")];
    await store.reload();
    store.save(store.find("f1")!, { noteText: "我写的更多" });
    await vi.advanceTimersByTimeAsync(5000);
    expect(book.rows.map((r) => r.noteText)).toEqual(["别处写的"]);
    store.takeTheirs();
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.find("f1")?.noteText).toBe("别处写的");
    expect(book.saves).toEqual([]);
  });
});
