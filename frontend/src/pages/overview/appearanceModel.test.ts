import { describe, expect, it } from "vitest";
import type { ArcNode } from "../../bridge/wireChapters";
import type { OverviewColumn, OverviewRow, OverviewTable } from "../../bridge/wireHome";
import {
  arcBandRows,
  arcColor,
  arcSegments,
  columnLabel,
  columnPeople,
  exactColumns,
  firstLastAppearance,
  heatLevel,
  hundredBlock,
  hundredMode,
  mostFrequentArc,
  pickRows,
  rowCountsFor,
  titleWithoutNumber,
  topArc,
  wantedRange,
  type RowQuery,
} from "./appearanceModel";

const col = (from: number, to: number, arcIds: (number | null)[] = []): OverviewColumn => ({
  from,
  to,
  chapterIds: Array.from({ length: to - from + 1 }, (_, i) => 100 + from + i),
  arcIds: arcIds.length ? arcIds : Array.from({ length: to - from + 1 }, () => null),
  firstTitle: `第${from}章`,
  lastTitle: `第${to}章`,
});

const row = (entityId: number, name: string, extra: Partial<OverviewRow> = {}): OverviewRow => ({
  entityId,
  name,
  hidden: false,
  total: 0,
  chapters: 0,
  cells: [],
  ...extra,
});

const table = (rows: OverviewRow[], columns: OverviewColumn[] = [col(1, 3), col(4, 6)], extra: Partial<OverviewTable> = {}): OverviewTable => ({
  chapterCount: columns.at(-1)?.to ?? 0,
  columns,
  rows,
  unseen: 0,
  arcs: [],
  ...extra,
});

const arc = (id: number, parentId: number | null, color = 0): ArcNode => ({
  id,
  parentId,
  title: `篇${id}`,
  color,
  source: "manual",
  chapters: 1,
  firstIndex: 0,
});

