import { expect, it } from "vitest";
import { chapter, columnsRead, evidenceRead, mapRead, packBounded, packNumbers } from "./relationFixture";
import { installFakeIpc } from "../../test/fakeIpc";
import { readRelationColumns, readRelationMap, readRelationRows, unpackChapters, unpackMapChapters, unpackPairs } from "../../bridge/relationColumns";
import { MAX_ROWS, unpackBounded, unpackNumbers } from "../../bridge/relationMapColumns";
import type { RelationCastEntry, RelationsRead } from "../../bridge/wireRelations";

const lin = { key: "person:1", entityId: 1, name: "林远" };
const su = { key: "person:2", entityId: 2, name: "苏晚", storyRole: "主角" };
const stranger = { key: "name:老者", entityId: null, name: "老者" };
const read: RelationsRead = {
  chapters: [
    chapter(5, 1, { volumeTitle: "第一卷" }),
    chapter(9, 2, { volumeTitle: "第一卷", arcId: 3, arcTitle: "入京", status: "stale", ruleUpdate: true }),
    chapter(7, 4, { arcId: 3, arcTitle: "入京", hasContent: false, status: "empty", ignored: true }),
    chapter(8, 5, { volumeTitle: "第二卷", status: "pending", contextUpdate: true }),
  ],
  cutoffChapterId: 9,
  latestChapterId: 9,
  lastWrittenOrdinal: 5,
  people: [lin, su],
  pairs: [
    { key: "pair:1", a: lin, b: su, changes: [], authorEdits: [] },
    { key: "pair:2", a: su, b: stranger, changes: [], authorEdits: [] },
  ],
  plannedPairs: [],
  pending: [],
  undated: [],
};

it("unpacks the columns the command answers into the same chapters", () => {
  // As the back end writes them: differences, distinct values and runs.
  const columns = columnsRead(read).chapterColumns;
  expect(columns).toEqual({
    ids: [5, 4, -2, 1],
    ordinals: [1, 1, 2, 1],
    titles: ["第1章", "第2章", "第4章", "第5章"],
    volumes: ["第一卷", "第二卷"],
    volumeRuns: [0, 2, -1, 1, 1, 1],
    arcs: [[3, "入京"]],
    arcRuns: [-1, 1, 0, 2, -1, 1],
    flagRuns: [7, 1, 14, 1, 32, 1, 21, 1],
  });
  expect(unpackChapters(columns)).toEqual(read.chapters);
});

it("refuses columns whose runs do not cover every chapter", () => {
  const columns = { ...columnsRead(read).chapterColumns, flagRuns: [7, 3] };
  expect(() => unpackChapters(columns)).toThrow("关系数据的章节列不完整");
});

it("unpacks the map read's id and ordinal runs into the same chapters, titles left out", async () => {
  const long: RelationsRead = { ...read, chapters: [...read.chapters, chapter(10, 6), chapter(11, 7), chapter(12, 8), chapter(13, 9)] };
  const columns = mapRead(long).chapterColumns;
  expect(columns.idRuns).toEqual([5, 1, 4, 1, -2, 1, 1, 1, 2, 1, 1, 3]);
  expect(columns.ordinalRuns).toEqual([1, 2, 2, 1, 1, 5]);
  // The volumes' runs packed: a long book has one for each of its many volumes.
  expect(unpackNumbers(columns.volumeRuns, "x")).toEqual([0, 2, -1, 1, 1, 1, -1, 4]);
  const untitled = long.chapters.map((c) => ({ ...c, title: "" }));
  expect(unpackMapChapters(columns)).toEqual(untitled);
  installFakeIpc({ relations_read_map: () => mapRead(long) });
  expect((await readRelationMap("/books/a.dirad", { wholeBook: true })).chapters).toEqual(untitled);
});

