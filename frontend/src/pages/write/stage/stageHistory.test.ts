import { describe, expect, it, vi } from "vitest";
import { deferred, settle } from "../../../test/fakeIpc";
import { NO_CHAPTER, STAGE_BUSY, createStageHistory, createStampedTextHistory, sameStageState, type StampedHistory } from "./stageHistory";
import type { StageEditResult, StageSnapshot } from "./stageTypes";
import { snapshotOf } from "./testSnapshot";

const snap = (stagesJson: string, extra: Partial<StageSnapshot> = {}): StageSnapshot => snapshotOf("甲𠀀乙", stagesJson, true, extra);

const result = (before: StageSnapshot | null, after: StageSnapshot | null): StageEditResult => ({
  stages: [],
  stagesManual: after?.manual ?? false,
  stagesRevision: 1,
  changeStatus: "modified",
  before,
  after,
});

/** A stamped history whose items are just their stamps; the log shows what ran. */
function stamped(name: string, log: string[], undo: number[] = []): StampedHistory & { undoItems: number[]; redoItems: number[] } {
  const h = {
    undoItems: [...undo],
    redoItems: [] as number[],
    undoStamp: () => h.undoItems.at(-1) ?? null,
    redoStamp: () => h.redoItems.at(-1) ?? null,
    undo: () => {
      const s = h.undoItems.pop()!;
      h.redoItems.push(s);
      log.push(`${name} undo ${s}`);
    },
    redo: () => {
      const s = h.redoItems.pop()!;
      h.undoItems.push(s);
      log.push(`${name} redo ${s}`);
    },
    clearRedo: () => {
      h.redoItems = [];
    },
  };
  return h;
}

function setup(options: { text?: number[]; foreshadow?: number[] } = {}) {
  let stamp = Math.max(0, ...(options.text ?? []), ...(options.foreshadow ?? []));
  const log: string[] = [];
  const notices: string[] = [];
  const text = stamped("text", log, options.text);
  const foreshadow = stamped("foreshadow", log, options.foreshadow);
  let editor: string | null = "甲𠀀乙";
  const restore = vi.fn(async (_t: string, expected: StageSnapshot | null, snapshot: StageSnapshot | null) => {
    log.push(`restore ${expected?.stagesJson ?? "null"}→${snapshot?.stagesJson ?? "null"}`);
    return result(expected, snapshot);
  });
  const history = createStageHistory({
    editorText: () => editor,
    nextStamp: () => ++stamp,
    restore,
    text,
    foreshadow,
    notice: (t) => notices.push(t),
  });
  return {
    history,
    log,
    notices,
    text,
    foreshadow,
    restore,
    stamp: () => ++stamp,
    closeEditor: () => {
      editor = null;
    },
  };
}

const A = snap("[A]");
const B = snap("[B]");
const C = snap("[C]");

describe("same-state test", () => {
  it.each<[string, StageSnapshot | null, StageSnapshot | null, boolean]>([
    ["both null", null, null, true],
    ["one null", null, A, false],
    ["equal", A, snap("[A]"), true],
    ["stages differ", A, B, false],
    ["manual differs", A, snap("[A]", { manual: false }), false],
    ["analysis source differs", A, snap("[A]", { analysisSource: "x" }), false],
    ["only primaryRetry differs", A, snap("[A]", { primaryRetry: true }), true],
    ["only primaryIgnoreGeneration differs", A, snap("[A]", { primaryIgnoreGeneration: 4 }), true],
  ])("%s", (_name, a, b, expected) => {
    expect(sameStageState(a, b)).toBe(expected);
  });
});

describe("recording stage edits", () => {
  it("refuses without an editor and while another stage operation runs", async () => {
    const s = setup();
    const gate = deferred<StageEditResult>();
    const first = s.history.record(() => gate.promise);
    await expect(s.history.record(async () => result(A, B))).rejects.toBe(STAGE_BUSY);
    gate.resolve(result(A, B));
    await first;
    s.closeEditor();
    await expect(s.history.record(async () => result(A, B))).rejects.toBe(NO_CHAPTER);
  });

  it("records only edits that changed the row, and empties the registry's redo side", async () => {
    const s = setup({ foreshadow: [1] });
    await s.foreshadow.undo();
    expect(s.foreshadow.redoItems).toEqual([1]);
    await s.history.record(async () => result(A, snap("[A]", { primaryRetry: true })));
    expect(s.history.steps().undo).toHaveLength(0);
    expect(s.foreshadow.redoItems).toEqual([1]);
    await s.history.record(async () => result(A, B));
    expect(s.history.steps().undo.map((op) => op.edit?.after?.stagesJson)).toEqual(["[B]"]);
    expect(s.foreshadow.redoItems).toEqual([]);
  });

  it("passes a failure back to the band and records nothing", async () => {
    const s = setup();
    await expect(s.history.record(async () => Promise.reject("主分界或读者心理范围不对"))).rejects.toBe("主分界或读者心理范围不对");
    expect(s.history.steps().undo).toHaveLength(0);
    expect(s.history.busy()).toBe(false);
  });
});

