// The stage edit that a typed change carries. The stored stages follow the
// text on their own (the back end carries them over from their source text),
// so a change needs one only when it swallows a boundary: an edit across a
// stage's start or end, or one that empties a stage, puts the boundaries
// where no re-anchoring could find them again.
import { carryStages, changedRegion, normalizeNewlines } from "./stageText";
import type { ChapterStage, SaveStageEdit } from "./stageTypes";

/** The band's base: stages on the text they were cut on, and the revision they came with. */
export interface StageBase {
  content: string;
  stages: ChapterStage[];
  revision: number | null;
}

export interface TypedStageEdit {
  edit: SaveStageEdit;
  /** Nothing was typed in place of the removed text; such an edit waits for the quiet time. */
  fromDeletion: boolean;
}

/** The stage edit of the change from `before` to `after`; null when the boundaries only shift. */
export function stageEditForChange(base: StageBase | null, before: string, after: string): TypedStageEdit | null {
  if (!base || base.stages.length === 0) return null;
  const a = normalizeNewlines(before);
  const b = normalizeNewlines(after);
  if (a === b) return null;
  const shown = carryStages(base.content, a, base.stages);
  if (!shown) return null;
  const { start, oldEnd, newEnd } = changedRegion(a, b);
  const inside = (p: number) => p > start && p < oldEnd;
  const emptied = (from: number, to: number) => from < to && from >= start && to <= oldEnd;
  const swallowed = shown.some(
    (s) =>
      inside(s.startOffset) ||
      inside(s.endOffset) ||
      emptied(s.startOffset, s.endOffset) ||
      (s.moods ?? []).some((m) => inside(m.startOffset) || inside(m.endOffset) || emptied(m.startOffset, m.endOffset)),
  );
  if (!swallowed) return null;
  const stages = carryStages(a, b, shown);
  if (!stages) return null;
  return {
    edit: { content: b, stages, manual: true, expectedRevision: base.revision ?? 0 },
    fromDeletion: newEnd === start,
  };
}