it.each([
  ["an odd run list", { idRuns: [5, 1, 4] }],
  ["a count of zero", { ordinalRuns: [1, 2, 2, 0, 1, 2] }],
  ["a fractional count", { idRuns: [5, 1, 4, 1, -2, 0.5, 1, 1.5] }],
  ["a value that is no number", { idRuns: [5, 1, "4", 1, -2, 1, 1, 1] }],
  ["fewer ordinals than ids", { ordinalRuns: [1, 2, 2, 1] }],
  ["more chapters than a book holds", { idRuns: [1, 2_000_000], ordinalRuns: [1, 2_000_000] }],
  ["volume runs as a list", { volumeRuns: [0, 2, -1, 1, 1, 1] }],
  ["volumes for fewer chapters", { volumeRuns: packNumbers([0, 2, -1, 1]) }],
  ["a volume run of no length", { volumeRuns: packNumbers([0, 2, -1, 0, -1, 1, 1, 1]) }],
])("refuses map chapter columns with %s", (_, broken) => {
  const columns = { ...mapRead(read).chapterColumns, ...broken } as Parameters<typeof unpackMapChapters>[0];
  expect(() => unpackMapChapters(columns)).toThrow("关系数据的章节列不完整");
});

it("the page's read sends relations_read_columns and answers the whole read", async () => {
  const ipc = installFakeIpc({ relations_read_columns: () => columnsRead(read) });
  expect(await readRelationColumns("/books/a.dirad", { wholeBook: true })).toEqual(read);
  expect(ipc.calls.find((c) => c.cmd === "relations_read_columns")?.args).toMatchObject({ bookPath: "/books/a.dirad", wholeBook: true });
});

it("names a pair's listed people by their index and unpacks them to the same pairs", () => {
  const { pairs, people } = columnsRead(read);
  expect(pairs.map((p) => [p.a, p.b])).toEqual([
    [0, 1],
    [1, stranger],
  ]);
  expect(unpackPairs(pairs, people)).toEqual(read.pairs);
});

it.each([2, -1, 0.5])("refuses a pair whose person index %s is not in the people list", (index) => {
  const pairs = [{ key: "pair:1", a: 0, b: index, changes: [], authorEdits: [] }];
  expect(() => unpackPairs(pairs, [lin, su])).toThrow("关系数据的人物序号不在人物列表中");
});

it("the map's read keeps no evidence rows and the rows read gathers every page", async () => {
  const quote = (id: number) => ({ id, chapterId: 5, quote: `句${id}`, start: 0, end: 2 });
  const change = (id: number, kind: "identity" | "interaction") => ({
    id,
    chapterId: 5,
    label: "师父",
    kind,
    direction: "aToB" as const,
    source: "ai" as const,
    evidence: [quote(id)],
  });
  const waiting = (id: number) => ({
    evidence: quote(id),
    from: "林远",
    to: "苏晚",
    label: "师父",
    kind: "identity" as const,
    direction: "forward" as const,
    reason: "待核对",
    ignored: false,
  });
  const whole: RelationsRead = {
    ...read,
    pairs: [{ ...read.pairs[0], changes: [change(1, "identity"), change(2, "interaction")] }],
    pending: [1, 2, 3].map(waiting),
  };
  const ipc = installFakeIpc({
    relations_read_map: () => mapRead(whole),
    relations_read_evidence: (args) => evidenceRead(whole, { ...(args as object), limit: 2 }),
  });
  const map = await readRelationMap("/books/a.dirad", { wholeBook: true });
  expect(map.pending).toEqual([]);
  expect(map.counts).toEqual({ pendingCounts: [[5, 3]], pendingTotal: 3, pendingSetAside: 0 });
  expect(map.pairs[0].changes).toEqual([{ ...change(1, "identity"), evidence: [], confirmed: true }]);
  const rows = await readRelationRows("/books/a.dirad", "pair:1", { wholeBook: true });
  expect(rows.pair).toEqual(whole.pairs[0]);
  expect(rows.pending).toEqual(whole.pending);
  expect(ipc.calls.filter((c) => c.cmd === "relations_read_evidence").map((c) => (c.args as { offset: number }).offset)).toEqual([0, 2]);
});

