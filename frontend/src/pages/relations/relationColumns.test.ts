import { expect, it } from "vitest";
import { chapter, columnsRead, evidenceRead, mapRead } from "./relationFixture";
import { installFakeIpc } from "../../test/fakeIpc";
import { readRelationColumns, readRelationMap, readRelationRows, unpackChapters, unpackMapChapters, unpackPairs } from "../../bridge/relationColumns";
import type { RelationsRead } from "../../bridge/wireRelations";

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

it("the map's read sends identity changes in columns and unpacks them to the same changes", async () => {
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
  const changes = [identity(4, 9, "师父", { affinity: "close" }), identity(6, 5, "同门", { source: "author" })];
  const whole: RelationsRead = {
    ...read,
    pairs: [
      { ...read.pairs[0], changes },
      { ...read.pairs[1], changes: [identity(2, 9, "师父", { direction: "mutual" })] },
    ],
  };
  const answer = mapRead(whole);
  expect(answer.changeColumns).toEqual({
    counts: [2, 1],
    ids: [4, 2, -4],
    chapterIds: [9, -4, 4],
    words: ["师父", "aToB", "ai", "close", "同门", "author", "mutual"],
    labels: [0, 4, 0],
    directions: [1, 1, 6],
    sources: [2, 5, 2],
    affinities: [3, -1, -1],
    confirmed: [0, 0, 0],
  });
  expect(answer.pairs.every((p) => !("changes" in p))).toBe(true);
  installFakeIpc({ relations_read_map: () => answer });
  const map = await readRelationMap("/books/a.dirad", { wholeBook: true });
  expect(map.pairs.map((p) => p.changes)).toEqual(whole.pairs.map((p) => p.changes.map((c) => ({ ...c, confirmed: false }))));
});

it.each([
  ["a count for each pair", { counts: [1, 0] }],
  ["a word index in the words", { labels: [7] }],
  ["an id for each change", { ids: [] }],
  ["a confirmation for each change", { confirmed: [1, 1] }],
])("refuses change columns without %s", async (_, broken) => {
  const whole: RelationsRead = {
    ...read,
    pairs: [{ ...read.pairs[0], changes: [{ id: 1, chapterId: 5, label: "师父", kind: "identity", direction: "aToB", source: "ai", evidence: [] }] }],
  };
  const answer = mapRead(whole);
  installFakeIpc({ relations_read_map: () => ({ ...answer, changeColumns: { ...answer.changeColumns, ...broken } }) });
  await expect(readRelationMap("/books/a.dirad", { wholeBook: true })).rejects.toThrow("关系数据的身份变化列不完整");
});
