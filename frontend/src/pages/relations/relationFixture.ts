import type {
  RelationChapterColumns,
  RelationMapPair,
  RelationsColumnsRead,
  RelationsEvidenceRead,
  RelationsHistoryRead,
  RelationsMapRead,
  RelationsPairsRead,
} from "../../bridge/relationColumns";
import type { RelationChangeColumns, RelationPairColumns, RelationPeopleColumns } from "../../bridge/relationMapColumns";
import type { RelationCastEntry, RelationChapter, RelationsRead } from "../../bridge/wireRelations";
import { evidenceConfirms } from "./relationModel";

/** A written, scanned chapter of the relations read. */
export const chapter = (id: number, ordinal: number, over: Partial<RelationChapter> = {}): RelationChapter => ({
  id,
  title: `第${ordinal}章`,
  volumeTitle: null,
  arcId: null,
  arcTitle: null,
  ordinal,
  hasContent: true,
  status: "ready",
  ruleUpdate: false,
  contextUpdate: false,
  ignored: false,
  ...over,
});

/** A "关系" card link held by `entityId`, towards card 2. */
export const link = (label: string, fromChapter: number | null, untilChapter: number | null = null, entityId = 1) => ({
  id: 1,
  entityId,
  field: "关系",
  targetId: 2,
  label,
  sort: 0,
  fromChapter,
  untilChapter,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
});

const deltas = (xs: number[]) => xs.map((x, i) => x - (i === 0 ? 0 : xs[i - 1]));

const runsOf = (values: number[]) => {
  const runs: number[] = [];
  for (const v of values) {
    if (runs.length > 0 && runs[runs.length - 2] === v) runs[runs.length - 1] += 1;
    else runs.push(v, 1);
  }
  return runs;
};

/** `read` as relations_read_columns answers it, for a fake shell. */
export function columnsRead(read: RelationsRead): RelationsColumnsRead {
  const { chapters, ...rest } = read;
  const volumes = [...new Set(chapters.flatMap((c) => (c.volumeTitle === null ? [] : [c.volumeTitle])))];
  const arcs: [number, string][] = [];
  const arcAt = (c: RelationChapter) => {
    if (c.arcId === null) return -1;
    const at = arcs.findIndex(([id, title]) => id === c.arcId && title === (c.arcTitle ?? ""));
    return at >= 0 ? at : arcs.push([c.arcId, c.arcTitle ?? ""]) - 1;
  };
  const code = (c: RelationChapter) =>
    ["empty", "pending", "stale", "ready"].indexOf(c.status) |
    (c.hasContent ? 4 : 0) |
    (c.ruleUpdate ? 8 : 0) |
    (c.contextUpdate ? 16 : 0) |
    (c.ignored ? 32 : 0);
  const chapterColumns: RelationChapterColumns = {
    ids: deltas(chapters.map((c) => c.id)),
    ordinals: deltas(chapters.map((c) => c.ordinal)),
    titles: chapters.map((c) => c.title),
    volumes,
    volumeRuns: runsOf(chapters.map((c) => (c.volumeTitle === null ? -1 : volumes.indexOf(c.volumeTitle)))),
    arcRuns: runsOf(chapters.map(arcAt)),
    arcs,
    flagRuns: runsOf(chapters.map(code)),
  };
  // A pair's person listed in `people` as the same entry goes by its index, as the back end writes it.
  const indexOf = (p: RelationsRead["people"][number]) => {
    const at = read.people.findIndex((q) => JSON.stringify(q) === JSON.stringify(p));
    return at >= 0 ? at : p;
  };
  const pairs = read.pairs.map((pair) => ({ ...pair, a: indexOf(pair.a), b: indexOf(pair.b) }));
  return { ...rest, pairs, chapterColumns };
}

/** Whether the map read holds the pair: an identity change or an author edit. */
const drawn = (pair: { changes: { kind: string }[]; authorEdits: unknown[] }) => pair.authorEdits.length > 0 || pair.changes.some((c) => c.kind === "identity");

