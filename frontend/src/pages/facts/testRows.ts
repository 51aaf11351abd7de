import type { ChapterEntry, FactRow, Plan, TimelineLane, TimelineSegment } from "../../bridge/wireFacts";

// Small builders for the timeline's tests: rows as the back end answers them.

export const chapters = (n: number, words: (i: number) => number = () => 100): ChapterEntry[] =>
  Array.from({ length: n }, (_, i) => ({
    id: 100 + i + 1,
    volumeId: 1,
    title: `第${i + 1}章 标题${i + 1}`,
    wordCount: words(i + 1),
    changeStatus: "clean",
    arcId: null,
  }));

export const row = (over: Partial<FactRow> = {}): FactRow => ({
  entityId: 1,
  key: "境界",
  value: "筑基",
  targetId: null,
  fromChapter: null,
  untilChapter: null,
  sort: 0,
  moved: false,
  ...over,
});

export const seg = (start: number, stop: number | null, over: Partial<TimelineSegment> = {}, rowOver: Partial<FactRow> = {}): TimelineSegment => ({
  row: row({ fromChapter: start > 0 ? 100 + start : null, ...rowOver }),
  value: rowOver.value ?? "筑基",
  start,
  stop,
  origin: "author",
  evidence: null,
  terminal: false,
  warning: null,
  ...over,
});

export const plan = (over: Partial<Plan> = {}): Plan => ({
  id: 7,
  entityId: 1,
  key: "境界",
  value: "金丹",
  targetId: null,
  action: "set",
  chapterId: null,
  ordinal: 12,
  note: "",
  weaveRef: null,
  ...over,
});

export const lane = (over: Partial<TimelineLane> = {}): TimelineLane => ({ key: "境界", multi: false, segments: [], conflicts: [], plans: [], ...over });