const identity = (id: number, chapterId: number, label: string, over: object = {}) => ({
  id,
  chapterId,
  label,
  kind: "identity" as const,
  direction: "aToB" as const,
  source: "ai" as const,
  evidence: [],
  ...over,
});
const chen = { key: "person:3", entityId: 3, name: "陈七" };
const mapWhole: RelationsRead = {
  ...read,
  people: [lin, su, stranger],
  pairs: [
    { key: "pair:3", a: lin, b: su, changes: [identity(4, 9, "师父", { affinity: "close" }), identity(6, 5, "同门", { source: "author" })], authorEdits: [] },
    { key: "pair:7", a: su, b: chen, changes: [identity(2, 12, "师父", { direction: "mutual" })], authorEdits: [] },
    { key: "pair:8", a: stranger, b: lin, changes: [], authorEdits: [{ chapterId: null, label: "旧识" }] },
  ],
};

it("the map's read sends its people, pairs and identity changes in columns and unpacks them to the same read", async () => {
  const answer = mapRead(mapWhole);
  const { entityIds, nameLengths, ...peopleRest } = answer.peopleColumns;
  // The names in one text, each by its length; the one without an entity 0 among the ids and listed apart.
  expect([entityIds, nameLengths].map((c) => unpackNumbers(c, "x"))).toEqual([
    [1, 2, 0],
    [2, 2, 2],
  ]);
  expect(peopleRest).toEqual({ unlinked: [2], names: "林远苏晚老者", keys: [[2, "name:老者"]], roles: [[1, "主角"]] });
  const { keys, ends, swapped, ...pairRest } = answer.pairColumns;
  // Tokens 3, 7, 8: each less one more than the one before.
  expect(unpackNumbers(keys, "x")).toEqual([2, 3, 0]);
  // Both people one past their index (0 for one not listed as the same entry, its entry beside) as hi (hi + 1) / 2 + lo,
  // below (4 × 5) / 2: 1 and 2, 2 and 0, 3 and 1.
  expect(unpackBounded(ends, "x", 10)).toEqual([4, 3, 7]);
  // 苏晚 is a, though the unlisted 陈七 is the smaller; 老者's key comes before 林远's, so a is the larger there as the keys say.
  expect(unpackNumbers(swapped, "x")).toEqual([1]);
  expect(pairRest).toEqual({ aEntries: [], bEntries: [[1, chen]], authorEdits: [[2, [{ chapterId: null, label: "旧识" }]]] });
  const { countAt, counts, idRuns, firstChapterIds, farAt, farChapterIds, laterChapterIds, variantAt, ...changeRest } = answer.changeColumns;
  expect([countAt, counts, idRuns, firstChapterIds, farAt, farChapterIds, laterChapterIds, variantAt].map((c) => unpackNumbers(c, "x"))).toEqual([
    // Two changes for one pair, one for the next, none for the last: the counts other than one at 0 and 2 (0, then 2 less 1).
    [0, 1],
    [2, 0],
    // Ids 4, 6, 2: differences 4, 2, -4.
    [4, 1, 2, 1, -4, 1],
    // The second pair's first change from the first pair's first (9), not from its last (5).
    [9, 3],
    [],
    [],
    [-4],
    [0, 1, 2],
  ]);
  expect(changeRest).toEqual({
    words: ["师父", "aToB", "ai", "close", "同门", "author", "mutual"],
    variants: [
      [0, 1, 2, 3, 0],
      [4, 1, 5, -1, 0],
      [0, 6, 2, -1, 0],
    ],
  });
  installFakeIpc({ relations_read_map: () => answer });
  const map = await readRelationMap("/books/a.dirad", { wholeBook: true });
  expect(map.people).toEqual(mapWhole.people);
  expect(map.pairs).toEqual(mapWhole.pairs.map((p) => ({ ...p, changes: p.changes.map((c) => ({ ...c, confirmed: false })) })));
});

