import type { ChapterStage, StageSnapshot } from "./stageTypes";

/** A stage snapshot of a structure row with nothing pending besides its stages. */
export function snapshotOf(sourceText: string, stages: ChapterStage[] | string, manual = true, extra: Partial<StageSnapshot> = {}): StageSnapshot {
  return {
    sourceText,
    stagesJson: typeof stages === "string" ? stages : JSON.stringify(stages),
    manual,
    ignoreGeneration: 0,
    primaryIgnoreGeneration: 0,
    primaryRetry: false,
    moodRetry: false,
    moodBackfill: false,
    moodRefreshPending: false,
    ...extra,
  };
}
