// The relations page's read with its chapters in columns: the same network as
// relations_read, a fraction of the bytes on a book of ten thousand chapters,
// unpacked here into the chapter records the page draws.
import { invokeWithDraft } from "./draft";
import {
  unpackChangeLists,
  unpackCheckedRuns,
  unpackMapPairs,
  unpackNumbers,
  unpackPeople,
  unpackPendingCounts,
  type RelationChangeColumns,
  type RelationMapChange,
  type RelationPairColumns,
  type RelationPeopleColumns,
} from "./relationMapColumns";
import type {
  ChapterScanStatus,
  PendingCounts,
  PendingRelationEvidence,
  RelationCastEntry,
  RelationChapter,
  RelationPairState,
  RelationsRead,
  RelationsReadRequest,
} from "./wireRelations";

/** The chapters as relations_read_columns answers them (the map read leaves the titles out). */
export interface RelationChapterColumns {
  /** Each id less the one before (the first as it is); the same for the ordinals. */
  ids: number[];
  ordinals: number[];
  titles?: string[];
  volumes: string[];
  /** Pairs [index into volumes (-1: none), count of chapters]. */
  volumeRuns: number[];
  /** [arc id, arc title] each. */
  arcs: [number, string][];
  arcRuns: number[];
  /** Pairs [code, count]: the status in the two low bits, then hasContent, ruleUpdate, contextUpdate, ignored. */
  flagRuns: number[];
}

/** A pair as the columns read answers it: each person as its index in `people` when it is listed there. */
export type RelationColumnsPair = Omit<RelationPairState, "a" | "b"> & { a: number | RelationCastEntry; b: number | RelationCastEntry };

export type RelationsColumnsRead = Omit<RelationsRead, "chapters" | "pairs"> & { chapterColumns: RelationChapterColumns; pairs: RelationColumnsPair[] };

const STATUSES: ChapterScanStatus[] = ["empty", "pending", "stale", "ready"];

function expandRuns(runs: number[], count: number): number[] {
  const out: number[] = [];
  for (let i = 0; i + 1 < runs.length; i += 2) for (let n = 0; n < runs[i + 1]; n++) out.push(runs[i]);
  if (out.length !== count) throw new Error("关系数据的章节列不完整");
  return out;
}

/** The chapter records of `columns`, in their order; each title "" when the columns leave titles out. */
export function unpackChapters(columns: RelationChapterColumns): RelationChapter[] {
  const count = columns.ids.length;
  const volumes = expandRuns(columns.volumeRuns, count);
  const arcs = expandRuns(columns.arcRuns, count);
  const flags = expandRuns(columns.flagRuns, count);
  const chapters: RelationChapter[] = new Array(count);
  let id = 0;
  let ordinal = 0;
  for (let i = 0; i < count; i++) {
    id += columns.ids[i];
    ordinal += columns.ordinals[i];
    const arc = arcs[i] < 0 ? null : columns.arcs[arcs[i]];
    chapters[i] = {
      id,
      title: columns.titles?.[i] ?? "",
      volumeTitle: volumes[i] < 0 ? null : columns.volumes[volumes[i]],
      arcId: arc ? arc[0] : null,
      arcTitle: arc ? arc[1] : null,
      ordinal,
      hasContent: (flags[i] & 4) !== 0,
      status: STATUSES[flags[i] & 3],
      ruleUpdate: (flags[i] & 8) !== 0,
      contextUpdate: (flags[i] & 16) !== 0,
      ignored: (flags[i] & 32) !== 0,
    };
  }
  return chapters;
}

/** The chapters as the map read answers them: no titles, the id and ordinal differences as runs [difference, count, …], and the volumes' runs packed as unpackNumbers reads them. */
export type RelationMapChapterColumns = Omit<RelationChapterColumns, "ids" | "ordinals" | "titles" | "volumeRuns"> & {
  idRuns: number[];
  ordinalRuns: number[];
  volumeRuns: string;
};

/** The values of the chapter `runs`, each checked before it is expanded. */
const unpackRuns = (runs: number[]) => unpackCheckedRuns(runs, "关系数据的章节列不完整");