it("sends a pair's first change far from the pair before's apart, and the pairs after it from the near one", async () => {
  const pair = (key: string, ...chapters: number[]) => ({
    key,
    a: lin,
    b: su,
    changes: chapters.map((c, i) => identity(c * 10 + i, c, "师父")),
    authorEdits: [],
  });
  const far: RelationsRead = {
    ...mapWhole,
    pairs: [pair("pair:1", 9), pair("pair:2", 500, 20), pair("pair:3", 14), pair("pair:4", 3000), pair("pair:5", 20, 80)],
  };
  const answer = mapRead(far);
  const { firstChapterIds, farAt, farChapterIds, laterChapterIds } = answer.changeColumns;
  // 500 and 3000 far from 9 and 14: their places 1 and 3 (1, then 3 less 2) and each less the last near first.
  expect([firstChapterIds, farAt, farChapterIds, laterChapterIds].map((c) => unpackNumbers(c, "x"))).toEqual([
    [9, 5, 6],
    [1, 1],
    [491, 2986],
    [-480, 60],
  ]);
  installFakeIpc({ relations_read_map: () => answer });
  const map = await readRelationMap("/books/a.dirad", { wholeBook: true });
  expect(map.pairs).toEqual(far.pairs.map((p) => ({ ...p, changes: p.changes.map((c) => ({ ...c, confirmed: false })) })));
});

it("reads back pairs in any order and either way round, their sides as the people's keys order them", async () => {
  // Ids far apart, so that their keys' order is not their indexes' ("person:100000" before "person:7"); two keys that
  // UTF-16 and code point order put the other way round; a person in many pairs and one in none.
  const ids = [7, 100000, 3, 52, 9999, 1, 640, 88, 20000, 5];
  const cast: RelationCastEntry[] = ids.map((id, i) => ({ key: `person:${id}`, entityId: id, name: `人物${i}` }));
  cast.push(
    { key: "name:\u{20000}", entityId: null, name: "\u{20000}" },
    { key: "name:\ue000", entityId: null, name: "\ue000" },
    { key: "person:4", entityId: 4, name: "无伴" },
  );
  const before = (x: RelationCastEntry, y: RelationCastEntry) => Buffer.compare(Buffer.from(x.key), Buffer.from(y.key)) < 0;
  const ends: [number, number][] = [
    [10, 11],
    [0, 1],
    [3, 0],
    [5, 2],
    [0, 9],
    [8, 0],
    [6, 4],
    [0, 7],
    [2, 9],
    [1, 6],
    [0, 4],
    [11, 3],
  ];
  const outsider = { key: "name:路人", entityId: null, name: "路人" };
  const pairs: RelationsRead["pairs"] = ends.map(([x, y], i) => {
    const [p, q] = [cast[x], cast[y]];
    const [a, b] = before(p, q) ? [p, q] : [q, p];
    return { key: `pair:${3 * i + 1}`, a, b, changes: [identity(20 + i, 5, "师父")], authorEdits: [] };
  });
  // A person not listed as the same entry, on either side.
  pairs.push({ key: "pair:90", a: outsider, b: cast[0], changes: [identity(40, 9, "同门")], authorEdits: [] });
  pairs.push({ key: "pair:91", a: cast[5], b: outsider, changes: [identity(41, 9, "同门")], authorEdits: [] });
  const many: RelationsRead = { ...mapWhole, people: cast, pairs };
  const answer = mapRead(many);
  // Each pair's people in one number below (14 × 15) / 2; the keys tell each way round but where the outsider is b.
  expect(unpackBounded(answer.pairColumns.ends, "x", 105)).toHaveLength(pairs.length);
  expect(unpackNumbers(answer.pairColumns.swapped, "x")).toEqual([13]);
  installFakeIpc({ relations_read_map: () => answer });
  const map = await readRelationMap("/books/a.dirad", { wholeBook: true });
  expect(map.pairs).toEqual(many.pairs.map((p) => ({ ...p, changes: p.changes.map((c) => ({ ...c, confirmed: false })) })));
  expect(map.pairs[0].a.key).toBe("name:\ue000");
  // The same pairs, each the other way round: every place swapped but the last, and still read back as they are.
  const turned: RelationsRead = { ...many, pairs: pairs.map((p) => ({ ...p, a: p.b, b: p.a })) };
  const back = mapRead(turned);
  expect(unpackNumbers(back.pairColumns.swapped, "x")).toEqual(pairs.slice(1).map(() => 0));
  // Pairs that need no place told apart leave the member out.
  const plain = mapRead({ ...many, pairs: pairs.slice(0, -1) });
  expect(plain.pairColumns).not.toHaveProperty("swapped");
  installFakeIpc({ relations_read_map: () => plain });
  expect((await readRelationMap("/books/a.dirad", { wholeBook: true })).pairs).toHaveLength(pairs.length - 1);
  installFakeIpc({ relations_read_map: () => back });
  expect((await readRelationMap("/books/a.dirad", { wholeBook: true })).pairs.map((p) => [p.a.key, p.b.key])).toEqual(
    turned.pairs.map((p) => [p.a.key, p.b.key]),
  );
});

