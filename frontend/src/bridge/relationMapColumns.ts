// The map read's people, pairs, identity changes and review counts, a column
// per field, and their unpacking into the objects the page draws. Every
// column is checked before anything is expanded, so that a malformed answer
// is refused with a clear text instead of drawing half a map.
import type { Affinity, PendingCounts, RelationAuthorEdit, RelationCastEntry, RelationChange, RelationPairState } from "./wireRelations";

/** More rows than any book holds: a run count past it is refused before anything is unpacked. */
export const MAX_ROWS = 1_000_000;

/** The values `runs` ([value, count, …]) stand for, refused with `text` unless each is a whole number repeated a positive whole count of times. */
export function unpackCheckedRuns(runs: unknown, text: string): number[] {
  if (!Array.isArray(runs) || runs.length % 2 !== 0) throw new Error(text);
  let total = 0;
  for (let i = 0; i < runs.length; i += 2) {
    const [value, count] = [runs[i], runs[i + 1]];
    if (!Number.isSafeInteger(value) || !Number.isSafeInteger(count) || count < 1) throw new Error(text);
    total += count;
    if (total > MAX_ROWS) throw new Error(text);
  }
  const out: number[] = new Array(total);
  let at = 0;
  for (let i = 0; i < runs.length; i += 2) out.fill(runs[i], at, (at += runs[i + 1]));
  return out;
}

const DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const DIGIT_OF = new Map([...DIGITS].map((c, i) => [c.charCodeAt(0), i]));
/** A high part this long is followed by the number's bit length and its bits. */
const ESCAPE = 24;
/** The most digits of a text: a count and its header, and at most 80 bits a number. */
const MAX_TEXT = 8 + Math.ceil((MAX_ROWS * 80) / 6);

/** The digits of a packed text, refused with `text` unless it is a text of packed digits no longer than any column. */
function digitsOf(packed: unknown, text: string): Uint8Array {
  if (typeof packed !== "string" || packed.length > MAX_TEXT) throw new Error(text);
  const digits = new Uint8Array(packed.length);
  for (let i = 0; i < packed.length; i++) {
    const digit = DIGIT_OF.get(packed.charCodeAt(i));
    if (digit === undefined) throw new Error(text);
    digits[i] = digit;
  }
  return digits;
}

/** The bits of `digits` from digit `at` on, six a digit, lowest first; reading past the end is refused with `text`. */
function bitReader(digits: Uint8Array, at: number, text: string) {
  let pos = at * 6;
  const end = digits.length * 6;
  const bits = (n: number) => {
    if (pos + n > end) throw new Error(text);
    let [v, unit] = [0, 1];
    for (let i = 0; i < n; i++, pos++, unit *= 2) v += ((digits[Math.floor(pos / 6)] >> (pos % 6)) & 1) * unit;
    return v;
  };
  return {
    bits,
    left: () => end - pos,
    /** Only the zero bits that fill the last digit may follow. */
    finish: () => {
      if (Math.ceil(pos / 6) !== digits.length || (pos % 6 !== 0 && bits(6 - (pos % 6)) !== 0)) throw new Error(text);
    },
  };
}

/**
 * The numbers of a packed column, refused with `text` unless it is a text of
 * at most `MAX_ROWS` numbers (exactly `count` when given) that each end and
 * stay whole. The text opens with the count (five bits a digit, lowest first,
 * 32 added while more follows) and one digit: the width k of each number's
 * low part, 32 added when the numbers are folded (0, -1, 1, -2 … as 0, 1, 2,
 * 3 …). Then bits, six a digit, lowest first: each number's high part as that
 * many 1 bits and a 0, then its k low bits; a high part of 24 or more as 24 1
 * bits, six bits of its bit length less one and its bits. The whole text is checked
 * before its numbers are handed out.
 */