/** The chapters a read of states holds its pairs at: the last written one and `stateAtChapterId`, in reading order. */
function settledChapters(read: RelationsRead, stateAtChapterId: number | undefined): RelationChapter[] {
  return read.chapters.filter((c) => c.ordinal === (read.lastWrittenOrdinal ?? 0) || c.id === stateAtChapterId).sort((a, b) => a.ordinal - b.ordinal);
}

/** Each pair's changes as a read of states at `settled` holds them, with the index of the chapter each is dated to; pairs with author edits keep all. */
function settledPairs(read: RelationsRead, pairs: RelationMapPair[], settled: RelationChapter[]) {
  const ordinal = (id: number) => read.chapters.find((c) => c.id === id)?.ordinal;
  return pairs.map((pair) => {
    if (pair.authorEdits.length > 0) return { pair, dated: null };
    const confirmed = pair.changes.filter((c) => c.confirmed && ordinal(c.chapterId) !== undefined);
    const dateOf = new Map<number, number>();
    settled.forEach((q, i) => {
      const before = confirmed.map((c) => ordinal(c.chapterId) as number).filter((o) => o <= q.ordinal);
      if (before.length > 0 && !dateOf.has(Math.max(...before))) dateOf.set(Math.max(...before), i);
    });
    const kept = confirmed.filter((c) => dateOf.has(ordinal(c.chapterId) as number));
    return { pair: { ...pair, changes: kept }, dated: kept.map((c) => dateOf.get(ordinal(c.chapterId) as number) as number) };
  });
}

/** The digest a map read and its history read share: here the drawn pairs' tokens and changes as text. */
const stampOf = (pairs: RelationMapPair[]) => `h${JSON.stringify(pairs.map((p) => [p.key, p.changes])).length}:${pairs.length}`;

/** What relations_read_map_changes answers of `read`: every identity change of the pairs the map draws. */
export function historyRead(read: RelationsRead): RelationsHistoryRead {
  const drawnPairs = mapFormPairs(read, columnsRead(read).pairs).filter(drawn);
  return { changeColumns: changeColumns(drawnPairs), historyStamp: stampOf(drawnPairs) };
}

/**
 * `read` as relations_read_map answers it: the pairs the map draws with their
 * identity changes only, the pending evidence counted. With `states` each
 * pair holds only its state at the last written chapter and at
 * `stateAtChapterId`, as the host answers it; else every change, as a book
 * with no chapter to hold a state at is answered.
 */
export function mapRead(read: RelationsRead, { states = false, stateAtChapterId }: { states?: boolean; stateAtChapterId?: number } = {}): RelationsMapRead {
  const { pending, pairs, chapterColumns, ...rest } = columnsRead(read);
  const { titles, ids, ordinals, volumeRuns, ...lean } = chapterColumns;
  void titles;
  const counted = new Map<number, number>();
  for (const p of pending) {
    if (p.ignored || p.optional || (p.adoptable && p.evidence.conflict === undefined && p.reason === "已找到依据，待采用")) continue;
    counted.set(p.evidence.chapterId, (counted.get(p.evidence.chapterId) ?? 0) + 1);
  }
  const all = mapFormPairs(read, pairs);
  const drawnPairs = all.filter(drawn);
  const { people, ...others } = rest;
  const settled = states ? settledChapters(read, stateAtChapterId) : [];
  const held = settled.length > 0 ? settledPairs(read, drawnPairs, settled) : null;
  return {
    ...others,
    chapterColumns: { ...lean, idRuns: runsOf(ids), ordinalRuns: runsOf(ordinals), volumeRuns: packNumbers(volumeRuns) },
    peopleColumns: peopleColumns(people),
    pairColumns: pairColumns(drawnPairs, people),
    changeColumns: held
      ? {
          ...changeColumns(
            held.map((h) => h.pair),
            true,
          ),
          datedAt: packBounded(
            held.flatMap((h) => h.dated ?? []),
            settled.length,
          ),
        }
      : changeColumns(drawnPairs),
    stateAt: settled.map((c) => c.id),
    historyStamp: stampOf(drawnPairs),
    otherPairs: all.filter((p) => !drawn(p)).length,
    pendingChapters: packNumbers(deltas([...counted.keys()])),
    pendingCountRuns: runsOf([...counted.values()]),
    pendingTotal: pending.length,
    pendingSetAside: pending.filter((p) => p.ignored || p.optional).length,
  };
}

