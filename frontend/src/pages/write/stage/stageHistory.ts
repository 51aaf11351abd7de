// Stage steps of the editor's undo history. A stage edit is a step of its
// own; undoing it writes the recorded `before` snapshot back (redo: `after`)
// through restore_chapter_stages, which only writes while the other snapshot
// is still the stored one. The editor's text history, these steps and the
// foreshadow registry history are undone in the order of one page-wide edit
// stamp, the most recent first.
import { errorText } from "../../../bridge/errors";
import type { StageEditResult, StageSnapshot } from "./stageTypes";

export const NO_CHAPTER = "找不到当前章节";
export const STAGE_BUSY = "请等章节结构调整完成后再试";

/** One stage edit; `edit` is kept only when the command changed the row. */
export interface StageOperation {
  stamp: number;
  edit: StageEditResult | null;
}

/** The front end's same-state test: only the members that a stage edit can move. */
export function sameStageState(a: StageSnapshot | null, b: StageSnapshot | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.manual === b.manual &&
    a.ignoreGeneration === b.ignoreGeneration &&
    Boolean(a.moodRefreshPending) === Boolean(b.moodRefreshPending) &&
    a.sourceText === b.sourceText &&
    a.analysisSource === b.analysisSource &&
    a.stagesJson === b.stagesJson
  );
}

/** Another history that shares the page-wide stamp (the editor's text steps, the foreshadow registry). */
export interface StampedHistory {
  /** Stamp of the item the next undo (redo) would take; null when there is none. */
  undoStamp(): number | null;
  redoStamp(): number | null;
  undo(): void | Promise<void>;
  redo(): void | Promise<void>;
  clearRedo?(): void;
}

export interface StageHistoryHooks {
  /** The editor's current text; null once the editor is gone. */
  editorText(): string | null;
  /** The page-wide edit counter. */
  nextStamp(): number;
  /** Runs restore_chapter_stages through the page's stage command runner. */
  restore(text: string, expected: StageSnapshot | null, snapshot: StageSnapshot | null): Promise<StageEditResult>;
  text?: StampedHistory;
  foreshadow?: StampedHistory;
  /** The frame notes' own steps (the reserve handle). */
  notes?: StampedHistory;
  notice(text: string): void;
  /** Told after every change of the undo/redo availability or busy state. */
  onChange?(): void;
}

type Direction = "undo" | "redo";

export interface StageHistory {
  /** Runs one stage edit and records it when it changed the row. */
  record(run: () => Promise<StageEditResult>): Promise<StageEditResult>;
  undo(): Promise<void>;
  redo(): Promise<void>;
  canUndo(): boolean;
  canRedo(): boolean;
  busy(): boolean;
  /** A text edit closes the redo side of the stage steps, as in any history. */
  noteTextEdit(): void;
  /** For tests and the band: the stage steps from oldest to newest. */
  steps(): { undo: StageOperation[]; redo: StageOperation[] };
}

