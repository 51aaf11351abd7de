import type { FrameNoteHistory } from "./frames/frameNoteHistory";
import type { CatalogueVolume, ChangeStatus, ChapterView, WordStats } from "../../bridge/api";
import type { TabSaveState } from "../../store/appStore";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";
import type { SaveCycle, UnsavableText } from "./editor/saveCycle";
import type { StageState } from "./editor/stageHandover";
import type { StageHistory, StampedHistory } from "./stage/stageHistory";
import type { ChapterStage, StageAnchor } from "./stage/stageTypes";
import type { StageBase } from "./stage/typedStageEdit";

/** Why typing is kept aside after the open chapter was replaced by a text changed elsewhere. */
export const REPLACED_TEXT = "这一章已在别处改过，编辑器已换上新的正文";

/** Why the author's paragraphs are kept aside after another writer changed the same ones. */
export const CLASHED_TEXT = "别处也改了同一段，编辑器里换上了别处的写法";

/** A request to show a chapter, from another page or the page history. */
export interface Focus {
  chapterId: number;
  start?: number;
  end?: number;
  resume?: boolean;
  revealForeshadow?: boolean;
  /** The tab was shown again: a chapter already open keeps its caret. */
  tabShown?: boolean;
}

export function readFocus(value: unknown): Focus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.chapterId !== "number" || !Number.isSafeInteger(v.chapterId)) return null;
  const offset = (x: unknown) => (typeof x === "number" && Number.isSafeInteger(x) && x >= 0 ? x : undefined);
  return {
    chapterId: v.chapterId,
    start: offset(v.start),
    end: offset(v.end),
    resume: v.resume === true,
    revealForeshadow: v.revealForeshadow === true,
    tabShown: v.tabShown === true,
  };
}

export function stageOf(
  view: { content?: string; stages?: unknown; stagesManual?: boolean; stagesRevision?: number; stageAnchor?: unknown },
  content: string,
): StageState {
  return {
    content,
    stages: view.stages ?? null,
    manual: view.stagesManual === true,
    revision: typeof view.stagesRevision === "number" ? view.stagesRevision : null,
    anchor: view.stageAnchor ?? null,
  };
}

/** The stages the band builds on: the anchor's when there is one, else the state's own. */
export function stageBase(state: StageState | null): StageBase | null {
  if (!state) return null;
  const anchor = state.anchor as StageAnchor | null;
  if (anchor) return { content: anchor.content, stages: anchor.stages, revision: state.revision };
  return Array.isArray(state.stages) ? { content: state.content, stages: state.stages as ChapterStage[], revision: state.revision } : null;
}

/** What a stage command answers, as far as the page uses it. */
export interface StageOperationAnswer {
  changeStatus?: ChangeStatus;
  stages?: unknown;
  stagesManual?: boolean;
  stagesRevision?: number;
  stageAnchor?: unknown;
}

/** The undo history of one editor view: its own text steps and the band's stage edits. */
export interface ChapterUndo {
  text: StampedHistory & { noteChange(): void };
  history: StageHistory;
  notes: FrameNoteHistory;
}

/** What the write page shows; a new object after every change. */
export interface ChapterSessionState {
  volumes: CatalogueVolume[];
  stats: WordStats | null;
  loading: boolean;
  loaded: boolean;
  loadError: string | null;
  /** Counts the author's "重试"; the first read runs again for each. */
  attempt: number;
  chapter: ChapterView | null;
  /** A new editor view of the open chapter begins with each value. */
  epoch: number;
  chapterWords: number;
  /** The editor's text of the open chapter, as the structure band sees it. */
  liveText: string;
  cursor: number | undefined;
  saveState: TabSaveState;
  /** The status of the open chapter's unsaved edits, when it differs from what the book said. */
  localStatus: ChangeStatus | null;
  stage: StageState | null;
  lost: UnsavableText | null;
  /** A new array asks the catalogue to select and show these chapters. */
  reveal: number[] | null;
  /** The save cycle of the open book; it stays after its end until the next one begins. */
  cycle: SaveCycle | null;
  /** Moves whenever the undo history changed, so the band's entries follow it. */
  history: number;
  /** Moves whenever the open chapter's stored text changed (opened, saved, read again). */
  savedRevision: number;
}

export interface ChapterSessionOptions {
  tabId: string;
  /** The editor view of the open chapter, once it is mounted. */
  editor: () => ChapterEditorHandle | null;
}

/** The open chapter's status shown on its catalogue row while its edits are unsaved. */
export function withLocalStatus(volumes: CatalogueVolume[], activeId: number | null, localStatus: ChangeStatus | null): CatalogueVolume[] {
  if (activeId === null || localStatus === null) return volumes;
  return volumes.map((v) =>
    v.chapters.some((c) => c.id === activeId) ? { ...v, chapters: v.chapters.map((c) => (c.id === activeId ? { ...c, changeStatus: localStatus } : c)) } : v,
  );
}
