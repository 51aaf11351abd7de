// Running a stage command for the write page: one at a time, only on the
// text the edit was computed on, and only once every pending save has
// landed, so the back end's text check sees the text the author sees.
import { api } from "../../../bridge/api";
import { normalizeNewlines } from "./stageText";
import type { StageCommand, StageEditResult } from "./stageTypes";

export const STAGE_TEXT_MOVED = "本章正文或打开的章节已变动，请重新调整结构。";
export const UNSAVED_CONTENT = "有内容还没保存成功，请稍后再试";

/** Sends one stage command; the api adds the current draft. */
export function sendStageCommand(bookPath: string, chapterId: number, op: StageCommand): Promise<StageEditResult> {
  const sent =
    op.kind === "save"
      ? api.saveChapterStages(bookPath, chapterId, op.content, op.stages, op.frameMerge)
      : op.kind === "resume"
        ? api.resumeChapterStages(bookPath, chapterId, op.content)
        : api.restoreChapterStages(bookPath, chapterId, op.content, op.expected, op.snapshot);
  return sent as Promise<StageEditResult>;
}

export interface StageRunnerDeps {
  bookPath(): string | null;
  /** The chapter open in the editor, or null. */
  openChapterId(): number | null;
  /** The editor's current text, or null when there is no editor. */
  editorText(): string | null;
  /** Waits for the page's save queue (and, for a frame merge, the frame notes). */
  flush(op: StageCommand): Promise<void>;
  hasUnsaved(): boolean;
  /** After a frame merge the page reloads the chapter's frame notes. */
  afterFrameMerge?(chapterId: number): void;
  /** The answer for the sent text, while the book is the same. */
  onAnswer(chapterId: number, text: string, answer: StageEditResult): void;
}

export type StageRunner = (chapterId: number, op: StageCommand) => Promise<StageEditResult>;

export function createStageRunner(deps: StageRunnerDeps, send: typeof sendStageCommand = sendStageCommand): StageRunner {
  let inFlight = false;
  const stillOn = (chapterId: number, text: string) => {
    const editor = deps.editorText();
    return deps.openChapterId() === chapterId && editor !== null && normalizeNewlines(editor) === normalizeNewlines(text);
  };
  return async (chapterId, op) => {
    const book = deps.bookPath();
    if (!book || inFlight || !stillOn(chapterId, op.content)) throw STAGE_TEXT_MOVED;
    inFlight = true;
    try {
      await deps.flush(op);
      if (deps.hasUnsaved()) throw UNSAVED_CONTENT;
      if (!stillOn(chapterId, op.content)) throw STAGE_TEXT_MOVED;
      const answer = await send(book, chapterId, op);
      if (op.kind === "save" && op.frameMerge) deps.afterFrameMerge?.(chapterId);
      if (deps.bookPath() === book) deps.onAnswer(chapterId, op.content, answer);
      return answer;
    } finally {
      inFlight = false;
    }
  };
}
