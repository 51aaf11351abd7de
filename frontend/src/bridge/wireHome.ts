// The home page, the writing day's summary with the note for tomorrow, the
// appearance table, mention counts and finding, and the term completion
// index: their records and one typed call per command.
import { invokeWithDraft } from "./draft";
import type { ArcNode } from "./wireChapters";

/** The home view asked for; "auto" picks one by how many chapters hold text. */
export type HomeView = "auto" | "last" | "cast" | "wall";

export const HOME_VIEWS: readonly HomeView[] = ["auto", "last", "cast", "wall"];

/** The chapter where the author stopped. */
export interface HomeChapter {
  id: number;
  /** 1-based place among the draft's live chapters, written or not. */
  ordinal: number;
  title: string;
  /** The chapter's whole stored text. */
  content: string;
  /** The last line with visible text, trimmed; may be empty. */
  lastLine: string;
}

/** One person of the cast chart. */
export interface HomePerson {
  id: number;
  name: string;
  /** The chart's columns (ordinals) that mention the person, ascending. */
  mentioned: number[];
  /** Ordinal of the latest written chapter that mentions the person. */
  lastMention: number;
}

/** A pin of the clue wall: a clue's quoted passage, or a card's name with its type. */
export interface WallItem {
  title: string;
  /** "clue", or the card's type ("person", "place", …, "custom:…"). */
  kind: string;
}

export interface HomeSummary {
  written: number;
  /** null when the draft has no live chapter. */
  chapter: HomeChapter | null;
  /** "cast" only: ordinals of the chart's columns, ascending. */
  columns: number[];
  /** "cast" only. */
  people: HomePerson[];
  /** "wall" only. */
  clues: WallItem[];
  /** The note for tomorrow; empty when none. */
  note: string;
}

export interface HomeSummaryRequest {
  /** The chapter last open, as remembered: a hint only. */
  chapterId?: number | null;
  /** Absent or null means "auto". */
  view?: HomeView | null;
  includeForeshadow: boolean;
}

export interface WritingSummary {
  /** Words written today, never negative. */
  today: number;
  /** Sum of `weekdays`. */
  week: number;
  /** Days in a row with writing, ending today or yesterday. */
  streak: number;
  /** Seven days, Monday first; days after today are 0. */
  weekdays: number[];
  /** Today's place in `weekdays`: 0 Monday … 6 Sunday. */
  weekday: number;
  note: string;
}

/** A group of consecutive chapters, one column of the appearance table. */
export interface OverviewColumn {
  /** Ordinals, inclusive. */
  from: number;
  to: number;
  chapterIds: number[];
  arcIds: (number | null)[];
  firstTitle: string;
  lastTitle: string;
}

export interface OverviewRow {
  entityId: number;
  name: string;
  hidden: boolean;
  /** Mentions in the draft's live chapters. */
  total: number;
  /** Chapters that mention the person at least once. */
  chapters: number;
  /** One sum per column. */
  cells: number[];
  /** Detailed table only, when the person has one. */
  storyRole?: string;
  /** Detailed table only: [ordinal, count] ascending by ordinal; a block's table holds those of its range only. */
  appearances?: [number, number][];
  /** A block's table only: the ordinals of the first and last mention in the whole draft. */
  first?: number;
  last?: number;
}

/** The chapters a block's table covers: their ordinals (inclusive), ids and arcs. */
export interface OverviewRange {
  from: number;
  to: number;
  chapterIds: number[];
  arcIds: (number | null)[];
}

export interface OverviewTable {
  chapterCount: number;
  columns: OverviewColumn[];
  rows: OverviewRow[];
  /** Live people without any mention, hidden ones included. */
  unseen: number;
  /** The main draft's arcs; empty for any other draft. */
  arcs: ArcNode[];
  /** Detailed table only: index = ordinal − 1, or ordinal − `range.from` in a block's table. */
  chapterTitles?: string[];
  /** A block's table only: its appearances and titles are those of this range. */
  range?: OverviewRange;
}