export function createStageHistory(hooks: StageHistoryHooks): StageHistory {
  const undoSide: StageOperation[] = [];
  const redoSide: StageOperation[] = [];
  let running = false;
  let pending = false;
  let queue: Direction[] = [];
  const changed = () => hooks.onChange?.();

  const others = () => [hooks.text, hooks.foreshadow, hooks.notes].filter((h): h is StampedHistory => h !== undefined);
  const stampOf = (side: StageOperation[]) => (side.length ? side[side.length - 1].stamp : null);

  async function drain() {
    while (!running && !pending && queue.length) {
      const next = queue.shift()!;
      await step(next);
    }
  }

  async function step(dir: Direction): Promise<void> {
    const own = dir === "undo" ? undoSide : redoSide;
    const other = dir === "undo" ? redoSide : undoSide;
    for (;;) {
      const candidates: { stamp: number; history: StampedHistory | null }[] = [];
      const stageStamp = stampOf(own);
      if (stageStamp !== null) candidates.push({ stamp: stageStamp, history: null });
      for (const history of others()) {
        const stamp = dir === "undo" ? history.undoStamp() : history.redoStamp();
        if (stamp != null) candidates.push({ stamp, history });
      }
      if (!candidates.length) return;
      // Undo takes the most recent item first; redo the oldest undone one.
      const pick = candidates.reduce((a, b) => (dir === "undo" ? (b.stamp > a.stamp ? b : a) : b.stamp < a.stamp ? b : a));
      const history = pick.history;
      if (history) {
        // Held as running: a redo pressed while this undo is still with the
        // book waits for it, instead of finding nothing to redo yet.
        running = true;
        try {
          await (dir === "undo" ? history.undo() : history.redo());
        } catch (failure) {
          queue = [];
          hooks.notice(errorText(failure));
        } finally {
          running = false;
        }
        changed();
        return;
      }
      const op = own.pop()!;
      other.push(op);
      if (!op.edit) continue;
      const text = hooks.editorText();
      if (text === null) {
        own.push(other.pop()!);
        queue = [];
        hooks.notice(NO_CHAPTER);
        changed();
        return;
      }
      running = true;
      changed();
      const edit = op.edit;
      try {
        await (dir === "undo" ? hooks.restore(text, edit.after, edit.before) : hooks.restore(text, edit.before, edit.after));
      } catch (failure) {
        // Put the step back so the author can try again; failing that the
        // step is passed over from now on.
        if (other[other.length - 1] === op) own.push(other.pop()!);
        else op.edit = null;
        queue = [];
        hooks.notice(errorText(failure));
      } finally {
        running = false;
        changed();
      }
      return;
    }
  }

  function request(dir: Direction): Promise<void> {
    if (running || pending) {
      queue.push(dir);
      return Promise.resolve();
    }
    return step(dir).then(drain);
  }

  const has = (dir: Direction) =>
    (dir === "undo" ? undoSide : redoSide).some((op) => op.edit) || others().some((h) => (dir === "undo" ? h.undoStamp() : h.redoStamp()) != null);

  return {
    async record(run) {
      if (hooks.editorText() === null) throw NO_CHAPTER;
      if (running || pending) throw STAGE_BUSY;
      const op: StageOperation = { stamp: hooks.nextStamp(), edit: null };
      pending = true;
      changed();
      try {
        const answer = await run();
        if (!sameStageState(answer.before, answer.after)) {
          op.edit = answer;
          // Stamps keep the step ahead of text typed while the command ran.
          let at = undoSide.length;
          while (at > 0 && undoSide[at - 1].stamp > op.stamp) at--;
          undoSide.splice(at, 0, op);
          redoSide.length = 0;
          for (const history of others()) history.clearRedo?.();
        }
        return answer;
      } finally {
        pending = false;
        changed();
        void drain();
      }
    },
    undo: () => request("undo"),
    redo: () => request("redo"),
    canUndo: () => has("undo"),
    canRedo: () => has("redo"),
    busy: () => running || pending,
    noteTextEdit() {
      if (redoSide.length) {
        redoSide.length = 0;
        changed();
      }
    },
    steps: () => ({ undo: [...undoSide], redo: [...redoSide] }),
  };
}

/** What the stamped text history needs of the editor's own undo history. */
export interface EditorUndoDepth {
  undoDepth(): number;
  redoDepth(): number;
  undo(): void;
  redo(): void;
}

/**
 * Gives the editor's text history the page-wide stamps it lacks: each new
 * undo event takes a stamp when it appears, so text steps, stage steps and
 * registry edits can be ordered. Call `noteChange` after every transaction.
 */
export function createStampedTextHistory(editor: EditorUndoDepth, nextStamp: () => number): StampedHistory & { noteChange(): void } {
  const undoStamps: number[] = [];
  const redoStamps: number[] = [];
  // The editor reports its own undo and redo as transactions while they run;
  // the stamps move with them here, not through a re-count.
  let applying = false;
  const sync = () => {
    if (applying) return;
    while (undoStamps.length > editor.undoDepth()) undoStamps.shift();
    while (undoStamps.length < editor.undoDepth()) undoStamps.push(nextStamp());
    if (editor.redoDepth() === 0) redoStamps.length = 0;
  };
  const apply = (run: () => void) => {
    applying = true;
    try {
      run();
    } finally {
      applying = false;
    }
  };
  return {
    noteChange: sync,
    undoStamp: () => undoStamps.at(-1) ?? null,
    redoStamp: () => redoStamps.at(-1) ?? null,
    undo() {
      if (!undoStamps.length) return;
      apply(() => editor.undo());
      redoStamps.push(undoStamps.pop()!);
    },
    redo() {
      if (!redoStamps.length) return;
      apply(() => editor.redo());
      undoStamps.push(redoStamps.pop()!);
    },
    // A recorded stage edit ends the redo side; the editor's own redo items
    // below are then never reached, since every redo passes through here.
    clearRedo() {
      redoStamps.length = 0;
    },
  };
}