export function unpackNumbers(packed: unknown, text: string, count?: number): number[] {
  const digits = digitsOf(packed, text);
  const [numbers, after] = readCount(digits, 0, text, 5);
  if (after >= digits.length) throw new Error(text);
  const head = digits[after];
  const [width, folded] = [head & 31, head >= 32];
  const { bits, left, finish } = bitReader(digits, after + 1, text);
  if (numbers > MAX_ROWS || numbers > left() || (count !== undefined && numbers !== count)) throw new Error(text);
  const out: number[] = new Array(numbers);
  for (let i = 0; i < numbers; i++) {
    let high = 0;
    while (high < ESCAPE && bits(1) === 1) high++;
    let value: number;
    if (high < ESCAPE) value = high * 2 ** width + bits(width);
    else {
      const length = bits(6) + 1;
      if (length > 53) throw new Error(text);
      value = bits(length);
      if (value > Number.MAX_SAFE_INTEGER) throw new Error(text);
    }
    out[i] = !folded ? value : value % 2 === 0 ? value / 2 : -(value + 1) / 2;
  }
  finish();
  return out;
}

/** The most numbers of a bounded text: a bound of one spends no bits on them. */
const MAX_BOUNDED = 1_000_000;

/** The count pack_bounded and unpackNumbers open with (five bits a digit, lowest first, 32 added while more follows), from `from`, in at most `most` digits; answers it and the digit after it. */
function readCount(digits: Uint8Array, from: number, text: string, most = 7): [number, number] {
  let [n, scale, at] = [0, 1, from];
  for (;;) {
    if (at >= digits.length || at - from >= most) throw new Error(text);
    n += (digits[at] & 31) * scale;
    scale *= 32;
    if (digits[at++] < 32) return [n, at];
  }
}

/**
 * The numbers of a bounded column, refused with `text` unless it is a text
 * of at most a million numbers (exactly `count` when given) below a bound
 * of at most `most`, ending where its last number ends. The text opens with
 * the count and then the bound, each as unpackNumbers reads its count. Then
 * bits, six a digit, lowest first: with k the bound's bit width less one and
 * u = 2^(k+1) - bound, k bits x; x itself when below u, else x and one more
 * bit make y (x twice, plus the bit) and the number is y - u.
 */
export function unpackBounded(packed: unknown, text: string, most: number, count?: number): number[] {
  const digits = digitsOf(packed, text);
  const [numbers, after] = readCount(digits, 0, text);
  const [bound, at] = readCount(digits, after, text);
  if (numbers > MAX_BOUNDED || bound > most || (bound === 0 && numbers > 0) || (count !== undefined && numbers !== count)) throw new Error(text);
  const k = bound === 0 ? 0 : Math.floor(Math.log2(bound));
  const u = 2 ** (k + 1) - bound;
  const { bits, left, finish } = bitReader(digits, at, text);
  if (numbers * k > left()) throw new Error(text);
  const out: number[] = new Array(numbers);
  for (let i = 0; i < numbers; i++) {
    const x = bits(k);
    out[i] = x < u ? x : x * 2 + bits(1) - u;
  }
  finish();
  return out;
}

const isWholeColumn = (column: unknown, length?: number): column is number[] =>
  Array.isArray(column) && column.length <= MAX_ROWS && (length === undefined || column.length === length) && column.every((v) => Number.isSafeInteger(v));

const inRange = (at: unknown, length: number): at is number => Number.isInteger(at) && (at as number) >= 0 && (at as number) < length;

/** The people as the map read answers them: a person each in `entityIds` and `nameLengths`. */
export interface RelationPeopleColumns {
  /** Each person's entity id, 0 for those `unlinked` lists by index (none); packed as unpackNumbers reads it. */
  entityIds: string;
  unlinked: number[];
  /** All the names in one text, and each one's length in UTF-16 units, packed. */
  names: string;
  nameLengths: string;
  /** [index, key] where the key is not "person:<entity id>". */
  keys: [number, string][];
  /** [index, story role] where there is one. */
  roles: [number, string][];
}

