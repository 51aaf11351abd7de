import type { ChapterMoodSpan, ChapterStage } from "./stageTypes";

/** A tension span of intensity 3 over [s, e), with other fields as given. */
export const span = (s: number, e: number, extra: Partial<ChapterMoodSpan> = {}): ChapterMoodSpan => ({
  startOffset: s,
  endOffset: e,
  mood: "tension",
  intensity: 3,
  ...extra,
});

/** A stage titled `title` over [s, e). */
export const st = (title: string, s: number, e: number, extra: Partial<ChapterStage> = {}): ChapterStage => ({ title, startOffset: s, endOffset: e, ...extra });
