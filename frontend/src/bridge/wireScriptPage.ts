// What the screenplay page reads of a screenplay draft: the conversion's
// progress, one episode, the quality reminders, a novel chapter's episodes,
// and the undo of the last conversion.
import { invokeWithDraft } from "./draft";
import { subscribe, type Subscription } from "./events";
import type { SaveChapterAnswer } from "./wireChapters";
import type { BiographyLayout } from "./wireLore";
import type { ConversionTarget, OutlineScene, ScriptFidelity, ScriptGrouping } from "./wireScript";

/** A novel chapter as the progress record names it. */
export interface ProgressChapter {
  id: number;
  ordinal: number;
  title: string;
  wordCount: number;
}

/** How the draft's last conversion run ended, when it left a message: why it failed or stopped, and what was booked. */
export interface RunOutcome {
  message: string;
  episodeId: number;
  /** The message concerns only `episodeId`. */
  episodeOnly: boolean;
}

export interface ConversionProgress {
  converted: ProgressChapter | null;
  remaining: ProgressChapter[];
  blocked: ProgressChapter | null;
  totalRemaining: number;
  nextEpisode: number;
  fidelity: ScriptFidelity | null;
  grouping: ScriptGrouping;
  reviewOutline: boolean;
  outcome?: RunOutcome | null;
}

export type SourceSpan = { start: number; end: number };
export type BlockType = "plain" | "action" | "speech" | "flash" | "transition";
export type CastRef = number | string;

export interface EpisodeBlock {
  type: BlockType;
  text: string;
  entityId: number | null;
  source: SourceSpan | null;
}

export interface EpisodeScene {
  id: string;
  heading: string;
  slug: { time: string; place: string } | null;
  cast: CastRef[];
  blocks: EpisodeBlock[];
  source: SourceSpan | null;
  sourceProseHash: string | null;
  manualEdited: boolean;
}

/** The outcome of the conversion that wrote the episode. */
export interface ConversionSummary {
  tidied: number;
  episodeIds: number[];
  synced: boolean;
  settingChanges: number;
  newPeople: number;
  events: number;
  canUndo: boolean;
}

export interface PlanPerson {
  name: string;
  fullName: string;
  [field: string]: unknown;
}

/** The draft's episode plan as the page shows it. */
export interface EpisodeArchitecture {
  biographyLayout?: BiographyLayout;
  logline: string;
  skeleton: string;
  people: PlanPerson[];
  surgery: { cutBranches: string[]; merged: { into: string; from: string[] }[] };
  episodes: unknown[];
  ordinals?: number[];
  complete: boolean;
}

export type AdaptationStatus = "outline" | "generating" | "partial" | "ready" | "failed";

/** One episode with everything the page shows of it. */
export interface ScriptEpisode {
  id: number;
  draftId: number;
  title: string;
  fidelity: ScriptFidelity;
  status: AdaptationStatus;
  outline: OutlineScene[];
  scenes: EpisodeScene[];
  source: { chapterId: number | null; title: string | null; text: string; status: string; staleSceneIds: string[] } & Record<string, unknown>;
  sourceBasis: string | null;
  adapted: boolean;
  progress: { runId: number; phase: string; done: number; total: number } | null;
  batch: { runId: number; done: number; total: number; outlineOnly: boolean } | null;
  message: string | null;
  conversion: ConversionSummary | null;
  duplicateSource: boolean;
  architecture: EpisodeArchitecture | null;
}

export interface QualityReminder {
  episodeId: number;
  title: string;
  key: string;
  sceneId: string;
  block: number | null;
  message: string;
  serious: boolean;
}

/** An episode adapted from a novel chapter, in any screenplay draft of the book. */
/** An episode adapted from the chapter, or a screenplay draft whose file is missing (`id` null, `missing`, the draft's title). */
export interface ChapterAdaptation {
  id: number | null;
  draftId: number;
  title: string;
  fidelity: ScriptFidelity;
  status: AdaptationStatus | "missing";
  missing?: boolean;
}

/** The start's answer: at least the chapter to open. */
export type StartedEpisode = Pick<ScriptEpisode, "id" | "draftId"> & Partial<ScriptEpisode>;

/** The payload of "script:progress". */
export interface ScriptProgressEvent {
  bookPath: string;
  draftId: number;
  episodeId?: number | null;
  sceneId?: string | null;
  [field: string]: unknown;
}

export const SCRIPT_PROGRESS_EVENT = "script:progress";

export const scriptPageApi = {
  scriptProgress: (bookPath: string) => invokeWithDraft<ConversionProgress>("script_progress", { bookPath }),
  scriptEpisode: (bookPath: string, episodeId: number) => invokeWithDraft<ScriptEpisode>("script_episode_get", { bookPath, episodeId }),
  scriptAdaptations: (bookPath: string, chapterId: number) => invokeWithDraft<ChapterAdaptation[]>("script_adaptations", { bookPath, chapterId }),
  scriptQuality: (bookPath: string) => invokeWithDraft<QualityReminder[]>("script_quality", { bookPath }),
  ignoreScriptIssue: (bookPath: string, key: string) => invokeWithDraft<null>("script_quality_ignore", { bookPath, key }),
  scriptConversionUndo: (bookPath: string) => invokeWithDraft<null>("script_conversion_undo", { bookPath }),
  /** Starts the conversion `target`, spending the estimate's ticket and the key check's permit. */
  scriptStart: (bookPath: string, target: ConversionTarget, ticket: number, permit: number) =>
    invokeWithDraft<StartedEpisode>("script_start", { bookPath, target, ticket, permit }),
  /** An episode's text and its line records, made on the stored text of `expectedHash`. */
  saveEpisode: (bookPath: string, chapterId: number, content: string, expectedHash: string, scriptLines: unknown[]) =>
    invokeWithDraft<SaveChapterAnswer>("save_chapter", { bookPath, chapterId, content, expectedHash, scriptLines }),
};

/** Hears the conversion's steps; the handler gets the payload when it names a book and a draft. */
export function onScriptProgress(handler: (event: ScriptProgressEvent) => void): Subscription {
  return subscribe<Partial<ScriptProgressEvent>>(SCRIPT_PROGRESS_EVENT, (payload) => {
    if (typeof payload?.bookPath === "string" && typeof payload.draftId === "number") handler(payload as ScriptProgressEvent);
  });
}