/** The chapter records of the map read's `columns`, each title "". */
export function unpackMapChapters(columns: RelationMapChapterColumns): RelationChapter[] {
  const { idRuns, ordinalRuns, volumeRuns, ...rest } = columns;
  const ids = unpackRuns(idRuns);
  const ordinals = unpackRuns(ordinalRuns);
  const volumes = unpackRuns(unpackNumbers(volumeRuns, "关系数据的章节列不完整"));
  if (ordinals.length !== ids.length || volumes.length !== ids.length) throw new Error("关系数据的章节列不完整");
  return unpackChapters({ ...rest, ids, ordinals, volumeRuns: volumes.flatMap((v) => [v, 1]) });
}

/** The pairs of a columns read, each person index replaced by the person it names. */
export function unpackPairs(pairs: RelationColumnsPair[], people: RelationCastEntry[]): RelationPairState[] {
  const person = (p: number | RelationCastEntry) => {
    if (typeof p !== "number") return p;
    if (!Number.isInteger(p) || p < 0 || p >= people.length) throw new Error("关系数据的人物序号不在人物列表中");
    return people[p];
  };
  return pairs.map((pair) => ({ ...pair, a: person(pair.a), b: person(pair.b) }));
}

/** The relations read the page makes: relations_read_columns, its chapters and pairs unpacked. */
export async function readRelationColumns(bookPath: string, request: RelationsReadRequest = {}): Promise<RelationsRead> {
  const { chapterColumns, pairs, ...rest } = await invokeWithDraft<RelationsColumnsRead>("relations_read_columns", { bookPath, ...request }, { large: true });
  return { chapters: unpackChapters(chapterColumns), ...rest, pairs: unpackPairs(pairs, rest.people) };
}

/** A pair as relations_read_pairs answers it: its identity changes only. */
export type RelationMapPair = Omit<RelationColumnsPair, "changes"> & { changes: RelationMapChange[] };

/** The map's read as relations_read_map answers it: the columns read with its people, pairs and their identity changes in columns, and counts in place of the pending rows. */
export type RelationsMapRead = Omit<RelationsColumnsRead, "pending" | "pairs" | "chapterColumns" | "people"> &
  Omit<PendingCounts, "pendingCounts"> & {
    chapterColumns: RelationMapChapterColumns;
    peopleColumns: RelationPeopleColumns;
    pairColumns: RelationPairColumns;
    changeColumns: RelationChangeColumns;
    otherPairs: number;
    /** The chapters the pairs' changes are a state at (see RelationsRead), and the digest of their history. */
    stateAt: number[];
    historyStamp: string;
    /** The chapters with counted items, each id less the one before, packed as unpackNumbers reads them; `pendingCountRuns` how many each holds, in runs. */
    pendingChapters: string;
    pendingCountRuns: number[];
  };

/** The changes' evidence is read with the pair's view; until then each change says only whether it is confirmed. */
const mapPairsOf = (pairs: RelationMapPair[], people: RelationCastEntry[]) =>
  unpackPairs(
    pairs.map((pair) => ({ ...pair, changes: pair.changes.map((c) => ({ ...c, evidence: [] })) })),
    people,
  );

/**
 * The read the page draws its map from: each pair with the identity changes
 * that hold at the last written chapter and at `request.stateAtChapterId`
 * (the rest come with readRelationHistory), the pending evidence counted.
 */
export async function readRelationMap(bookPath: string, request: RelationsReadRequest = {}): Promise<RelationsRead> {
  const { chapterColumns, peopleColumns, pairColumns, changeColumns, pendingChapters, pendingCountRuns, pendingTotal, pendingSetAside, stateAt, ...rest } =
    await invokeWithDraft<RelationsMapRead>("relations_read_map", { bookPath, ...request }, { large: true });
  const people = unpackPeople(peopleColumns);
  const chapters = unpackMapChapters(chapterColumns);
  const ids = new Set(chapters.map((c) => c.id));
  if (!Array.isArray(stateAt) || !stateAt.every((id) => ids.has(id)) || typeof rest.historyStamp !== "string") throw new Error("关系数据的身份变化列不完整");
  return {
    chapters,
    ...rest,
    people,
    pairs: unpackMapPairs(pairColumns, changeColumns, people, stateAt),
    pending: [],
    counts: { pendingCounts: unpackPendingCounts(pendingChapters, pendingCountRuns), pendingTotal, pendingSetAside },
    // A read with no chapter to hold a state at answers every change.
    ...(stateAt.length > 0 ? { stateAt } : {}),
  };
}

/** What relations_read_map_changes answers: every identity change of the map read's pairs, and their digest. */
export interface RelationsHistoryRead {
  changeColumns: RelationChangeColumns;
  historyStamp: string;
}

