// The author's edits of a stage list that need no row geometry: renaming,
// merging, opening a folded stage, and the comparison that decides whether
// an edit changed anything. Each gives the whole new list, which is what
// save_chapter_stages takes; null means the edit does not apply here.
import { withMoods } from "./stageText";
import type { ChapterStage, FrameMerge } from "./stageTypes";

const moodsOf = (s: ChapterStage) => s.moods ?? [];

export function renameStage(stages: ChapterStage[], index: number, title: string): ChapterStage[] | null {
  if (!stages[index]) return null;
  return stages.map((s, i) => (i === index ? { ...s, title: title.trim() } : s));
}

/**
 * Merges the run from the first to the last selected stage into one named
 * `title` that keeps the first stage's frame and slot; the later frames of
 * the run travel as the frame merge so their notes are kept.
 */
export function mergeStages(stages: ChapterStage[], selected: number[], title: string): { stages: ChapterStage[]; frameMerge?: FrameMerge } | null {
  const picked = [...new Set(selected)].sort((a, b) => a - b);
  if (picked.length < 2 || picked.some((i) => !stages[i] || stages[i].title === "")) return null;
  const from = picked[0];
  const to = picked[picked.length - 1];
  const run = stages.slice(from, to + 1);
  const first = run[0];
  const sameFeeling = run.every((s) => s.emotion === first.emotion && s.intensity === first.intensity);
  const merged: ChapterStage = withMoods(
    {
      ...(first.slotKey !== undefined ? { slotKey: first.slotKey } : {}),
      ...(first.frameId !== undefined ? { frameId: first.frameId } : {}),
      title: title.trim(),
      startOffset: first.startOffset,
      endOffset: run[run.length - 1].endOffset,
      // The stage's own feeling stands only when the whole run agrees on it.
      ...(sameFeeling && first.emotion !== undefined ? { emotion: first.emotion } : {}),
      ...(sameFeeling && first.intensity !== undefined ? { intensity: first.intensity } : {}),
    },
    run.flatMap(moodsOf),
  );
  const out = [...stages.slice(0, from), merged, ...stages.slice(to + 1)];
  const later = run.slice(1).flatMap((s) => (s.frameId !== undefined ? [s.frameId] : []));
  if (first.frameId !== undefined && later.length > 0) return { stages: out, frameMerge: { into: first.frameId, from: later } };
  return { stages: out };
}

/** Opens a folded stage for writing; this travels with the next chapter save. */
export function openCollapsed(stages: ChapterStage[], index: number): ChapterStage[] | null {
  if (stages[index]?.collapsed !== true) return null;
  return stages.map((s, i) => (i === index ? { ...s, collapsed: false } : s));
}

/** The frame id the back end gives a titled stage without one, so notes pair up before the answer. */
export function legacyFrameId(stages: ChapterStage[], index: number): string | undefined {
  const s = stages[index];
  if (!s || s.frameId !== undefined) return s?.frameId;
  if (s.title === "") return undefined;
  return `legacy:${index}:${s.startOffset}:${s.endOffset}:${s.title}`;
}

/** Field by field, as the band decides whether an edit changed anything. */
export function sameStageList(a: ChapterStage[], b: ChapterStage[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((s, i) => {
    const t = b[i];
    const ma = moodsOf(s);
    const mb = moodsOf(t);
    return (
      s.title === t.title &&
      s.startOffset === t.startOffset &&
      s.endOffset === t.endOffset &&
      s.frameId === t.frameId &&
      s.slotKey === t.slotKey &&
      s.collapsed === t.collapsed &&
      s.emotion === t.emotion &&
      s.intensity === t.intensity &&
      ma.length === mb.length &&
      ma.every(
        (m, k) =>
          m.startOffset === mb[k].startOffset &&
          m.endOffset === mb[k].endOffset &&
          m.mood === mb[k].mood &&
          m.intensity === mb[k].intensity &&
          m.manual === mb[k].manual &&
          m.reactionVersion === mb[k].reactionVersion,
      )
    );
  });
}
