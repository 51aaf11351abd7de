// What the continuation controller needs of the page, the bridge and the
// shell; the page gives the real ones, tests give fakes.
import type { AiProvider } from "../../../bridge/wireAi";
import type { ContinueApi, ContinueDelta } from "../../../bridge/wireContinue";
import type { NoteScope } from "../../../bridge/wireFrames";
import type { ConsentRequest, Quote } from "../../../shell/CostApproval";
import type { ChapterStage, SaveStageEdit } from "../stage/stageTypes";
import type { RowsMeasure } from "./lengthPlan";
import type { FrameRef } from "./placement";

/** A frame with its note, as the note panel shows it. */
export interface FrameSpot extends FrameRef {
  note: string;
  scope: NoteScope;
  targetChars: number | null;
  reserveRows: number | null;
}

export type PermitAnswer = { permit: number; provider: AiProvider } | null | "unconfigured";

export interface ContinueHost {
  api: ContinueApi;
  /** Listens to every streamed piece; `listening` settles once pieces arrive. */
  listen: (onDelta: (delta: ContinueDelta) => void) => { stop: () => void; listening: Promise<void> };
  approve: (quote: Quote, consent: ConsentRequest, signal: AbortSignal) => Promise<boolean>;
  permit: (activity: string, signal: AbortSignal) => Promise<PermitAnswer>;
  /** The provider chosen in the preferences now. */
  provider: () => AiProvider;
  /** The structure module and AI are on and no book switch is under way. */
  canRun: () => boolean;
  /** Writes every pending save; fails while text stays unsaved. */
  flush: () => Promise<void>;
  /** The editor's text, or null without an editor. */
  text: () => string | null;
  /** The open chapter's stages on the editor's text. */
  stages: () => ChapterStage[];
  cursor: () => number;
  measure: () => RowsMeasure;
  /** The frame as the notes hold it now; null when it is gone. */
  frame: (frameId: string) => FrameSpot | null;
  /** The world-board era chosen for the book, which a prose request carries; null without one. */
  worldEra: () => Promise<string | null>;
  /** The plot-point ids for the request. */
  direction: () => { occurrenceId: string | null; onlySelected: boolean; completed: string[] };
  /** Keeps the length a run was planned with on the frame's note. */
  saveTarget: (frame: FrameSpot, length: { targetChars: number; reserveRows: number | null }) => void;
  openNote: (frame: FrameSpot) => void;
  setNote: (frame: FrameSpot, text: string) => void;
  activateFrame: (frameId: string) => void;
  /** The card is still where it was placed, its place not deleted under it. */
  cardInPlace: () => boolean;
  /**
   * Replaces `from`..`to` of the editor text with `text` as one undoable step
   * that carries the stage edit; false when it could not be made.
   */
  insert: (from: number, to: number, text: string, stageEdit: SaveStageEdit) => boolean;
  toast: (text: string) => void;
  recoveryChanged: (bookPath: string, chapterId: number) => void;
  uuid: () => string;
}
