import type { ModuleKey } from "../modules";

// What the back end sends and takes: the records of the commands in api.ts.

/** What the window knows about the open book (the back end's BookInfo). */
export interface BookSummary {
  path: string;
  title?: string;
  draftId?: number;
  chapterCount?: number;
  wordCount?: number;
  /** Said when the book was installed but something after it failed. */
  note?: string;
  [field: string]: unknown;
}

export interface RecentBook {
  path: string;
  title: string;
}

export interface Prefs {
  /** A module is on unless its key is exactly false. */
  modules?: Partial<Record<ModuleKey, boolean>>;
  recent?: RecentBook[];
  backupEnabled?: boolean;
  backupMinutes?: number;
  inspiration?: {
    showOrb?: boolean;
    trayOnly?: boolean;
    closeHintSeen?: boolean;
    autostart?: boolean;
    doubleCopy?: boolean;
    copyScreenshot?: boolean;
    blockedApps?: string[];
  };
  shortcuts?: Record<string, string>;
  aiEnabled?: boolean;
  [field: string]: unknown;
}

export interface Draft {
  id: number;
  kind?: string;
  title?: string;
  missing?: boolean;
  [field: string]: unknown;
}

export interface DraftState {
  drafts?: Draft[];
  removedDrafts?: unknown[];
  currentDraftId?: number;
  recentScriptDraftId?: number | null;
  primaryDraftId?: number;
  companionFolder?: string | null;
  renameFolderTo?: string | null;
}

export interface ImportVolume {
  title: string;
  chapters: { title: string; content: string }[];
}

export interface ChapterRecord {
  id: number;
  draftId?: number;
  title?: string;
  [field: string]: unknown;
}

export interface VolumeRecord {
  id: number;
  title: string;
  chapters: ChapterRecord[];
}

export interface SaveDraftAsRequest {
  draftId: number;
  title: string;
  path: string;
  moveOut: boolean;
  keepSource: boolean;
}

export interface SaveDraftAsAnswer {
  book: BookSummary;
  moveError?: string | null;
}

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
  framePosition?: { frameId: unknown; position: null };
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

/** One live card of a book file as the card list holds it, in the back end's order. */
export interface EntitySummary {
  id: number;
  /** A built-in type id or "custom:" + a category label. */
  type: string;
  name: string;
  aliases: string[];
  source: string;
  /** Null when the card has no parent or its parent is deleted. */
  parentId: number | null;
}

/** One field row of a card. */
export interface CardFieldEntry {
  key: string;
  value: string;
  fromChapter: number | null;
  untilChapter: number | null;
  /** "" when there is no from-chapter or it is no longer live. */
  fromTitle: string;
}

/** One of the card's own links to a live card. */
export interface CardLinkEntry {
  id?: number;
  moved?: true;
  field: string;
  targetId: number;
  label: string;
  relationBasis?: "stated" | "inferred";
  fromChapter: number | null;
  untilChapter: number | null;
  fromTitle: string;
}

/** A link of another live card that points at this one. */
export interface CardBacklink {
  sourceId: number;
  sourceName: string;
  sourceType: string;
  field: string;
  label: string;
  relationBasis?: "stated" | "inferred";
  fromTitle: string;
}

/** One card in full, as reading, creating and saving a card answer it. */
export interface EntityCard {
  /** Only for a person card. */
  biographyLayout?: BiographyLayout;
  biography: Record<string, unknown> | null;
  id: number;
  type: string;
  name: string;
  notes: string;
  source: string;
  aliases: string[];
  excludes: string[];
  fields: CardFieldEntry[];
  parentId: number | null;
  links: CardLinkEntry[];
  backlinks: CardBacklink[];
}

/** An author's own card category; its id is "custom:" + the label. */
export interface CustomEntityType {
  id: string;
  label: string;
}

/** A text field of a card as a save sends it. */
export interface EntityField {
  key: string;
  value: string;
  fromChapter: number | null;
  untilChapter: number | null;
}

/** A link of a card as a save sends it; a link just added has no id. */
export interface EntityLink {
  id?: number | null;
  moved?: boolean;
  field: string;
  targetId: number;
  label: string;
  relationBasis?: "stated" | "inferred" | null;
  fromChapter: number | null;
  untilChapter: number | null;
}

/** A card's whole new state, as the card editor hands it over. */
export interface EntityInput {
  biography?: Record<string, unknown> | null;
  name: string;
  notes: string;
  aliases: string[];
  excludes: string[];
  fields: EntityField[];
  links: EntityLink[];
  seenLinks?: EntityLink[] | null;
  seenFields?: EntityField[];
}

/** What a type change took from a card; the page only keeps it and sends it back. */
export type TypeChangeUndo = { entityId: number; type: string } & Record<string, unknown>;

export interface TypeChangeAnswer {
  entity: EntityCard;
  undo: TypeChangeUndo;
  /** Links of other cards that the new type does not accept and that went. */
  backlinksRemoved: number;
}

/** A field line of a card moved into the trash, newest first in a listing. */
export interface RemovedField {
  id: number;
  key: string;
  /** How many of its rows were dated. */
  changes: number;
  /** Comes back under its stored name without the name check. */
  legacyName: boolean;
}

/** One edit of a card's own field lines; a line is addressed by its trimmed key and occurrence. */
export type CardFieldEdit =
  | { type: "add"; name: string; value: string }
  | { type: "rename"; key: string; occurrence: number; name: string }
  | { type: "remove"; key: string; occurrence: number }
  | { type: "restore"; id: number; name?: string };