type MapAnswer = ReturnType<typeof mapRead>;
const broken = (part: "peopleColumns" | "pairColumns" | "changeColumns", over: object) => (a: MapAnswer) => ({ ...a, [part]: { ...a[part], ...over } });
/** The answer with its first change variant `v` in place of [0, 1, 2, 3, 0]. */
const firstVariant = (v: number[]) => (a: MapAnswer) => ({ ...a, changeColumns: { ...a.changeColumns, variants: [v, ...a.changeColumns.variants.slice(1)] } });
it.each([
  ["people without a name each", broken("peopleColumns", { nameLengths: packNumbers([2, 2]) }), "关系数据的人物列不完整"],
  ["names as a list", broken("peopleColumns", { names: ["林远", "苏晚", "老者"] }), "关系数据的人物列不完整"],
  ["names longer than their lengths", broken("peopleColumns", { names: "林远苏晚老者们" }), "关系数据的人物列不完整"],
  ["names shorter than their lengths", broken("peopleColumns", { names: "林远苏晚老" }), "关系数据的人物列不完整"],
  ["an entity id for each name", broken("peopleColumns", { entityIds: packNumbers([1, 2]) }), "关系数据的人物列不完整"],
  ["entity ids as a list", broken("peopleColumns", { entityIds: [1, 2, null] }), "关系数据的人物列不完整"],
  ["an unlinked person with an entity id", broken("peopleColumns", { unlinked: [1, 2] }), "关系数据的人物列不完整"],
  ["an unlinked place past the people", broken("peopleColumns", { unlinked: [2, 3] }), "关系数据的人物列不完整"],
  ["a person with neither entity id nor key", broken("peopleColumns", { keys: [] }), "关系数据的人物列不完整"],
  ["a role of no person", broken("peopleColumns", { roles: [[3, "主角"]] }), "关系数据的人物列不完整"],
  ["people for fewer pairs", broken("pairColumns", { ends: packBounded([4, 3], 10) }), "关系数据的关系列不完整"],
  ["people packed without a bound", broken("pairColumns", { ends: packNumbers([4, 3, 7]) }), "关系数据的关系列不完整"],
  ["people below a bound past the people", broken("pairColumns", { ends: packBounded([4, 3, 7], 11) }), "关系数据的关系列不完整"],
  ["a swapped place past the pairs", broken("pairColumns", { swapped: packNumbers([3]) }), "关系数据的关系列不完整"],
  ["a swapped place before the one before", broken("pairColumns", { swapped: packNumbers([1, -2]) }), "关系数据的关系列不完整"],
  ["swapped places as a list", broken("pairColumns", { swapped: [1] }), "关系数据的关系列不完整"],
  ["one person twice swapped", broken("pairColumns", { ends: packBounded([4, 3, 2], 10), swapped: packNumbers([2]) }), "关系数据的关系列不完整"],
  ["keys as a list", broken("pairColumns", { keys: [3, 4, 1] }), "关系数据的关系列不完整"],
  ["a key cut short", broken("pairColumns", { keys: packNumbers([3, 4, 1]).slice(0, -1) }), "关系数据的关系列不完整"],
  ["author edits of no pair", broken("pairColumns", { authorEdits: [[3, []]] }), "关系数据的关系列不完整"],
  ["an entry where an index stands", broken("pairColumns", { aEntries: [[0, chen]] }), "关系数据的关系列不完整"],
  ["a person neither listed nor given", broken("pairColumns", { bEntries: [] }), "关系数据的人物序号不在人物列表中"],
  ["a count placed past the pairs", broken("changeColumns", { countAt: packNumbers([0, 2]) }), "关系数据的身份变化列不完整"],
  ["a place for each count", broken("changeColumns", { counts: packNumbers([2]) }), "关系数据的身份变化列不完整"],
  ["a count of one listed", broken("changeColumns", { countAt: packNumbers([0, 0, 0]), counts: packNumbers([2, 1, 0]) }), "关系数据的身份变化列不完整"],
  ["a negative count", broken("changeColumns", { counts: packNumbers([2, -1]) }), "关系数据的身份变化列不完整"],
  ["ids for fewer changes", broken("changeColumns", { idRuns: packNumbers([4, 1, 2, 1]) }), "关系数据的身份变化列不完整"],
  ["id runs of no length", broken("changeColumns", { idRuns: packNumbers([4, 1, 2, 2, -4, 0]) }), "关系数据的身份变化列不完整"],
  ["a first chapter for each pair with changes", broken("changeColumns", { firstChapterIds: packNumbers([9]) }), "关系数据的身份变化列不完整"],
  [
    "a far place past the pairs with changes",
    broken("changeColumns", { farAt: packNumbers([2]), farChapterIds: packNumbers([100]), firstChapterIds: packNumbers([9]) }),
    "关系数据的身份变化列不完整",
  ],
  ["a far place without its chapter", broken("changeColumns", { farAt: packNumbers([1]), firstChapterIds: packNumbers([9]) }), "关系数据的身份变化列不完整"],
  [
    "a far place before the one before",
    broken("changeColumns", { farAt: packNumbers([1, -1]), farChapterIds: packNumbers([100, 100]), firstChapterIds: packNumbers([]) }),
    "关系数据的身份变化列不完整",
  ],
  ["a chapter for each later change", broken("changeColumns", { laterChapterIds: packNumbers([-4, 1]) }), "关系数据的身份变化列不完整"],
  ["a variant index past the variants", broken("changeColumns", { variantAt: packNumbers([0, 1, 3]) }), "关系数据的身份变化列不完整"],
  ["a word index past the words", firstVariant([0, 1, 2, 7, 0]), "关系数据的身份变化列不完整"],
  ["a confirmation that is not 1 or 0", firstVariant([0, 1, 2, 3, 2]), "关系数据的身份变化列不完整"],
  [
    "counts for fewer chapters than listed",
    (a: MapAnswer) => ({ ...a, pendingChapters: packNumbers([5, 2]), pendingCountRuns: [3, 1] }),
    "关系数据的待核对计数不完整",
  ],
])("refuses a map read with %s", async (_, breakIt, text) => {
  installFakeIpc({ relations_read_map: () => breakIt(mapRead(mapWhole)) });
  await expect(readRelationMap("/books/a.dirad", { wholeBook: true })).rejects.toThrow(text);
});

