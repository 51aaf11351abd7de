// The stage commands as the band sends them. The page runs them through its
// save cycle (SaveCycle.runStageOperation): one at a time, only on the text
// they were computed on, and only once every pending save has landed.
import { api } from "../../../bridge/api";
import { STAGE_MOVED_TEXT } from "../editor/saveCycle";
import type { StageCommand, StageEditResult } from "./stageTypes";

export const STAGE_TEXT_MOVED = STAGE_MOVED_TEXT;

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