const PEOPLE_TEXT = "关系数据的人物列不完整";

/** [index, text] entries of a list of `length`, by index. */
function sparseTexts(entries: unknown, length: number, text: string): Map<number, string> {
  if (!Array.isArray(entries) || entries.length > length) throw new Error(text);
  const out = new Map<number, string>();
  for (const entry of entries) {
    if (!Array.isArray(entry) || entry.length !== 2 || !inRange(entry[0], length) || typeof entry[1] !== "string") throw new Error(text);
    out.set(entry[0], entry[1]);
  }
  return out;
}

/** The people list of the map read's `columns`. */
export function unpackPeople(columns: RelationPeopleColumns): RelationCastEntry[] {
  const { names: text, unlinked } = columns ?? {};
  if (typeof text !== "string") throw new Error(PEOPLE_TEXT);
  const lengths = unpackNumbers(columns.nameLengths, PEOPLE_TEXT);
  const ids: (number | null)[] = unpackNumbers(columns.entityIds, PEOPLE_TEXT, lengths.length);
  if (!Array.isArray(unlinked) || unlinked.length > ids.length) throw new Error(PEOPLE_TEXT);
  for (const at of unlinked) {
    if (!inRange(at, ids.length) || ids[at] !== 0) throw new Error(PEOPLE_TEXT);
    ids[at] = null;
  }
  let from = 0;
  const names = lengths.map((n) => {
    if (n < 0 || from + n > text.length) throw new Error(PEOPLE_TEXT);
    return text.slice(from, (from += n));
  });
  if (from !== text.length) throw new Error(PEOPLE_TEXT);
  const keys = sparseTexts(columns.keys, names.length, PEOPLE_TEXT);
  const roles = sparseTexts(columns.roles, names.length, PEOPLE_TEXT);
  if (ids.some((id, i) => id === null && !keys.has(i))) throw new Error(PEOPLE_TEXT);
  return names.map((name, i) => {
    const entityId = ids[i];
    const role = roles.get(i);
    return { key: keys.get(i) ?? `person:${entityId}`, entityId, name, ...(role === undefined ? {} : { storyRole: role }) };
  });
}

/** The pairs the map draws: a pair each in `keys`, `a` and `b`, each packed as unpackNumbers reads it. */
export interface RelationPairColumns {
  /** Each pair token's number less one more than the one before (tokens come in order, so these are mostly 0), the first less 1. */
  keys: string;
  /**
   * Each pair's two people as one number: with x and y each person's index in the people list plus one (0 where it is not
   * listed as the same entry, the entry then in `aEntries` or `bEntries`), lo the smaller and hi the other, hi (hi + 1) / 2 + lo;
   * bounded as unpackBounded reads it, below (n + 1) (n + 2) / 2 for n people.
   */
  ends: string;
  /** The places of the pairs whose `a` is not the one the keys put first (see pairEnds), each less the one after the place before; packed, left out when there are none. */
  swapped?: string;
  /** [place in the pairs, the person] where `a` or `b` holds 0. */
  aEntries: [number, RelationCastEntry][];
  bEntries: [number, RelationCastEntry][];
  /** [place in the pairs, its author edits] of the pairs with any. */
  authorEdits: [number, RelationAuthorEdit[]][];
}

