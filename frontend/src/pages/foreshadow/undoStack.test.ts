import { describe, expect, it } from "vitest";
import type { RegistryEditAnswer } from "../../bridge/wireForeshadow";
import { deferred, installFakeIpc, settle } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { createStageHistory, createStampedTextHistory } from "../write/stage/stageHistory";
import {
  BOOK_SWITCHED,
  FORESHADOW_BUSY,
  REDONE_TEXT,
  UNDONE_TEXT,
  dropForeshadowRedo,
  foreshadowEditorHistory,
  foreshadowUndoStack,
  hasForeshadowUndo,
  nextUndoOrder,
  offerForeshadowUndo,
  resetForeshadowUndo,
  runForeshadowEdit,
  stepForeshadowHistory,
} from "./undoStack";

const STALE = "这条伏笔记录已有其他改动，当前操作无法安全撤销或重做";
const answer = (id: number | null, result: number | null = 7): RegistryEditAnswer<number | null> => ({ result, undo: id === null ? null : { id } });

/** A book whose undo and redo commands log the token they got; `refuse` makes them fail. */
function setup() {
  resetForeshadowUndo();
  openFixtureBook();
  const sent: string[] = [];
  let refuse = false;
  const ipc = installFakeIpc({
    foreshadow_undo: (a) => {
      if (refuse) throw STALE;
      sent.push(`undo ${(a.undo as { id: number }).id}`);
      return null;
    },
    foreshadow_redo: (a) => {
      if (refuse) throw STALE;
      sent.push(`redo ${(a.undo as { id: number }).id}`);
      return null;
    },
  });
  const stack = () => foreshadowUndoStack(book.path)!;
  const ids = (list: "past" | "future") => stack()[list].map((e) => e.undo.id);
  return { ipc, sent, stack, ids, refuse: (on: boolean) => (refuse = on) };
}

const edit = (id: number | null, order?: number, toast: string | null = "已登记伏笔") =>
  runForeshadowEdit(book.path, () => Promise.resolve(answer(id)), order, toast);