/** What relations_read_titles answers of `read` for `args`: the titles of the chapters in the ordinal range. */
export function titlesRead(read: RelationsRead, args: { fromOrdinal: number; toOrdinal: number }) {
  const inRange = read.chapters.filter((c) => c.ordinal >= args.fromOrdinal && c.ordinal <= args.toOrdinal).sort((a, b) => a.ordinal - b.ordinal);
  return { ids: inRange.map((c) => c.id), titles: inRange.map((c) => c.title) };
}

/** `numbers` packed as the host packs a column: the count, the low part's width k (32 added when folded), then each number's high part in unary and its k low bits, six bits a digit; k the one of fewest bits. */
export function packNumbers(numbers: number[]): string {
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const folded = numbers.some((n) => n < 0);
  const values = numbers.map((n) => (!folded ? n : n < 0 ? -2 * n - 1 : 2 * n));
  const length = (v: number) => v.toString(2).length - (v === 0 ? 1 : 0);
  const cost = (v: number, k: number) => (Math.floor(v / 2 ** k) >= 24 ? 30 + length(v) : Math.floor(v / 2 ** k) + 1 + k);
  let width = 0;
  const total = (k: number) => values.reduce((sum, v) => sum + cost(v, k), 0);
  for (let k = 1; k < 32; k++) if (total(k) < total(width)) width = k;
  let out = "";
  let count = numbers.length;
  do {
    out += digits[(count % 32) + (count >= 32 ? 32 : 0)];
    count = Math.floor(count / 32);
  } while (count > 0);
  out += digits[width + (folded ? 32 : 0)];
  const bits: number[] = [];
  const put = (v: number, n: number) => {
    for (let i = 0; i < n; i++) bits.push(Math.floor(v / 2 ** i) % 2);
  };
  for (const v of values) {
    const high = Math.floor(v / 2 ** width);
    if (high < 24) {
      put(2 ** high - 1, high);
      put(0, 1);
      put(v, width);
    } else {
      put(2 ** 24 - 1, 24);
      put(length(v) - 1, 6);
      put(v, length(v));
    }
  }
  for (let i = 0; i < bits.length; i += 6) out += digits[bits.slice(i, i + 6).reduce((d, b, j) => d + b * 2 ** j, 0)];
  return out;
}

const DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/** A count as the host writes it before packed numbers: five bits a digit, lowest first, 32 added while more follows. */
function countText(count: number): string {
  let out = "";
  do {
    out += DIGITS[(count % 32) + (count >= 32 ? 32 : 0)];
    count = Math.floor(count / 32);
  } while (count > 0);
  return out;
}

/** `numbers`, each below `bound`, packed as the host packs a bounded column: the count, the bound, then each in k bits below u = 2^(k+1) - bound, else as itself plus u in k + 1 bits, its k high bits first. */
export function packBounded(numbers: number[], bound: number): string {
  const k = bound === 0 ? 0 : Math.floor(Math.log2(bound));
  const u = 2 ** (k + 1) - bound;
  const bits: number[] = [];
  const put = (v: number, n: number) => {
    for (let i = 0; i < n; i++) bits.push(Math.floor(v / 2 ** i) % 2);
  };
  for (const v of numbers) {
    if (v < 0 || v >= bound) throw new Error(`${v} is not below ${bound}`);
    if (v < u) {
      put(v, k);
    } else {
      put(Math.floor((v + u) / 2), k);
      put((v + u) % 2, 1);
    }
  }
  let out = countText(numbers.length) + countText(bound);
  for (let i = 0; i < bits.length; i += 6) out += DIGITS[bits.slice(i, i + 6).reduce((d, b, j) => d + b * 2 ** j, 0)];
  return out;
}