/** The identity changes of the map's pairs, a column per field. */
export interface RelationChangeColumns {
  /** How many changes each pair has: one, but at the places `countAt` gives (each less the one after the place before) the count `counts` gives; both packed as unpackNumbers reads them. */
  countAt: string;
  counts: string;
  /** Runs [difference, count, …] of the ids, each less the one before (the first as it is); this and the others of numbers packed as unpackNumbers reads them. */
  idRuns: string;
  /** A pair's first change's chapter id less the pair before's, where it is near: 0 to 64 after it (pairs come in the order they first appear). */
  firstChapterIds: string;
  /** The places, among the pairs with changes, of the far first changes, each less the one after the far one before. */
  farAt: string;
  /** The far first changes' chapter ids less the last near one's. */
  farChapterIds: string;
  /** Each other change's chapter id less the one before in its pair. */
  laterChapterIds: string;
  /** With the map read's `stateAt`: for each change of a pair without author edits (whose chapters the columns above leave out), the index in `stateAt` of the chapter it is dated to; bounded as unpackBounded reads it. */
  datedAt?: string;
  words: string[];
  /** [label, direction, source, affinity (-1: none), confirmed (1/0)], the words as indexes into `words`. */
  variants: number[][];
  /** Each change's index into `variants`. */
  variantAt: string;
}

/** An identity change as the map draws it: no evidence read yet, confirmed or not by it. */
export type RelationMapChange = Omit<RelationChange, "evidence" | "confirmed"> & { confirmed: boolean };

const PAIRS_TEXT = "关系数据的关系列不完整";
const CHANGES_TEXT = "关系数据的身份变化列不完整";

/** The people of one side of the pairs: each index in `people`, or where it is -1 the entry `entries` gives for its place. */
function peopleOf(indexes: number[], entries: unknown, people: RelationCastEntry[]): RelationCastEntry[] {
  if (!Array.isArray(entries) || entries.length > indexes.length) throw new Error(PAIRS_TEXT);
  const given = new Map<number, RelationCastEntry>();
  for (const entry of entries) {
    const [at, p] = Array.isArray(entry) && entry.length === 2 ? (entry as [unknown, RelationCastEntry | null]) : [];
    if (!inRange(at, indexes.length) || indexes[at] !== -1 || typeof p !== "object" || p === null || typeof p.key !== "string" || typeof p.name !== "string")
      throw new Error(PAIRS_TEXT);
    given.set(at, p);
  }
  return indexes.map((at, i) => {
    if (at === -1 && given.has(i)) return given.get(i) as RelationCastEntry;
    if (!inRange(at, people.length)) throw new Error("关系数据的人物序号不在人物列表中");
    return people[at];
  });
}

/** The changes' columns unpacked, refused unless each holds a value for each of the changes `countAt` and `counts` count for the pairs; the pairs `dated` marks take their chapters from `datedAt`, bounded by `stateCount`. */
function checkedChanges(columns: RelationChangeColumns, dated: boolean[], stateCount: number) {
  const pairCount = dated.length;
  const { words, variants } = columns ?? {};
  if (!Array.isArray(words) || !words.every((w) => typeof w === "string") || !Array.isArray(variants)) throw new Error(CHANGES_TEXT);
  const word = (at: number, none = false) => inRange(at, words.length) || (none && at === -1);
  const variantOk = (v: unknown) => isWholeColumn(v, 5) && word(v[0]) && word(v[1]) && word(v[2]) && word(v[3], true) && (v[4] === 0 || v[4] === 1);
  if (variants.length > MAX_ROWS || !variants.every(variantOk)) throw new Error(CHANGES_TEXT);
  const countAt = unpackNumbers(columns.countAt, CHANGES_TEXT);
  const others = unpackNumbers(columns.counts, CHANGES_TEXT, countAt.length);
  const counts: number[] = new Array(pairCount).fill(1);
  let place = 0;
  for (const [i, step] of countAt.entries()) {
    // The host lists only counts other than one.
    if (step < 0 || place + step >= pairCount || others[i] < 0 || others[i] === 1) throw new Error(CHANGES_TEXT);
    place += step;
    counts[place++] = others[i];
  }
  const total = counts.reduce((sum, n) => sum + n, 0);
  const datedTotal = counts.reduce((sum, n, i) => sum + (dated[i] ? n : 0), 0);
  const firsts = counts.filter((n, i) => n > 0 && !dated[i]).length;
  const ids = unpackCheckedRuns(unpackNumbers(columns.idRuns, CHANGES_TEXT), CHANGES_TEXT);
  const farAt = unpackNumbers(columns.farAt, CHANGES_TEXT);
  const farChapterIds = unpackNumbers(columns.farChapterIds, CHANGES_TEXT, farAt.length);
  const far = new Map<number, number>();
  let from = 0;
  for (const [i, step] of farAt.entries()) {
    if (step < 0 || from + step >= firsts) throw new Error(CHANGES_TEXT);
    far.set(from + step, farChapterIds[i]);
    from += step + 1;
  }
  const firstChapterIds = unpackNumbers(columns.firstChapterIds, CHANGES_TEXT, firsts - far.size);
  const laterChapterIds = unpackNumbers(columns.laterChapterIds, CHANGES_TEXT, total - datedTotal - firsts);
  const variantAt = unpackNumbers(columns.variantAt, CHANGES_TEXT, total);
  // A read of states always says which of them each dated change holds at; a read of histories dates none.
  if (stateCount > 0 !== (columns.datedAt !== undefined)) throw new Error(CHANGES_TEXT);
  const datedAt = stateCount > 0 ? unpackBounded(columns.datedAt, CHANGES_TEXT, stateCount, datedTotal) : [];
  if (ids.length !== total || !variantAt.every((at) => inRange(at, variants.length))) throw new Error(CHANGES_TEXT);
  return { counts, ids, firstChapterIds, far, laterChapterIds, variantAt, words, variants, datedAt };
}

