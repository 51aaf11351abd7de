// The foreshadow registry: its read model, the passages that the registry
// commands take, and the answers of its undoable edits.

/** The token of one registry edit, handed back to undo or redo it. */
export interface UndoToken {
  id: number;
}

/** What every registry edit answers; `undo` is null when no row changed. */
export interface RegistryEditAnswer<T = null> {
  result: T;
  undo: UndoToken | null;
  /** Set when the edit found nothing to change: what to tell the author instead of the success text. */
  notice?: string;
}

/** A passage selected in a chapter's stored text; `start` counts UTF-16 units. */
export interface SourceInput {
  chapterId: number;
  quote: string;
  start: number;
}

/** Where a reveal's passage comes from: an anchor the registry holds, a selected passage, or none. */
export type RevealSource = { anchorId: number } | { passage: SourceInput } | { none: true };

/** One row of the registry as the views show it. */
export interface RegistrySelection {
  clueId: number;
  revealId: number | null;
}

export type RemoveMode = "clues" | "links";

/** The reveal that assigned clues lead to: an existing one or a new one by title. */
export type AssignTarget = { revealId: number } | { title: string };

export type DueSource = "author" | "weave";

/** A clue's due chapter: a chapter, or a planned ordinal; all null when it has none. */
export interface DueDate {
  chapterId: number | null;
  ordinal: number | null;
  source: DueSource | null;
}

export type DueAction =
  { kind: "set"; due: Partial<DueDate> } | { kind: "shift"; chapters: number; fromChapterId?: number | null } | { kind: "restore"; due: Partial<DueDate> };

export interface DueEdit {
  clueId: number;
  expected: Partial<DueDate>;
  action: DueAction;
}

export interface DueChange {
  clueId: number;
  before: DueDate;
  after: DueDate;
}

export interface AnchorPassage {
  chapterId: number;
  chapterTitle: string;
  quote: string;
  start: number;
  end: number;
}

export type AnchorState = "normal" | "changed" | "deleted";

/** A registered passage with its live state in the current text. */
export interface AnchorView {
  id: number;
  chapterId: number;
  chapterTitle: string;
  quote: string;
  start: number;
  end: number;
  live: boolean;
  state: AnchorState;
  registeredQuote: string;
  registeredUnique: boolean;
  chapterDeleted: boolean;
  foundPassage?: AnchorPassage;
  reselectChapterId?: number;
  clue: boolean;
  reveal: boolean;
}

/** A clue group: its head's id, its passages in group order and its due date. */
export interface ClueView {
  id: number;
  anchorId: number;
  anchorIds: number[];
  date: DueDate;
}

export type RevealKind = "twist" | "reveal" | "payoff";

export interface RevealView {
  id: number;
  title: string;
  kind: RevealKind;
  anchorId: number | null;
}

export type LinkKind = "direct" | "possible" | "manual";

export interface LinkView {
  clueId: number;
  revealId: number;
  kind: LinkKind;
  reason: string;
  live: boolean;
}

/** The registry of a book or of one chapter, with the session token its edits send back. */
export interface RegistryView {
  session: string;
  anchors: AnchorView[];
  clues: ClueView[];
  reveals: RevealView[];
  links: LinkView[];
}

/** One chapter cell of the library's table: the live passages of fulfilled reveals in it, its pending rows. */
export interface LibraryCellRead {
  id: number;
  title: string;
  fulfilled: number[];
  pending: number;
}

/**
 * `foreshadow_library_page` as it answers: the lists' figures, the first
 * cards of one list, each with its first rows, as a registry of their own
 * (the whole registry when `complete`; with a `rowOffset`, one card's rows
 * from there), each card's row total, the volumes' sizes, the cells of chapters `from`…`to`, and the
 * number of each chapter the cards name.
 */
export interface LibraryPageRead {
  session: string;
  counts: { fulfilled: number; pending: number };
  check: { deleted: number; changed: number; acceptable: number; firstId: number | null };
  cards: number;
  complete: boolean;
  registry: RegistryView;
  rows: { sceneId: number | null; total: number }[];
  volumes: { id: number | null; title: string; chapters: number }[];
  chapterCount: number;
  from: number;
  to: number;
  chapters: LibraryCellRead[];
  placed: { id: number; number: number; title: string }[];
  /** Where a read asked with a focus goes; null when the registry has no such place. */
  focus?: (LibraryPlace & { rows: number }) | null;
}

/** One page of the reveals some clues may be linked to, searched and filtered on the host. */
export interface ChoicePageRead {
  session: string;
  /** Every choice; `total` of them pass the search and the filter, `pending` (without a passage) pass the search. */
  all: number;
  total: number;
  pending: number;
  start: { chapter: number; end: number } | null;
  clueChapters: number[];
  choices: {
    id: number;
    title: string;
    chapterId: number | null;
    chapter: number | null;
    quote: string;
    start: number;
    label: string;
    state: AnchorState | null;
  }[];
  placed: { id: number; number: number; title: string }[];
  /** With `counts`: each chapter's number of choices passing the search. */
  counts?: { id: number; count: number }[];
}

/** A place of the library: the list, the card (a reveal, or none) and the row's clue, and the chapter it lies in. */
export interface LibraryPlace {
  mode: "fulfilled" | "pending";
  sceneId: number | null;
  clueId: number | null;
  chapterId: number | null;
}

// The foreshadow scan: its estimate, its progress and its report with the
// public ids that the review commands send back.

/** The price of scanning a run of chapters; `fingerprint` is empty for a preview. */
export interface ScanEstimate {
  provider: string;
  chars: number;
  minFen: number;
  maxFen: number;
  fingerprint: string;
}

/** A quoted passage of the report; offsets count UTF-16 units of the chapter's text. */
export interface ScanPassage {
  chapterId: number;
  chapterTitle: string;
  quote: string;
  start: number;
  end: number;
}

export type ScanCandidateKind = "direct" | "possible" | "manual";

export interface ScanCandidate {
  id: number;
  kind: ScanCandidateKind;
  passage: ScanPassage;
  reason: string;
  selected: boolean;
}

export interface ScanScene {
  id: number;
  kind: RevealKind;
  title: string;
  passage: ScanPassage;
  suggestion: string;
  candidates: ScanCandidate[];
  newClues: boolean;
}

export interface ScanReportView {
  chapterIds: number[];
  stale: boolean;
  scenes: ScanScene[];
  reviewedCount: number;
}

export interface ScanProgressView {
  phase: string;
  done: number;
  total: number;
}

/** The scan as `foreshadow_state` answers it; `report` is null with progress only. */
export interface ScanStateView {
  running: ScanProgressView | null;
  error: string | null;
  report: ScanReportView | null;
}

/** The event after a commit to the foreshadow registry, in this window or another. */
export const FORESHADOW_CHANGED = "foreshadow-changed";

export interface ForeshadowChanged {
  bookPath: string;
}
