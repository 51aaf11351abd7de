// The story weave document of the open draft: its read and its save under
// the revision the caller last saw.
import { invokeWithDraft } from "./draft";

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args);

/** A screenplay scene as the episode view lists it. */
export interface WeaveEpisodeScene {
  id: string;
  label: string;
  place: string;
  people: string[];
}

export interface WeaveEpisode {
  episodeId: number;
  ordinal: number;
  scenes: WeaveEpisodeScene[];
}

/** The screenplay side of a read: what the novel's weave says of this draft's episodes. */
export interface WeaveScriptView {
  sourceWarning?: string;
  supplementIds: string[];
  sourceRanges: Record<string, string>;
  episodes: WeaveEpisode[];
}

/**
 * A read of the weave. `movedScenes` counts the scenes an old document had to
 * re-time; such a document is saved only with `confirmMigration`.
 * `pinnedChapters` (chapter id, telling id) comes with `includeAnchors`.
 */
export interface WeaveRead<Document = unknown> {
  revision: number;
  document: Document;
  movedScenes?: number;
  pinnedChapters?: [number, string][];
  script?: WeaveScriptView;
}

/** "conflict": the book holds `revision`, newer than the one the save named. */
export interface WeaveSaveOutcome {
  status: "saved" | "conflict";
  revision: number;
}

export interface WeaveReadOptions {
  includeAnchors?: boolean;
  includeScript?: boolean;
}

export const storyWeaveApi = {
  storyWeaveRead: <Document = unknown>(bookPath: string, options: WeaveReadOptions = {}) =>
    call<WeaveRead<Document>>("story_weave_read", { bookPath, ...options }),
  /** `confirmMigration` only from the reorganisation screen: it backs the book up first. */
  storyWeaveSave: <Document>(bookPath: string, expectedRevision: number, document: Document, confirmMigration?: boolean) =>
    call<WeaveSaveOutcome>(
      "story_weave_save",
      confirmMigration ? { bookPath, expectedRevision, document, confirmMigration } : { bookPath, expectedRevision, document },
    ),
};
