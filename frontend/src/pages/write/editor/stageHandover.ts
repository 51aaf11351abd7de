import { sameText } from "./textModel";

/** The stage structure of a chapter as the structure band shows it, with the text it was computed on. */
export interface StageState {
  content: string;
  stages: unknown;
  manual: boolean;
  revision: number | null;
  anchor: unknown;
}

/**
 * Whether an incoming stage state replaces the shown one. An older revision
 * never does; at the same revision, one computed on text already shown, or
 * one that would pull the band away from the editor's text, is stale.
 */
export function acceptsStageState(shown: StageState | null, incoming: StageState, editorText: string): boolean {
  if (!shown || shown.revision === null || incoming.revision === null) return true;
  if (incoming.revision < shown.revision) return false;
  if (incoming.revision > shown.revision) return true;
  if (sameText(incoming.content, shown.content)) return false;
  return !(sameText(shown.content, editorText) && !sameText(incoming.content, editorText));
}