export interface CardFieldEditAnswer {
  fields: CardFieldEntry[];
  removed: RemovedField[];
  /** The trash entry a removal made; null otherwise. */
  archived: number | null;
}

export interface CardFieldOptions {
  /** Names other cards of the type use, most used first. */
  suggestions: string[];
  removed: RemovedField[];
}

export type BiographySection = "external" | "internal" | "action" | "change";

/** An item of the author's own in the book-wide biography layout. */
export interface BiographyItem {
  key: string;
  section: BiographySection;
  label: string;
}

/** Which biography items the whole book shows. */
export interface BiographyLayout {
  hidden: string[];
  custom: BiographyItem[];
}

export type BiographyEdit =
  | { type: "add"; key: string; section: BiographySection; label: string }
  | { type: "rename"; key: string; label: string }
  | { type: "hide"; key: string }
  | { type: "restore"; key: string };

/** What the lore page reads of the world board: the map features and ties that use cards. */
export interface WorldBoardUse {
  features?: { ref?: { entity?: number | null } | null }[];
  ties?: { from?: unknown; to?: unknown }[];
  [field: string]: unknown;
}

export type AiProvider = "deepseek" | "openai";

export type KeyStatusName =
  | "unchecked"
  | "missing"
  | "valid"
  | "invalid"
  | "networkError"
  | "rateLimited"
  | "noBalance"
  | "unavailable"
  | "storageError"
  | "disabled"
  | "regionBlocked"
  | "noKeyStore";

/** What the key commands answer: where the key comes from and what is known of it. */
export interface KeyStatus {
  provider: AiProvider;
  source: "saved" | "environment" | "devFile" | null;
  status: KeyStatusName;
  message: string | null;
  /** A run permit for the start command, when one was asked for and issued. */
  permit: number | null;
}

/** Where a saved quote comes from. */
export interface MaterialCitation {
  title: string;
  url: string | null;
  /** "A" a passage of a source work, "B" imported on this computer, "C" a web excerpt. */
  grade: string;
  passageId: number | null;
  clueId: number | null;
}

/** A quote the author kept from the real-world materials library. */
export interface SavedMaterial {
  id: number;
  kind: string;
  text: string;
  citation: MaterialCitation;
  checkedAt: number | null;
  createdAt: number;
  saved: boolean;
}

/** A saved material linked to a card ("entity:<id>") or a story weave event ("event:<id>"). */
export interface MaterialLink {
  target: string;
  label: string;
  item: SavedMaterial;
}

/** A chapter that names a card: its first mention (UTF-16 span of the current text), how often, and a quote. */
export interface EntityAppearance {
  chapterId: number;
  start: number;
  end: number;
  title: string;
  draftId: number;
  draftTitle: string;
  /** 1-based place among the live chapters of its draft. */
  ordinal: number;
  /** The scene of the first mention in a screenplay episode; null elsewhere. */
  scene: number | null;
  count: number;
  quote: string;
}

/** One place where the old name stands; `start` counts characters and goes back unchanged in a pick. */
export interface RenameHit {
  chapterId: number;
  chapterTitle: string;
  draftId: number;
  draftTitle: string;
  start: number;
  before: string;
  after: string;
}

/**
 * The occurrences of an old name, a page of them at a time: `hits` are those
 * of the asked filter from `offset` on; `total` and `chapters` count every
 * occurrence of every draft and the chapters holding them, `matched` those
 * of the filter and `remaining` the ones after the page; `places` (when
 * asked for) is every occurrence as [chapterId, start].
 */
export interface RenamePreview {
  from: string;
  to: string;
  hits: RenameHit[];
  total: number;
  chapters: number;
  drafts: { draftId: number; draftTitle: string; count: number }[];
  matched: number;
  offset: number;
  remaining: number;
  places?: [number, number][];
}

/** Which page of a preview to read: one draft's hits (absent: every draft's) from an offset on. */
export interface RenamePreviewPage {
  draftId?: number;
  offset?: number;
  limit?: number;
  /** Every occurrence as a bare place too. */
  withPlaces?: boolean;
}

export interface RenamePick {
  chapterId: number;
  start: number;
}

/**
 * The record that undoes a rename, tied to its book (`workId`) and to the card as the rename left it
 * (`cardHash`); the page reads `from` and `to` and sends the whole record back as it came.
 */
export type RenameUndo = {
  entityId: number;
  from: string;
  to: string;
  chapters: unknown[];
  workId: string;
  cardHash: string;
} & Record<string, unknown>;

export interface RenameApplyAnswer {
  chapters: number;
  replaced: number;
  undo: RenameUndo;
}

export interface RenameUndoResult {
  restored: number;
  skipped: string[];
  nameRestored: boolean;
}

export type EntityHierarchyPlacement = { kind: "above"; targetId: number } | { kind: "below"; targetId: number } | { kind: "remove" };

export type EntityMoveDestination =
  | { kind: "parent"; parentId: number; type: string; allowTypeChange?: boolean }
  | { kind: "top" }
  | { kind: "type"; type: string }
  | { kind: "hierarchy"; placement: EntityHierarchyPlacement; solo?: boolean };

export interface EntityMoveSource {
  id: number;
  type: string;
}

/** The record that undoes a move; the page never looks inside and sends it back unchanged. */
export type EntityMoveUndo = Record<string, unknown>;

export interface EntityMoveResult {
  movedIds: number[];
  changedTypes: number;
  backlinksRemoved: number;
  undo: EntityMoveUndo | null;
  canSwitchMode?: boolean;
}
