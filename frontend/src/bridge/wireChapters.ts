// The catalogue, chapter texts, their saves, arcs, snapshots and numbering, as the back end sends and takes them.

export type ChangeStatus = "new" | "modified" | "clean";

export interface ScriptSceneRef {
  id: string;
  title: string;
}

/** A chapter as the catalogue lists it; scenes only in screenplay drafts. */
export interface CatalogueChapter {
  id: number;
  volumeId: number | null;
  title: string;
  wordCount: number;
  changeStatus: ChangeStatus;
  arcId: number | null;
  scriptScenes?: ScriptSceneRef[];
  hasAdaptations?: true;
}

/** One arc as the arc commands answer it: `color` is the effective palette index (0..9). */
export interface ArcNode {
  id: number;
  parentId: number | null;
  title: string;
  color: number;
  source: "manual" | "ai";
  /** Chapters whose arc is this very arc (a top arc does not count its sub-arcs'). */
  chapters: number;
  /** Reading-order position of its first chapter, a sub-arc's included; null without one. */
  firstIndex: number | null;
}

/** One chapter's arc as `set_chapter_arcs` answers it: also the record that undoes an assignment. */
export interface ArcChange {
  chapterId: number;
  arcId: number | null;
  author: boolean;
}

/** An assignment the page asks for: without `author`, the author's hand is recorded. */
export type ArcAssignment = Pick<ArcChange, "chapterId" | "arcId"> & { author?: boolean };

/** One arc folded by a merge: what it held before, to put back on undo. */
export interface MergedArc {
  id: number;
  chapters: ArcChange[];
  children: number[];
}

/** The answer of `merge_arcs`, handed back unchanged to `undo_arc_merge`. */
export interface ArcMergeUndo {
  targetId: number;
  sources: MergedArc[];
}

/** A volume of the catalogue; the unassigned group "未分卷" has no id. */
export interface CatalogueVolume {
  id: number | null;
  title: string;
  chapters: CatalogueChapter[];
}

/** A volume with its chapters' ids and titles alone: what a page listing chapters by name needs. */
export interface TitledVolume {
  id: number | null;
  title: string;
  chapters: { id: number; title: string }[];
}

/** A volume as `list_volume_titles` answers it: its chapters in two columns. */
export interface VolumeTitleColumns {
  id: number | null;
  title: string;
  chapterIds: number[];
  titles: string[];
}

export const unpackVolumeTitles = (volumes: VolumeTitleColumns[]): TitledVolume[] =>
  volumes.map((v) => ({ id: v.id, title: v.title, chapters: v.chapterIds.map((id, i) => ({ id, title: v.titles[i] ?? "" })) }));

export interface WordStats {
  bookWords: number;
  todayWords: number;
}

/** One chapter with its text, as the editor reads it. */
export interface ChapterView {
  id: number;
  draftId: number;
  scriptLines?: unknown[];
  title: string;
  content: string;
  /** Of the stored text; a save sends it back, so that one made on an older text is refused. */
  contentHash: string;
  wordCount: number;
  changeStatus: ChangeStatus;
  stages?: unknown;
  stagesManual: boolean;
  stagesRevision: number;
  stageAnchor?: unknown;
}

/** The event after a commit that changed the catalogue (a chapter or volume made, renamed, moved, deleted or restored). */
export const CATALOGUE_CHANGED = "catalogue-changed";

/** The event after a commit that changed chapter text; a chapter without a hash is read again to compare. */
export const CHAPTER_TEXT_CHANGED = "chapter-text-changed";

export interface ChapterTextChanged {
  bookPath: string;
  chapters: { id: number; contentHash?: string }[];
}

/** An author's change of a chapter's stage structure, carried by a save. */
export interface StageEdit {
  content: string;
  stages: unknown;
  manual: true;
  expectedRevision: number;
  framePosition?: { frameId: unknown; position: number | null };
}

/** A foreshadow anchor whose quoted passage the edits removed. */
export interface ClearedAnchor {
  id: number;
  start: number;
  quote: string;
}

export interface SaveChapterAnswer {
  wordCount: number;
  changeStatus: ChangeStatus;
  /** Of the text stored now: what the next save of the chapter is made on. */
  contentHash: string;
  stats: WordStats;
  stages?: unknown;
  stagesManual?: boolean;
  stagesRevision?: number;
  stageAnchor?: unknown;
  [field: string]: unknown;
}

export type SettingImpactKind = "field" | "link" | "fieldEnd" | "linkEnd" | "plan";

/** A dated setting that rests on a chapter about to be deleted. */
export interface SettingImpactItem {
  kind: SettingImpactKind;
  id: number;
  chapterId: number;
  entityId: number;
  name: string;
  key: string;
  value: string;
  moved: boolean;
}

/** The author's choice on affected settings: remove them (no target) or move them to a chapter. */
export interface ChapterDeleteChoice {
  items: SettingImpactItem[];
  target: number | null;
}

/** One earlier version of a chapter text, newest first in a listing. */
export interface SnapshotEntry {
  id: number;
  /** UTC, "YYYY-MM-DDTHH:MM:SSZ". */
  createdAt: string;
  /** "auto", "rename", "ai_continue", or whatever else a writer stored. */
  reason: string;
  /** The first 160 characters of the text. */
  excerpt: string;
}

/** One title a renumbering changes; the list is sent back as it came to apply or undo it. */
export interface TitleChange {
  chapterId: number;
  before: string;
  after: string;
}

/** One element per readable draft: [draft id, its figures]. */
export type DraftWordStats = [number, { bookWords: number; todayWords: number }];