it.each<[string, number[]]>([
  ["small differences", [1, 2, 1, 1, 3, 0, 2]],
  ["signed ones", [0, -1, 1, 15, -16, 16, 1000, -123_456]],
  ["indexes spread over a wide range", [5, 9000, 17, 4321, 9999, 0]],
  ["one far past the rest", [2 ** 52 - 1, 1, 2, 3, -(2 ** 52)]],
  ["none", []],
])("reads a packed column of %s back to its numbers", (_, numbers) => {
  expect(unpackNumbers(packNumbers(numbers), "x", numbers.length)).toEqual(numbers);
});

it("packs small numbers in a few bits each, in the layout the host writes", () => {
  // Count 3 (D), width 0 unfolded (A); 1, 2, 1 as 10 110 10: the first six bits 45 (t), then 0 (A).
  expect(packNumbers([1, 2, 1])).toBe("DAtA");
  expect(unpackNumbers("DAtA", "x")).toEqual([1, 2, 1]);
  // Two bits a 1 after the two digits of the count and the width: a third of a digit each.
  expect(packNumbers(Array(600).fill(1)).length).toBe(3 + 200);
});

it.each<[string, number[], number]>([
  ["none", [], 0],
  ["zeros below one", [0, 0, 0], 1],
  ["a power of two", [0, 3, 1, 2], 4],
  ["both widths below 150", [0, 104, 105, 149, 7, 148], 150],
  ["wide ones", [0, 999_999_999, 123_456_789], 1_000_000_000],
])("reads a bounded column of %s back to its numbers", (_, numbers, bound) => {
  expect(unpackBounded(packBounded(numbers, bound), "x", bound, numbers.length)).toEqual(numbers);
});

