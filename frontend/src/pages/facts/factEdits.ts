import type { ChapterEntry, FactRow, Patch, Plan, TimelineSegment } from "../../bridge/wireFacts";
import type { Units } from "./timelineModel";

/**
 * The patches that the page's edits send, built from what the page shows:
 * every before is the row exactly as answered, so a row changed elsewhere
 * meanwhile is refused rather than overwritten.
 */

export interface ChapterRef {
  chapterId: number | null;
  ordinal: number | null;
}

/** The nth chapter of the answer, or the bare ordinal for a chapter not there yet. */
export function chapterRef(n: number, chapters: readonly ChapterEntry[]): ChapterRef {
  const chapter = chapters[n - 1];
  return chapter ? { chapterId: chapter.id, ordinal: null } : { chapterId: null, ordinal: n };
}

export interface EditStep {
  patch: Patch;
  toast: string;
}

/** Where a dragged marker would land, as the label that follows it. */
export function dragLabel(n: number, frontier: number, isPlan: boolean, u: Units): string {
  if (!isPlan && n > frontier) return `改为计划？第 ${n} ${u.unit}`;
  if (n === 0) return "移到开头";
  return `移到第 ${n} ${u.unit}`;
}

/** Lowest place a marker may be dropped: plans never go to the beginning. */
export const lowestDrop = (isPlan: boolean) => (isPlan ? 1 : 0);

/**
 * A fact's start marker dropped on chapter n: at or before the frontier it
 * starts there (the beginning at 0) with the moved mark cleared; beyond it the
 * fact becomes a plan for that chapter in the same patch.
 */
export function moveFact(segment: TimelineSegment, n: number, frontier: number, chapters: readonly ChapterEntry[], u: Units): EditStep | null {
  const before = segment.row;
  if (n <= frontier) {
    const fromChapter = n === 0 ? null : (chapters[n - 1]?.id ?? null);
    if (n > 0 && fromChapter === null) return null;
    if (fromChapter === before.fromChapter && !before.moved) return null;
    const after: FactRow = { ...before, fromChapter, moved: false };
    const toast = segment.evidence ? `移动后不再关联「${segment.evidence.chapterTitle}」原句` : `已移动「${segment.value}」`;
    return { patch: { facts: [{ before, after }], plans: [] }, toast };
  }
  const plan: Plan = {
    id: null,
    entityId: before.entityId,
    key: before.key,
    value: before.value,
    targetId: before.targetId,
    action: "set",
    ...chapterRef(n, chapters),
    note: before.note ?? "",
    weaveRef: null,
    ...(before.color ? { color: before.color } : {}),
  };
  return { patch: { facts: [{ before, after: null }], plans: [{ before: null, after: plan }] }, toast: `已改为第 ${n} ${u.unit}的计划` };
}

/** A plan dragged to chapter n takes that chapter's reference. */
export function movePlan(plan: Plan, n: number, chapters: readonly ChapterEntry[], u: Units): EditStep | null {
  if (n < 1) return null;
  const ref = chapterRef(n, chapters);
  if (ref.chapterId === plan.chapterId && ref.ordinal === plan.ordinal) return null;
  return { patch: { facts: [], plans: [{ before: plan, after: { ...plan, ...ref } }] }, toast: `计划已移到第 ${n} ${u.unit}` };
}

export const deleteFact = (segment: TimelineSegment): EditStep => ({
  patch: { facts: [{ before: segment.row, after: null }], plans: [] },
  toast: "已删除这次变化",
});

export const deletePlan = (plan: Plan): EditStep => ({ patch: { facts: [], plans: [{ before: plan, after: null }] }, toast: "已删除计划" });

/** A plan put off by some chapters. */
export function delayPlan(plan: Plan, by: number, at: number, chapters: readonly ChapterEntry[]): EditStep {
  return { patch: { facts: [], plans: [{ before: plan, after: { ...plan, ...chapterRef(at + by, chapters) } }] }, toast: "已更新计划" };
}