describe("edits through the stack", () => {
  it("records the token of an edit that changed rows and offers its undo", async () => {
    const t = setup();
    const before = s().foreshadowVersion;
    await expect(edit(4)).resolves.toBe(7);
    expect(t.ids("past")).toEqual([4]);
    expect(s().foreshadowVersion).toBe(before + 1);
    expect(s().toast).toMatchObject({ text: "已登记伏笔", module: "foreshadow", action: { label: "撤销" } });

    s().toast!.action!.run();
    await settle();
    expect(t.sent).toEqual(["undo 4"]);
    expect([t.ids("past"), t.ids("future")]).toEqual([[], [4]]);
    expect(s().toast).toMatchObject({ text: UNDONE_TEXT, action: { label: "重做" } });

    s().toast!.action!.run();
    await settle();
    expect(t.sent).toEqual(["undo 4", "redo 4"]);
    expect(t.ids("past")).toEqual([4]);
    expect(s().toast).toMatchObject({ text: REDONE_TEXT, action: { label: "撤销" } });
  });

  it("keeps the lists when nothing changed and shows the text alone", async () => {
    const t = setup();
    await edit(3);
    await stepForeshadowHistory(t.stack(), "undo");
    const version = s().foreshadowVersion;
    await expect(edit(null, undefined, "这段已经登记过了")).resolves.toBe(7);
    expect([t.ids("past"), t.ids("future")]).toEqual([[], [3]]);
    expect(s().foreshadowVersion).toBe(version);
    expect(s().toast).toMatchObject({ text: "这段已经登记过了" });
    expect(s().toast!.action).toBeUndefined();
  });

  it("lets a toast undo its own entry only while it is the newest", async () => {
    const t = setup();
    await edit(1);
    const first = s().toast!.action!;
    await edit(2);
    first.run();
    await settle();
    expect(t.sent).toEqual([]);
    expect(t.ids("past")).toEqual([1, 2]);
  });

  it("refuses a second edit while one is pending and a book that is not open", async () => {
    setup();
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const first = runForeshadowEdit(book.path, () => slow.promise);
    await expect(edit(2)).rejects.toBe(FORESHADOW_BUSY);
    slow.resolve(answer(1));
    await first;
    await expect(runForeshadowEdit("/books/别的.dirad", () => Promise.resolve(answer(5)))).rejects.toBe(BOOK_SWITCHED);
  });

  it("writes the chapter saves first, and flushing waits for the pending edit", async () => {
    const t = setup();
    const log: string[] = [];
    const save = deferred();
    s().setFlushPending(async () => {
      log.push("save");
      await save.promise;
    });
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const running = runForeshadowEdit(book.path, () => {
      log.push("edit sent");
      return slow.promise;
    });
    await settle();
    expect(log).toEqual(["save"]);
    save.resolve();
    await settle();
    expect(log).toEqual(["save", "edit sent"]);
    let flushed = false;
    void s()
      .flushPending()
      .then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(false);
    slow.resolve(answer(9));
    await running;
    await settle();
    expect(flushed).toBe(true);
    expect(t.ids("past")).toEqual([9]);
    expect(t.stack().pending).toBeNull();
    // The page's own flush is back once the edit is done.
    log.length = 0;
    await s().flushPending();
    expect(log).toEqual(["save"]);
  });

  it("records nothing of an answer that comes after the book was replaced", async () => {
    const t = setup();
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const running = runForeshadowEdit(book.path, () => slow.promise, undefined, "已登记伏笔");
    await settle();
    const old = t.stack();
    s().setBook(book);
    slow.resolve(answer(5));
    await expect(running).resolves.toBe(7);
    expect(old.past).toEqual([]);
    expect(s().toast).toBeNull();
    expect(t.stack()).not.toBe(old);
  });

  it("fails an edit with the switch text when the book changes while the saves are written", async () => {
    const t = setup();
    const save = deferred();
    s().setFlushPending(() => save.promise);
    const running = edit(5);
    s().setBook(book);
    save.resolve();
    await expect(running).rejects.toBe(BOOK_SWITCHED);
    expect(t.ipc.calls).toEqual([]);
  });
});

describe("undo and redo", () => {
  it("waits for an edit still being sent and then undoes it", async () => {
    const t = setup();
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const running = runForeshadowEdit(book.path, () => slow.promise);
    expect(hasForeshadowUndo(book.path, "undo")).toBe(true);
    expect(offerForeshadowUndo(book.path, "undo")).toBe(true);
    slow.resolve(answer(6));
    await running;
    await settle();
    expect(t.sent).toEqual(["undo 6"]);
    expect(t.ids("future")).toEqual([6]);
  });

  it("shows a refusal and keeps the entry where it was", async () => {
    const t = setup();
    await edit(2);
    t.refuse(true);
    await stepForeshadowHistory(t.stack(), "undo");
    expect(s().toast).toMatchObject({ text: STALE });
    expect([t.ids("past"), t.ids("future")]).toEqual([[2], []]);
  });

  it("loses its redo side when the editor records a change", async () => {
    const t = setup();
    await edit(2);
    await stepForeshadowHistory(t.stack(), "undo");
    expect(hasForeshadowUndo(book.path, "redo")).toBe(true);
    dropForeshadowRedo(book.path);
    expect(hasForeshadowUndo(book.path, "redo")).toBe(false);
    expect(offerForeshadowUndo(book.path, "redo")).toBe(false);
  });

  it("does nothing with the module off, yet still records edits", async () => {
    const t = setup();
    s().setPrefs({ modules: { foreshadow: false } } as never);
    await edit(8);
    expect(t.ids("past")).toEqual([8]);
    expect(s().toast).toBeNull();
    expect(hasForeshadowUndo(book.path, "undo")).toBe(false);
    expect(offerForeshadowUndo(book.path, "undo")).toBe(false);
    await stepForeshadowHistory(t.stack(), "undo");
    expect(t.sent).toEqual([]);
  });

  it.each<[string, "undo" | "redo", number | null, boolean]>([
    ["undo without a limit", "undo", null, true],
    ["undo of an entry newer than the caller's step", "undo", 10, true],
    ["undo when the caller's step is newer", "undo", 30, false],
    ["redo of an entry older than the caller's step", "redo", 30, true],
    ["redo when the caller's step is older", "redo", 10, false],
  ])("offers %s: %s", async (_name, direction, limit, taken) => {
    const t = setup();
    await edit(1, 20);
    if (direction === "redo") await stepForeshadowHistory(t.stack(), "undo");
    t.sent.length = 0;
    let handedBack = false;
    expect(offerForeshadowUndo(book.path, direction, limit, () => (handedBack = true))).toBe(taken);
    await settle();
    expect(t.sent).toEqual(taken ? [`${direction} 1`] : []);
    expect(handedBack).toBe(false);
  });

  it("leaves an undo to the caller whose own step is newer than the pending edit", async () => {
    setup();
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const running = runForeshadowEdit(book.path, () => slow.promise, 5);
    expect(offerForeshadowUndo(book.path, "undo", 6)).toBe(false);
    expect(offerForeshadowUndo(book.path, "undo", 4)).toBe(true);
    slow.resolve(answer(1));
    await running;
  });
});