it("packs bounded numbers in their fewest whole bits, in the layout the host writes", () => {
  // Count 3 (D), bound 3 (D); 0 in one bit, 1 and 2 as 3 and 4 in two, high bit first: 0 10 11 is 26 (a).
  expect(packBounded([0, 1, 2], 3)).toBe("DDa");
  expect(unpackBounded("DDa", "x", 3)).toEqual([0, 1, 2]);
  const spread = Array.from({ length: 600 }, (_, i) => (i * 37) % 150);
  // 150 indexes: 7 bits below 106, 8 above, where the unbounded packing spends up to 9.
  expect(packBounded(spread, 150).length).toBeLessThan(packNumbers(spread).length);
  expect(packBounded(spread, 150).length).toBeLessThanOrEqual(4 + (600 * 8) / 6);
});

it.each<[string, unknown, number, number?]>([
  ["a list", [0, 1], 3],
  ["no bound", "D", 3],
  ["numbers cut short", "DD", 3],
  ["a digit outside base64", "DDa=", 3],
  ["bits left over", "DDaA", 3],
  ["set bits past the last number", "DDq", 3],
  ["numbers below no bound", "DA", 3],
  ["a bound past the most asked for", "DDa", 2],
  ["more numbers than asked for", "DDa", 3, 2],
  ["a million and more numbers below one", "ggggBB", 1],
])("refuses a bounded column of %s", (_, packed, most, count) => {
  expect(() => unpackBounded(packed, "关系数据的关系列不完整", most, count)).toThrow("关系数据的关系列不完整");
});

it.each<[string, unknown, number?]>([
  ["a list", [1, 2]],
  ["a digit outside base64", "DA=A"],
  ["no width", "D"],
  ["a number cut short", "DAt"],
  ["bits left over", "DAtAA"],
  ["set bits past the last number", "DAtC"],
  ["a count past any book", "____B"],
  ["a number past the whole numbers", "BA" + "_".repeat(4) + "-" + "_".repeat(10)],
  ["more numbers than asked for", "DAtA", 2],
  ["more numbers than its bits hold", "gBAA"],
  ["a text longer than any column", "A".repeat(8 + Math.ceil((MAX_ROWS * 80) / 6) + 1)],
])("refuses a packed column of %s", (_, packed, count) => {
  expect(() => unpackNumbers(packed, "关系数据的关系列不完整", count)).toThrow("关系数据的关系列不完整");
});