/** `overview_block` as it answers: the columns without their chapter lists, the range's lists beside them. */
interface OverviewBlockAnswer extends Omit<OverviewTable, "columns" | "range"> {
  from: number;
  to: number;
  columns: Omit<OverviewColumn, "chapterIds" | "arcIds">[];
  chapterIds: number[];
  arcIds: (number | null)[];
}

/** The block's answer as a table: the columns inside the range get their chapter lists, the others none. */
export function unpackOverviewBlock(answer: OverviewBlockAnswer): OverviewTable {
  const { from, to, chapterIds, arcIds, columns, ...rest } = answer;
  const lists = (c: { from: number; to: number }) =>
    c.from >= from && c.to <= to
      ? { chapterIds: chapterIds.slice(c.from - from, c.to - from + 1), arcIds: arcIds.slice(c.from - from, c.to - from + 1) }
      : { chapterIds: [], arcIds: [] };
  return { ...rest, columns: columns.map((c) => ({ ...c, ...lists(c) })), range: { from, to, chapterIds, arcIds } };
}

export interface OverviewRequest {
  /** Absent means draft 1. */
  draftId?: number;
  detailed?: boolean;
}

/** A card named in a text; offsets in UTF-16 units of that text, end exclusive. */
export interface MentionHit {
  entityId: number;
  start: number;
  end: number;
}

/** A story role ("角色定位") or a link between cards, as term completion ranks them. */
export interface TermFact {
  source: number;
  field: string;
  label: string;
  /** null for a story role. */
  target: number | null;
  affinity: string | null;
  /** Chapter ids bounding when the fact holds; null: open. */
  from: number | null;
  until: number | null;
}

export interface TermCompletionIndex {
  /** Chapter id (as text) → exact term → times written in that chapter. */
  counts: Record<string, Record<string, number>>;
  /** Empty when one chapter was asked for. */
  facts: TermFact[];
}

/** Leaves out what was not given, so the command's defaults apply. */
function given<T extends object>(args: T): Partial<T> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined)) as Partial<T>;
}

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args);

/** The calls behind the home, finishing and appearance pages and the editor's names. */
export const homeApi = {
  homeSummary: (bookPath: string, request: HomeSummaryRequest) =>
    call<HomeSummary>("home_summary", given({ bookPath, chapterId: request.chapterId, view: request.view, includeForeshadow: request.includeForeshadow })),
  writingSummary: (bookPath: string) => call<WritingSummary>("writing_summary", { bookPath }),
  /** Answers the note as stored: one line, at most 200 characters. */
  saveTomorrowNote: (bookPath: string, text: string) => call<string>("save_tomorrow_note", { bookPath, text }),
  /** `draftId` travels only when given, `detailed` only when true. */
  overview: (bookPath: string, request: OverviewRequest = {}) =>
    call<OverviewTable>("overview", given({ bookPath, draftId: request.draftId, detailed: request.detailed ? true : undefined })),
  /** The detailed table of the chapters `from`…`to` (at most 200), cut at the draft's last chapter. */
  overviewBlock: (bookPath: string, request: { draftId?: number; from: number; to: number }) =>
    call<OverviewBlockAnswer>("overview_block", given({ bookPath, draftId: request.draftId, from: request.from, to: request.to })).then(unpackOverviewBlock),
  setOverviewHidden: (bookPath: string, entityId: number, hidden: boolean) => call<null>("set_overview_hidden", { bookPath, entityId, hidden }),
  /** Card id (as text) → its mentions over every live chapter of the book. */
  mentionCounts: (bookPath: string) => call<Record<string, number>>("mention_counts", { bookPath }),
  /** The cards that `text` names, saved or not, ascending by start. */
  findMentions: (bookPath: string, text: string) => call<MentionHit[]>("find_mentions", { bookPath, text }),
  /** Without a chapter: every chapter of the current draft and the facts. */
  termCompletionIndex: (bookPath: string, chapterId?: number | null) =>
    call<TermCompletionIndex>("term_completion_index", given({ bookPath, chapterId: chapterId ?? undefined })),
};
