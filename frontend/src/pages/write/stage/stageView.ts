// The stage view the band holds, and the rule by which it keeps the newest
// one: answers of saves, reads and stage commands arrive out of order, and a
// stale view must never overwrite the author's latest structure.
import { carryStages, normalizeNewlines } from "./stageText";
import type { ChapterStage, ChapterStageFields, StageAnchor } from "./stageTypes";

/** The base of the band: stages on `content`, which may lag behind the editor text. */
export interface StageView {
  content: string;
  stages: ChapterStage[];
  manual: boolean;
  /** The row's revision; null when the source did not say. */
  revision: number | null;
  /** The stages of the answer on the text it carried, kept for reference. */
  anchor?: StageAnchor;
}

/**
 * The view an answer gives for the text it carried: the anchor when there is
 * one (its stages are still on their own source text), else the text with
 * the answer's stages.
 */
export function viewFromAnswer(text: string, fields: ChapterStageFields): StageView {
  const anchor = fields.stageAnchor;
  if (anchor) {
    return { content: anchor.content, stages: anchor.stages, manual: anchor.manual, revision: fields.stagesRevision, anchor };
  }
  return { content: text, stages: fields.stages ?? [], manual: fields.stagesManual, revision: fields.stagesRevision };
}

/** What the keep-the-newest rule looks at; the page's own stage state has the same two. */
export type ViewBase = Pick<StageView, "content" | "revision">;

/**
 * Whether `incoming` should replace `held`: a lower revision never does; an
 * equal one does not when it repeats the held text, or when the held view is
 * already on the editor text and the incoming one is not.
 */
export function acceptsView(held: ViewBase | null, incoming: ViewBase, editorText: string): boolean {
  if (!held) return true;
  if (held.revision === null || incoming.revision === null) return true;
  if (incoming.revision < held.revision) return false;
  if (incoming.revision > held.revision) return true;
  const heldText = normalizeNewlines(held.content);
  const newText = normalizeNewlines(incoming.content);
  const editor = normalizeNewlines(editorText);
  if (newText === heldText) return false;
  if (heldText === editor && newText !== editor) return false;
  return true;
}

export function newestView(held: StageView | null, incoming: StageView, editorText: string): StageView {
  return acceptsView(held, incoming, editorText) ? incoming : (held as StageView);
}

/** The view's stages on the editor text; null when they cannot be carried there. */
export function stagesOnText(view: StageView, editorText: string): ChapterStage[] | null {
  return carryStages(view.content, editorText, view.stages);
}