type MapChange = RelationMapChange & { evidence: [] };

/**
 * Each pair's identity changes from `columns`, for pairs with author edits as
 * `hasEdits` marks them; with `stateAt` (chapter ids) the others' changes are
 * dated to those chapters.
 */
export function unpackChangeLists(columns: RelationChangeColumns, hasEdits: boolean[], stateAt: number[] = []): MapChange[][] {
  const dated = hasEdits.map((edits) => stateAt.length > 0 && !edits);
  const { counts, ids, firstChapterIds, far, laterChapterIds, variantAt, words, variants, datedAt } = checkedChanges(columns, dated, stateAt.length);
  let [next, id, firstChapter, first, later, withChanges, datedNext] = [0, 0, 0, 0, 0, 0, 0];
  return counts.map((count, i) => {
    let chapterId = firstChapter;
    const list: MapChange[] = [];
    for (let n = 0; n < count; n++, next++) {
      id += ids[next];
      if (dated[i]) chapterId = stateAt[datedAt[datedNext++]];
      else {
        const farStep = n === 0 ? far.get(withChanges++) : undefined;
        if (n > 0) chapterId += laterChapterIds[later++];
        else if (farStep !== undefined) chapterId += farStep;
        else firstChapter = chapterId += firstChapterIds[first++];
      }
      const [label, direction, source, affinity, confirmed] = variants[variantAt[next]];
      list.push({
        id,
        chapterId,
        label: words[label],
        kind: "identity",
        direction: words[direction] as RelationChange["direction"],
        source: words[source] as RelationChange["source"],
        ...(affinity === -1 ? {} : { affinity: words[affinity] as Affinity }),
        confirmed: confirmed === 1,
        evidence: [],
      });
    }
    return list;
  });
}

/** Whether `x` comes before `y` in code point order (the UTF-8 byte order the host compares keys in). */
function beforeByCodePoint(x: string, y: string): boolean {
  const n = Math.min(x.length, y.length);
  // A surrogate half stands for a code point past every other unit of UTF-16.
  const unit = (c: number) => (c >= 0xd800 && c <= 0xdfff ? c + 0x2000 : c >= 0xe000 ? c - 0x800 : c);
  for (let i = 0; i < n; i++) {
    const [p, q] = [x.charCodeAt(i), y.charCodeAt(i)];
    if (p !== q) return unit(p) < unit(q);
  }
  return x.length < y.length;
}