/** The history beside the map read: every identity change of the pairs it draws. */
export function readRelationHistory(bookPath: string): Promise<RelationsHistoryRead> {
  return invokeWithDraft<RelationsHistoryRead>("relations_read_map_changes", { bookPath, wholeBook: true }, { large: true });
}

/** `read` with its pairs' whole history from `history`; null when the history is of other pairs or changes than the read's (something changed between them). */
export function withHistory(read: RelationsRead, history: RelationsHistoryRead | null): RelationsRead | null {
  if (!read.stateAt) return read;
  if (typeof history?.historyStamp !== "string" || history.historyStamp !== read.historyStamp) return null;
  const lists = unpackChangeLists(
    history.changeColumns,
    read.pairs.map(() => false),
  );
  const { stateAt: _, ...whole } = read;
  return { ...whole, pairs: read.pairs.map((pair, i) => ({ ...pair, changes: lists[i] })) };
}

/** The titles of the chapters at ordinals `fromOrdinal`…`toOrdinal` (at most 1000), by chapter id. */
export async function readRelationTitles(bookPath: string, fromOrdinal: number, toOrdinal: number): Promise<Map<number, string>> {
  const { ids, titles } = await invokeWithDraft<{ ids: number[]; titles: string[] }>("relations_read_titles", {
    bookPath,
    wholeBook: true,
    fromOrdinal,
    toOrdinal,
  });
  return new Map(ids.map((id, i) => [id, titles[i]]));
}

/** What relations_read_evidence answers: the pair asked for (null when it has no state) and a page of pending rows. */
export interface RelationsEvidenceRead {
  pair?: RelationPairState | null;
  pending: PendingRelationEvidence[];
  pendingTotal: number;
}

/** The rows a view shows: with `pairKey` that pair's whole state and its pending evidence, else the book's pending evidence; every page of it. */
export async function readRelationRows(bookPath: string, pairKey: string | null, request: RelationsReadRequest = {}): Promise<RelationsEvidenceRead> {
  const pending: PendingRelationEvidence[] = [];
  for (;;) {
    const page = await invokeWithDraft<RelationsEvidenceRead>(
      "relations_read_evidence",
      { bookPath, ...request, ...(pairKey === null ? {} : { pairKey }), offset: pending.length },
      { large: true },
    );
    pending.push(...page.pending);
    if (page.pending.length === 0 || pending.length >= page.pendingTotal) return { ...page, pending };
  }
}

/** What relations_read_pairs answers: a page of the pairs the map read leaves out, each with its place among all of them. */
export interface RelationsPairsRead {
  pairs: (RelationMapPair & { at: number })[];
  total: number;
}

/** A pair the map read left out, and its place among all the pairs. */
export interface OtherPair {
  at: number;
  pair: RelationPairState;
}

/** The pairs the map read `read` left out, every page of them (at most `limit` when given). */
export async function readOtherPairs(
  bookPath: string,
  read: Pick<RelationsRead, "people">,
  request: RelationsReadRequest = {},
  limit?: number,
): Promise<OtherPair[]> {
  const out: OtherPair[] = [];
  for (;;) {
    const page = await invokeWithDraft<RelationsPairsRead>(
      "relations_read_pairs",
      { bookPath, ...request, offset: out.length, ...(limit === undefined ? {} : { limit }) },
      { large: true },
    );
    const pairs = mapPairsOf(
      page.pairs.map(({ at, ...pair }) => (void at, pair)),
      read.people,
    );
    out.push(...pairs.map((pair, i) => ({ at: page.pairs[i].at, pair })));
    if (page.pairs.length === 0 || out.length >= page.total || (limit !== undefined && out.length >= limit)) return out;
  }
}

/** Every pair of the book in its order: the map read's and the ones it left out in their places (a pair the read holds already stays as it is). */
export function withOtherPairs(pairs: RelationPairState[], others: OtherPair[]): RelationPairState[] {
  const otherKeys = new Set(others.map((o) => o.pair.key));
  const held = new Map(pairs.map((p) => [p.key, p]));
  const drawn = pairs.filter((p) => !otherKeys.has(p.key));
  const out: (RelationPairState | undefined)[] = new Array(drawn.length + others.length);
  for (const o of others) if (o.at < out.length) out[o.at] = held.get(o.pair.key) ?? o.pair;
  let next = 0;
  for (let i = 0; i < out.length; i++) if (out[i] === undefined) out[i] = drawn[next++];
  return out.filter((p): p is RelationPairState => p !== undefined);
}