describe("appearance rules", () => {
  it.each([
    [0, 3, 0],
    [5, 3, 1],
    [6, 3, 2],
    [17, 3, 2],
    [18, 3, 3],
    [1, 1, 1],
    [2, 1, 2],
    [6, 1, 3],
    [-1, 1, 0],
  ])("heat of %i mentions over %i chapters is %i", (count, span, level) => {
    expect(heatLevel(count, span)).toBe(level);
  });

  it("labels single and range columns", () => {
    expect(columnLabel(col(7, 7))).toBe("7");
    expect(columnLabel(col(1, 40))).toBe("1–40");
  });

  it("counts a row per column from its appearances or from the table's cells", () => {
    const t = table([]);
    const detailed = row(1, "甲", {
      appearances: [
        [1, 2],
        [3, 4],
        [5, 1],
      ],
      cells: [6, 1],
    });
    expect(rowCountsFor(detailed, [col(1, 1), col(2, 3), col(4, 6), col(7, 9)], t)).toEqual([2, 4, 1, 0]);
    const plain = row(2, "乙", { cells: [6, 1] });
    expect(rowCountsFor(plain, [col(4, 6), col(1, 3), col(1, 1)], t)).toEqual([1, 6, 0]);
    expect(firstLastAppearance(plain, t)).toEqual({ first: 1, last: 6 });
    expect(firstLastAppearance(detailed, t)).toEqual({ first: 1, last: 5 });
    expect(firstLastAppearance(row(3, "丙", { appearances: [] }), t)).toEqual({ first: undefined, last: undefined });
  });

  it("lists a column's people by count, ties in table order, hidden ones included", () => {
    const t = table([
      row(1, "甲", { appearances: [[2, 1]] }),
      row(2, "乙", { appearances: [[1, 3]], hidden: true }),
      row(3, "丙", { appearances: [[3, 1]] }),
      row(4, "丁", { appearances: [[5, 9]] }),
    ]);
    expect(columnPeople(t, col(1, 3)).map((p) => [p.row.name, p.count])).toEqual([
      ["乙", 3],
      ["甲", 1],
      ["丙", 1],
    ]);
  });

  it("makes one exact column per chapter title, keeping ids and arcs", () => {
    const t = table([], [col(1, 2, [5, null]), col(3, 3, [6])], { chapterTitles: ["一", "二", "三"] });
    expect(exactColumns(t).map((c) => [c.from, c.chapterIds, c.arcIds, c.firstTitle])).toEqual([
      [1, [101], [5], "一"],
      [2, [102], [null], "二"],
      [3, [103], [6], "三"],
    ]);
    expect(exactColumns(table([], [col(1, 2), col(3, 3)])).map((c) => c.from)).toEqual([3]);
  });

  it("counts a block's table from its appearances inside the block and from the cells outside it", () => {
    const range = { from: 4, to: 5, chapterIds: [104, 105], arcIds: [null, 7] };
    const t = table([], [col(1, 3), col(4, 6)], { chapterTitles: ["四", "五"], range });
    const person = row(1, "甲", { appearances: [[5, 2]], cells: [3, 2], first: 2, last: 5 });
    expect(rowCountsFor(person, [col(4, 4), col(5, 5)], t)).toEqual([0, 2]);
    expect(rowCountsFor(person, t.columns, t)).toEqual([3, 2]);
    expect(firstLastAppearance(person, t)).toEqual({ first: 2, last: 5 });
    expect(firstLastAppearance(row(2, "乙", { appearances: [] }), t)).toEqual({ first: undefined, last: undefined });
    expect(exactColumns(t).map((c) => [c.from, c.chapterIds, c.arcIds, c.firstTitle])).toEqual([
      [4, [104], [null], "四"],
      [5, [105], [7], "五"],
    ]);
  });

  it.each<[string, { whole: boolean; block?: number }, number | null, { from: number; to: number } | null]>([
    ["the first block before the length is known", { whole: false, block: 0 }, null, { from: 1, to: 100 }],
    ["all of a draft of 100", { whole: false, block: 0 }, 100, { from: 1, to: 100 }],
    ["all of a draft of 120", { whole: false, block: 0 }, 120, { from: 1, to: 120 }],
    ["a block of a long draft", { whole: false, block: 2 }, 10_000, { from: 201, to: 300 }],
    ["the short last block", { whole: false, block: 99 }, 9_950, { from: 9_901, to: 9_950 }],
    ["the last block of a draft that shrank", { whole: false, block: 99 }, 250, { from: 201, to: 250 }],
    ["the whole draft", { whole: true }, 10_000, null],
  ])("reads %s", (_what, position, count, range) => {
    expect(wantedRange(position, count)).toEqual(range);
  });

  it("uses hundred blocks only past 120 chapters of a detailed table", () => {
    const titles = (n: number) => Array.from({ length: n }, (_, i) => `章${i}`);
    expect(hundredMode(table([], [col(1, 120)], { chapterCount: 120, chapterTitles: titles(120) }))).toBe(false);
    expect(hundredMode(table([], [col(1, 121)], { chapterCount: 121, chapterTitles: titles(121) }))).toBe(true);
    expect(hundredMode(table([], [col(1, 121)], { chapterCount: 121 }))).toBe(false);
    expect([1, 100, 101, 200, 201].map(hundredBlock)).toEqual([0, 0, 1, 1, 2]);
  });

  it("bands arcs by the most frequent arc of each column and joins neighbours", () => {
    // On a tie the arc that reached the count first wins.
    expect(mostFrequentArc([null, 2, 3, 3, 2])).toBe(3);
    expect(mostFrequentArc([2, 3])).toBe(2);
    expect(mostFrequentArc([2, 3, 3])).toBe(3);
    expect(mostFrequentArc([null, null])).toBeNull();
    expect(arcSegments([1, 1, null, 1, 2, 2])).toEqual([
      { arcId: 1, first: 0, span: 2 },
      { arcId: 1, first: 3, span: 1 },
      { arcId: 2, first: 4, span: 2 },
    ]);
    const arcs = [arc(1, null), arc(2, 1), arc(3, 99)];
    const index = new Map(arcs.map((a) => [a.id, a]));
    expect([topArc(null, index), topArc(1, index), topArc(2, index), topArc(3, index)]).toEqual([null, 1, 1, 3]);
    // Arc 2 covers one of three chapters of the first column and still colours it whole.
    const bands = arcBandRows([col(1, 3, [2, null, null]), col(4, 6, [1, 1, null]), col(7, 7, [null])], arcs);
    expect(bands.top).toEqual([{ arcId: 1, first: 0, span: 2 }]);
    expect(bands.sub).toEqual([{ arcId: 2, first: 0, span: 1 }]);
    expect([0, 9, 10, -1, -11].map(arcColor)).toEqual([0, 9, 0, 9, 9]);
  });

  it.each([
    ["第12章 归来", "章", "归来"],
    ["第十二章·归来", "章", "归来"],
    ["第１２章：归来", "章", "归来"],
    ["第3集 - 夜", "集", "夜"],
    ["第3章", "章", ""],
    ["第3集 夜", "章", "第3集 夜"],
    ["归来", "章", "归来"],
  ])("title %s without its %s number is %s", (title, unit, rest) => {
    expect(titleWithoutNumber(title, unit)).toBe(rest);
  });
});

