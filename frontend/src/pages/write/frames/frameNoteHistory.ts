// Letting go of a frame's reserve handle is a step of the editor's history:
// undo writes the note's earlier length back, redo the new one, each saved.
import type { FrameNote } from "../../../bridge/wireFrames";
import type { StampedHistory } from "../stage/stageHistory";

export type FrameLength = Pick<FrameNote, "targetChars" | "reserveRows">;

interface Step {
  stamp: number;
  apply: (length: FrameLength) => void;
  before: FrameLength;
  after: FrameLength;
}

export interface FrameNoteHistory extends StampedHistory {
  /** Applies `after` and records the step. */
  record(apply: (length: FrameLength) => void, before: FrameLength, after: FrameLength): void;
}

export function createFrameNoteHistory(nextStamp: () => number, onChange?: () => void): FrameNoteHistory {
  const undoSide: Step[] = [];
  const redoSide: Step[] = [];
  const top = (side: Step[]) => (side.length ? side[side.length - 1].stamp : null);
  const move = (from: Step[], to: Step[], side: "before" | "after") => {
    const step = from.pop();
    if (!step) return;
    to.push(step);
    step.apply(step[side]);
    onChange?.();
  };
  return {
    record(apply, before, after) {
      apply(after);
      undoSide.push({ stamp: nextStamp(), apply, before, after });
      redoSide.length = 0;
      onChange?.();
    },
    undoStamp: () => top(undoSide),
    redoStamp: () => top(redoSide),
    undo: () => move(undoSide, redoSide, "before"),
    redo: () => move(redoSide, undoSide, "after"),
    clearRedo: () => void (redoSide.length = 0),
  };
}
