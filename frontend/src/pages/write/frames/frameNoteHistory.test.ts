import { describe, expect, it } from "vitest";
import { createStageHistory, type StampedHistory } from "../stage/stageHistory";
import { createFrameNoteHistory, type FrameLength } from "./frameNoteHistory";

describe("the reserve handle's steps in the editor's history", () => {
  it("undoes and redoes the length in the order of the page's edits, saving each time", async () => {
    let stamp = 0;
    const nextStamp = () => ++stamp;
    const log: string[] = [];
    // One typed text step, taken before the handle is let go.
    const typed = nextStamp();
    let textUndone = false;
    const text: StampedHistory = {
      undoStamp: () => (textUndone ? null : typed),
      redoStamp: () => (textUndone ? typed : null),
      undo: () => void (log.push("text undo"), (textUndone = true)),
      redo: () => void (log.push("text redo"), (textUndone = false)),
    };
    const notes = createFrameNoteHistory(nextStamp);
    const history = createStageHistory({
      editorText: () => "",
      nextStamp,
      restore: () => Promise.reject("no stage step"),
      text,
      notes,
      notice: (t) => log.push(t),
    });
    const save = (l: FrameLength) => log.push(`save ${l.reserveRows} ${l.targetChars}`);

    notes.record(save, { reserveRows: null, targetChars: null }, { reserveRows: 4, targetChars: 120 });
    expect(history.canUndo()).toBe(true);
    await history.undo();
    await history.undo();
    expect(history.canUndo()).toBe(false);
    await history.redo();
    await history.redo();
    expect(history.canRedo()).toBe(false);
    expect(log).toEqual(["save 4 120", "save null null", "text undo", "text redo", "save 4 120"]);
  });

  it("drops the redo side when a new length is set", () => {
    const notes = createFrameNoteHistory(() => 1);
    const saved: FrameLength[] = [];
    notes.record((l) => saved.push(l), { reserveRows: 1, targetChars: 10 }, { reserveRows: 2, targetChars: 20 });
    notes.undo();
    notes.record((l) => saved.push(l), { reserveRows: 1, targetChars: 10 }, { reserveRows: 3, targetChars: 30 });
    expect(notes.redoStamp()).toBeNull();
    expect(saved.map((l) => l.reserveRows)).toEqual([2, 1, 3]);
  });
});