describe("row list", () => {
  const rows = [
    row(1, "林远", {
      total: 9,
      chapters: 3,
      appearances: [
        [2, 3],
        [4, 3],
        [6, 3],
      ],
      storyRole: "男主",
    }),
    row(2, "苏晚", {
      total: 12,
      chapters: 2,
      appearances: [
        [1, 6],
        [5, 6],
      ],
      storyRole: " 配角 ",
    }),
    row(3, "老周", { total: 0, chapters: 0, appearances: [] }),
    row(4, "陈三", {
      total: 4,
      chapters: 3,
      appearances: [
        [1, 1],
        [3, 2],
        [6, 1],
      ],
      hidden: true,
    }),
    row(5, "阿福", { total: 1, chapters: 1, appearances: [[3, 1]], storyRole: "主角" }),
  ];
  const t = table(rows);
  const base: RowQuery = { hiddenMode: false, filter: "all", search: "", sort: "chapters", aliases: (id) => (id === 3 ? ["周伯"] : []) };
  const names = (q: Partial<RowQuery>) => pickRows(t, { ...base, ...q }).map((r) => r.name);

  it.each<[string, Partial<RowQuery>, string[]]>([
    ["chapters then total", {}, ["林远", "苏晚", "阿福"]],
    ["total", { sort: "total" }, ["苏晚", "林远", "阿福"]],
    ["first appearance", { sort: "first" }, ["苏晚", "林远", "阿福"]],
    ["last appearance", { sort: "last" }, ["林远", "苏晚", "阿福"]],
    ["core only", { filter: "core" }, ["林远", "阿福"]],
    ["unseen only", { filter: "unseen" }, ["老周"]],
    ["hidden mode", { hiddenMode: true }, ["陈三"]],
    ["search finds hidden and unseen people", { search: "三" }, ["陈三"]],
    ["search by alias, NFKC and case", { search: " 周伯 " }, ["老周"]],
    ["unseen filter with search keeps only unseen", { filter: "unseen", search: "林" }, []],
    ["search with sort puts people without appearances last", { search: "", sort: "first", filter: "all" }, ["苏晚", "林远", "阿福"]],
  ])("%s", (_, query, expected) => {
    expect(names(query)).toEqual(expected);
  });

  it("sorts people without an appearance last when searching", () => {
    const wide = table([row(9, "周甲", { total: 0, appearances: [] }), row(8, "周乙", { total: 2, chapters: 1, appearances: [[4, 2]] })]);
    expect(pickRows(wide, { ...base, search: "周", sort: "first" }).map((r) => r.name)).toEqual(["周乙", "周甲"]);
    expect(pickRows(wide, { ...base, search: "周", sort: "last" }).map((r) => r.name)).toEqual(["周乙", "周甲"]);
  });
});