/** The people in the map read's columns. */
function peopleColumns(people: RelationCastEntry[]): RelationPeopleColumns {
  const at = <T>(pick: (p: RelationCastEntry) => T | undefined) =>
    people.flatMap((p, i) => {
      const v = pick(p);
      return v === undefined ? [] : [[i, v] as [number, T]];
    });
  return {
    entityIds: packNumbers(people.map((p) => p.entityId ?? 0)),
    unlinked: people.flatMap((p, i) => (p.entityId === null ? [i] : [])),
    names: people.map((p) => p.name).join(""),
    nameLengths: packNumbers(people.map((p) => p.name.length)),
    keys: at((p) => (p.entityId !== null && p.key === `person:${p.entityId}` ? undefined : p.key)),
    roles: at((p) => p.storyRole),
  };
}

/** The map read's pairs in its columns, their people by index (as columnsRead names them): both of a pair as one number, and the places whose `a` is not the one the keys put first. */
export function pairColumns(pairs: RelationMapPair[], people: RelationCastEntry[]): RelationPairColumns {
  const numbers = pairs.map((p) => {
    const n = /^pair:(\d+)$/.exec(p.key);
    if (!n) throw new Error(`a pair token the host does not hand out: ${p.key}`);
    return Number(n[1]);
  });
  // A person not listed as the same entry: 0 (the rest one past their index), the entry beside it.
  const at = (p: RelationMapPair["a"]) => (typeof p === "number" ? p + 1 : 0);
  const entries = (side: RelationMapPair["a"][]) => side.flatMap((p, i) => (typeof p === "number" ? [] : [[i, p] as [number, RelationCastEntry]]));
  // UTF-8 byte order, as the host compares keys.
  const bytes = (s: string) => [...new TextEncoder().encode(s)];
  const before = (x: string, y: string) => {
    const [p, q] = [bytes(x), bytes(y)];
    const i = p.findIndex((v, j) => v !== q[j]);
    return i < 0 ? p.length < q.length : i < q.length && p[i] < q[i];
  };
  const swapped: number[] = [];
  let from = 0;
  const ends = pairs.map((p, i) => {
    const [x, y] = [at(p.a), at(p.b)];
    const [lo, hi] = [Math.min(x, y), Math.max(x, y)];
    const hiFirst = lo > 0 && lo !== hi && before(people[hi - 1].key, people[lo - 1].key);
    if (x !== (hiFirst ? hi : lo)) {
      swapped.push(i - from);
      from = i + 1;
    }
    return (hi * (hi + 1)) / 2 + lo;
  });
  const listed = people.length + 1;
  return {
    keys: packNumbers(deltas(numbers).map((d) => d - 1)),
    ends: packBounded(ends, (listed * (listed + 1)) / 2),
    ...(swapped.length > 0 ? { swapped: packNumbers(swapped) } : {}),
    aEntries: entries(pairs.map((p) => p.a)),
    bEntries: entries(pairs.map((p) => p.b)),
    authorEdits: pairs.flatMap((p, i) => (p.authorEdits.length > 0 ? [[i, p.authorEdits] as RelationPairColumns["authorEdits"][number]] : [])),
  };
}

/** The counts other than one, packed as the host packs them: their places, each less the one after the place before, and the counts. */
function otherCounts(counts: number[]) {
  const [at, other] = [[] as number[], [] as number[]];
  let from = 0;
  counts.forEach((n, i) => {
    if (n === 1) return;
    at.push(i - from);
    other.push(n);
    from = i + 1;
  });
  return { countAt: packNumbers(at), counts: packNumbers(other) };
}

