// Cards, their fields, links, appearances, renames and moves, as the back end sends and takes them.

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

/** A field row as it holds in one draft. */
export interface DraftFieldRow {
  key: string;
  value: string;
  fromChapter: number | null;
}

export interface EntityDraftFields {
  latest: DraftFieldRow[];
  changes: DraftFieldRow[];
}

/** The event after a commit that may have changed the card names the chapter text is matched against. */
export const LORE_CHANGED = "lore-changed";

export interface LoreChanged {
  bookPath: string;
}