describe("one undo order with the chapter editor", () => {
  /** The editor's text steps and stage steps, with the registry stack, on one counter. */
  function editorHistory() {
    const log: string[] = [];
    let depth = 0;
    let redoDepth = 0;
    const text = createStampedTextHistory(
      {
        undoDepth: () => depth,
        redoDepth: () => redoDepth,
        undo: () => {
          depth--;
          redoDepth++;
          log.push("text undo");
        },
        redo: () => {
          depth++;
          redoDepth--;
          log.push("text redo");
        },
      },
      nextUndoOrder,
    );
    const history = createStageHistory({
      editorText: () => "正文",
      nextStamp: nextUndoOrder,
      restore: () => Promise.reject(new Error("no stage steps here")),
      text,
      foreshadow: foreshadowEditorHistory(book.path, (dir) => void (dir === "undo" ? history.undo() : history.redo())),
      notice: (n) => log.push(`notice ${n}`),
    });
    const type = () => {
      depth++;
      redoDepth = 0;
      text.noteChange();
      dropForeshadowRedo(book.path);
    };
    return { log, history, type };
  }

  it("undoes the registry edit made after the text change first, then the text", async () => {
    const t = setup();
    const e = editorHistory();
    e.type();
    await edit(3);
    await e.history.undo();
    await settle();
    await e.history.undo();
    expect(t.sent).toEqual(["undo 3"]);
    expect(e.log).toEqual(["text undo"]);
    await e.history.redo();
    await settle();
    expect(e.log).toEqual(["text undo", "text redo"]);
    await e.history.redo();
    await settle();
    expect(t.sent).toEqual(["undo 3", "redo 3"]);
  });

  it("undoes a text change made after the registry edit first", async () => {
    const t = setup();
    const e = editorHistory();
    await edit(3);
    e.type();
    await e.history.undo();
    expect(e.log).toEqual(["text undo"]);
    expect(t.sent).toEqual([]);
    await e.history.undo();
    await settle();
    expect(t.sent).toEqual(["undo 3"]);
  });

  it("typing after undoing a registry edit ends its redo", async () => {
    const t = setup();
    const e = editorHistory();
    await edit(3);
    await e.history.undo();
    await settle();
    e.type();
    expect(e.history.canRedo()).toBe(false);
    await e.history.redo();
    await settle();
    expect(t.sent).toEqual(["undo 3"]);
  });

  it("hands the key back to the text when the edit it waited for changed nothing", async () => {
    const t = setup();
    const e = editorHistory();
    e.type();
    const slow = deferred<RegistryEditAnswer<number | null>>();
    const running = runForeshadowEdit(book.path, () => slow.promise);
    const undoing = e.history.undo();
    slow.resolve(answer(null));
    await running;
    await undoing;
    await settle();
    expect(t.sent).toEqual([]);
    expect(e.log).toEqual(["text undo"]);
  });
});