/** The identity changes of `pairs` in the map read's columns; with `dated`, the pairs without author edits leave their chapters to `datedAt`. */
function changeColumns(pairs: RelationMapPair[], dated = false): RelationChangeColumns {
  const out = {
    ...otherCounts(pairs.map((p) => p.changes.length)),
    ids: [] as number[],
    firstChapterIds: [] as number[],
    farAt: [] as number[],
    farChapterIds: [] as number[],
    laterChapterIds: [] as number[],
    words: [] as string[],
    variants: [] as number[][],
    variantAt: [] as number[],
  };
  const word = (text: string) => {
    if (!out.words.includes(text)) out.words.push(text);
    return out.words.indexOf(text);
  };
  let id = 0;
  let [firstChapter, withChanges, farFrom] = [0, 0, 0];
  for (const pair of pairs) {
    let chapterId = firstChapter;
    pair.changes.forEach((c, n) => {
      out.ids.push(c.id - id);
      id = c.id;
      const variant = [word(c.label), word(c.direction), word(c.source), c.affinity === undefined ? -1 : word(c.affinity), c.confirmed ? 1 : 0];
      const at = out.variants.findIndex((v) => v.join() === variant.join());
      out.variantAt.push(at >= 0 ? at : out.variants.push(variant) - 1);
      if (dated && pair.authorEdits.length === 0) return;
      const step = c.chapterId - chapterId;
      // A first change before the pair before's, or more than 64 chapters after it, is far.
      if (n > 0) out.laterChapterIds.push(step);
      else if (step >= 0 && step <= 64) {
        out.firstChapterIds.push(step);
        firstChapter = c.chapterId;
      } else {
        out.farAt.push(withChanges - farFrom);
        out.farChapterIds.push(step);
        farFrom = withChanges + 1;
      }
      if (n === 0) withChanges++;
      chapterId = c.chapterId;
    });
  }
  const { ids, ...rest } = out;
  return {
    ...rest,
    idRuns: packNumbers(runsOf(ids)),
    firstChapterIds: packNumbers(out.firstChapterIds),
    farAt: packNumbers(out.farAt),
    farChapterIds: packNumbers(out.farChapterIds),
    laterChapterIds: packNumbers(out.laterChapterIds),
    variantAt: packNumbers(out.variantAt),
  };
}

/** What relations_read_pairs answers of `read` for `args`: the pairs the map read leaves out, with their places. */
export function otherPairsRead(read: RelationsRead, args: { offset?: number; limit?: number }): RelationsPairsRead {
  const others = mapFormPairs(read, columnsRead(read).pairs)
    .map((pair, at) => ({ ...pair, at }))
    .filter((p) => !drawn(p));
  const from = args.offset ?? 0;
  return { pairs: others.slice(from, from + (args.limit ?? 2000)), total: others.length };
}

function mapFormPairs(read: RelationsRead, pairs: RelationsColumnsRead["pairs"]): RelationMapPair[] {
  return pairs.map((pair) => ({
    ...pair,
    changes: pair.changes
      .filter((c) => c.kind === "identity")
      .map(({ evidence, previousLabel, relationKey, timeKind, occurredWhen, labelHistory, ...c }) => {
        void [previousLabel, relationKey, timeKind, occurredWhen, labelHistory];
        return {
          ...c,
          confirmed: evidence.some((e) =>
            evidenceConfirms(
              e,
              read.chapters.find((ch) => ch.id === e.chapterId),
            ),
          ),
        };
      }),
  }));
}

/** What relations_read_evidence answers of `read` for `args`, for a fake shell. */
export function evidenceRead(read: RelationsRead, args: { pairKey?: string; offset?: number; limit?: number }): RelationsEvidenceRead {
  const pair = args.pairKey === undefined ? undefined : (read.pairs.find((p) => p.key === args.pairKey) ?? null);
  const named = args.pairKey === undefined ? null : (pair ?? read.plannedPairs.find((p) => p.key === args.pairKey) ?? null);
  const pending = read.pending.filter(
    (p) => !named || (p.from === named.a.name && p.to === named.b.name) || (p.from === named.b.name && p.to === named.a.name),
  );
  const from = args.offset ?? 0;
  return { ...(args.pairKey === undefined ? {} : { pair }), pending: pending.slice(from, from + (args.limit ?? 500)), pendingTotal: pending.length };
}