describe("undo and redo", () => {
  it("undoes the most recent item of the three histories first and redoes in reverse", async () => {
    // text 1, foreshadow 2, stage 3, text 4
    const s = setup({ text: [1], foreshadow: [2] });
    await s.history.record(async () => result(A, B));
    s.text.undoItems.push(s.stamp());
    for (let i = 0; i < 4; i++) await s.history.undo();
    for (let i = 0; i < 4; i++) await s.history.redo();
    expect(s.log).toEqual([
      "text undo 4",
      "restore [B]→[A]",
      "foreshadow undo 2",
      "text undo 1",
      "text redo 1",
      "foreshadow redo 2",
      "restore [A]→[B]",
      "text redo 4",
    ]);
    expect(s.history.canRedo()).toBe(false);
  });

  it("sends the edit's after as expected and its before as the snapshot, with the editor text", async () => {
    const s = setup();
    await s.history.record(async () => result(null, A));
    await s.history.undo();
    expect(s.restore).toHaveBeenLastCalledWith("甲𠀀乙", A, null);
    await s.history.redo();
    expect(s.restore).toHaveBeenLastCalledWith("甲𠀀乙", null, A);
  });

  it("queues requests while a restore runs and drops them when it fails", async () => {
    const s = setup();
    await s.history.record(async () => result(A, B));
    await s.history.record(async () => result(B, C));
    const gate = deferred<StageEditResult>();
    s.restore.mockImplementationOnce(() => gate.promise);
    const first = s.history.undo();
    await settle();
    await s.history.undo(); // queued behind the running restore
    expect(s.restore).toHaveBeenCalledTimes(1);
    gate.reject("这一章的结构已有新调整，请以当前版本为准");
    await first;
    await settle();
    expect(s.restore).toHaveBeenCalledTimes(1);
    expect(s.notices).toEqual(["这一章的结构已有新调整，请以当前版本为准"]);
    // The failed step is back in place and can be tried again.
    expect(s.history.steps().undo.map((op) => op.edit?.after?.stagesJson)).toEqual(["[B]", "[C]"]);
    await s.history.undo();
    expect(s.restore).toHaveBeenLastCalledWith("甲𠀀乙", C, B);
  });

  it("runs a queued request after the first restore succeeds", async () => {
    const s = setup();
    await s.history.record(async () => result(A, B));
    await s.history.record(async () => result(B, C));
    const gate = deferred<StageEditResult>();
    s.restore.mockImplementationOnce(() => gate.promise);
    const first = s.history.undo();
    await settle();
    void s.history.undo();
    gate.resolve(result(C, B));
    await first;
    await settle();
    expect(s.restore.mock.calls.map((c) => [c[1]?.stagesJson, c[2]?.stagesJson])).toEqual([
      ["[C]", "[B]"],
      ["[B]", "[A]"],
    ]);
  });

  it("holds a redo pressed while another history's undo is still with the book, then runs it", async () => {
    const s = setup({ foreshadow: [1] });
    // The foreshadow stack learns it can redo only when the book has answered the undo.
    const gate = deferred();
    const undo = s.foreshadow.undo;
    s.foreshadow.undo = async () => {
      await gate.promise;
      undo();
    };
    const first = s.history.undo();
    await settle();
    void s.history.redo();
    gate.resolve();
    await first;
    await settle();
    expect(s.log).toEqual(["foreshadow undo 1", "foreshadow redo 1"]);
    expect(s.history.canUndo()).toBe(true);
  });

  it("keeps the step when the editor is gone, and a text edit closes the redo side", async () => {
    const s = setup();
    await s.history.record(async () => result(A, B));
    await s.history.undo();
    expect(s.history.canRedo()).toBe(true);
    s.history.noteTextEdit();
    expect(s.history.canRedo()).toBe(false);
    await s.history.record(async () => result(A, C));
    s.closeEditor();
    await s.history.undo();
    expect(s.notices).toEqual([NO_CHAPTER]);
    expect(s.restore).toHaveBeenCalledTimes(1);
    expect(s.history.steps().undo.map((op) => op.edit?.after?.stagesJson)).toEqual(["[C]"]);
  });
});

describe("stamping the editor's text history", () => {
  it("stamps each new undo event once and moves stamps with undo and redo", () => {
    let depth = 0;
    let redoDepth = 0;
    const editor = {
      undoDepth: () => depth,
      redoDepth: () => redoDepth,
      undo: vi.fn(() => {
        depth--;
        redoDepth++;
      }),
      redo: vi.fn(() => {
        depth++;
        redoDepth--;
      }),
    };
    let stamp = 10;
    const text = createStampedTextHistory(editor, () => ++stamp);
    depth = 1;
    text.noteChange();
    text.noteChange(); // typing grouped into the same event takes no new stamp
    depth = 2;
    text.noteChange();
    expect(text.undoStamp()).toBe(12);
    text.undo();
    expect([text.undoStamp(), text.redoStamp()]).toEqual([11, 12]);
    // A new edit drops the redo side, as the editor does.
    depth = 2;
    redoDepth = 0;
    text.noteChange();
    expect([text.undoStamp(), text.redoStamp()]).toEqual([13, null]);
    expect(editor.undo).toHaveBeenCalledTimes(1);
  });

  it("keeps its stamps when the editor reports its own undo and redo as they run, and drops redo after a stage edit", () => {
    let depth = 0;
    let redoDepth = 0;
    let stamp = 20;
    // Like the real editor: each undo or redo is a transaction, reported at once.
    const editor = {
      undoDepth: () => depth,
      redoDepth: () => redoDepth,
      undo: () => {
        depth--;
        redoDepth++;
        text.noteChange();
      },
      redo: () => {
        depth++;
        redoDepth--;
        text.noteChange();
      },
    };
    const text = createStampedTextHistory(editor, () => ++stamp);
    depth = 1;
    text.noteChange();
    depth = 2;
    text.noteChange();
    text.undo();
    expect([text.undoStamp(), text.redoStamp()]).toEqual([21, 22]);
    text.undo();
    expect([text.undoStamp(), text.redoStamp()]).toEqual([null, 21]);
    text.redo();
    expect([text.undoStamp(), text.redoStamp()]).toEqual([21, 22]);
    text.clearRedo!();
    expect(text.redoStamp()).toBeNull();
  });
});