/**
 * The two sides of each pair from `columns`, each a person's index in `people` or -1 where the entry is given: of the two
 * people of a pair's number, `a` is the one whose key comes first when both are listed and differ, else the smaller; at the
 * places `swapped` lists, the other one.
 */
function pairEnds(columns: RelationPairColumns, people: RelationCastEntry[], count: number): [number[], number[]] {
  const listed = people.length + 1;
  const ends = unpackBounded(columns?.ends, PAIRS_TEXT, (listed * (listed + 1)) / 2, count);
  const swapped = new Set<number>();
  let from = 0;
  for (const step of columns.swapped === undefined ? [] : unpackNumbers(columns.swapped, PAIRS_TEXT)) {
    if (step < 0 || from + step >= count) throw new Error(PAIRS_TEXT);
    swapped.add(from + step);
    from += step + 1;
  }
  const [a, b] = [new Array<number>(count), new Array<number>(count)];
  for (let i = 0; i < count; i++) {
    let hi = Math.floor((Math.sqrt(8 * ends[i] + 1) - 1) / 2);
    while ((hi * (hi + 1)) / 2 > ends[i]) hi--;
    while (((hi + 1) * (hi + 2)) / 2 <= ends[i]) hi++;
    const lo = ends[i] - (hi * (hi + 1)) / 2;
    // Two people the same need no order: a place that names them is no answer the host makes.
    if (lo === hi && swapped.has(i)) throw new Error(PAIRS_TEXT);
    const hiFirst = lo > 0 && lo !== hi && beforeByCodePoint(people[hi - 1].key, people[lo - 1].key);
    const aIsHi = hiFirst !== swapped.has(i);
    [a[i], b[i]] = aIsHi ? [hi - 1, lo - 1] : [lo - 1, hi - 1];
  }
  return [a, b];
}

/** The map read's pairs, each with its identity changes (their evidence left to the pair's view; with `stateAt`, dated as unpackChangeLists dates them) and author edits. */
export function unpackMapPairs(
  pairs: RelationPairColumns,
  changes: RelationChangeColumns,
  people: RelationCastEntry[],
  stateAt: number[] = [],
): RelationPairState[] {
  const keys = unpackNumbers(pairs?.keys, PAIRS_TEXT);
  // -1 where the entry is given, as peopleOf takes it.
  const [a, b] = pairEnds(pairs, people, keys.length);
  const edits = new Map<number, RelationAuthorEdit[]>();
  if (!Array.isArray(pairs.authorEdits) || pairs.authorEdits.length > keys.length) throw new Error(PAIRS_TEXT);
  for (const entry of pairs.authorEdits) {
    if (!Array.isArray(entry) || entry.length !== 2 || !inRange(entry[0], keys.length) || !Array.isArray(entry[1])) throw new Error(PAIRS_TEXT);
    edits.set(entry[0], entry[1]);
  }
  const lists = unpackChangeLists(
    changes,
    keys.map((_, i) => (edits.get(i)?.length ?? 0) > 0),
    stateAt,
  );
  const [as, bs] = [peopleOf(a, pairs.aEntries, people), peopleOf(b, pairs.bEntries, people)];
  let key = 0;
  return keys.map((step, i) => {
    key += step + 1;
    return { key: `pair:${key}`, a: as[i], b: bs[i], changes: lists[i], authorEdits: edits.get(i) ?? [] };
  });
}

/** The review counts of the map read: the chapters with counted items (each id less the one before, packed) and runs of how many each holds. */
export function unpackPendingCounts(chapters: string, countRuns: number[]): PendingCounts["pendingCounts"] {
  const text = "关系数据的待核对计数不完整";
  const counts = unpackCheckedRuns(countRuns, text);
  let chapterId = 0;
  return unpackNumbers(chapters, text, counts.length).map((step, i) => [(chapterId += step), counts[i]]);
}
