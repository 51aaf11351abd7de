import { describe, expect, it } from "vitest";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import {
  arcEdit,
  arcMenuEntries,
  chaptersOfArcs,
  clickArc,
  deletedNotice,
  followingIds,
  followingInSameArc,
  mergeNote,
  rangeOfArcs,
  readAssignmentUndo,
  readMergeUndo,
  shownArcHeads,
  toggleArc,
  assignedNotice,
  type ArcSelection,
} from "./arcs";
import { arcLabel, groupByArc, unusedArcs, type ArcMap } from "./catalogue";
import { novelLayout } from "./catalogueLayout";

const ch = (id: number, arcId: number | null = null, volumeId: number | null = 1): CatalogueChapter => ({
  id,
  volumeId,
  title: `第${id}章`,
  wordCount: 0,
  changeStatus: "clean",
  arcId,
});

// A (top) with sub-arcs B and C; D a second top arc with sub-arc E; F unused.
const arcs: ArcMap = {
  1: { id: 1, parentId: null, title: "少年篇", color: 0 },
  2: { id: 2, parentId: 1, title: "入门", color: 0 },
  3: { id: 3, parentId: 1, title: "出山", color: 0 },
  4: { id: 4, parentId: null, title: "远行篇", color: 1 },
  5: { id: 5, parentId: 4, title: "渡江", color: 1 },
  6: { id: 6, parentId: null, title: "未用", color: 2 },
};

describe("grouping and labels", () => {
  it("starts a new group whenever the top arc changes, with runs inside", () => {
    // Chapters 1–3 in sub-arc B, 4 in A itself, 5 without arc, 6 in B again.
    const chapters = [ch(1, 2), ch(2, 2), ch(3, 2), ch(4, 1), ch(5), ch(6, 2)];
    const shape = groupByArc(chapters, arcs).map((g) => [g.top?.id ?? null, g.runs.map((r) => [r.arc?.id ?? null, r.chapters.map((c) => c.id)])]);
    expect(shape).toEqual([
      [
        1,
        [
          [2, [1, 2, 3]],
          [1, [4]],
        ],
      ],
      [null, [[null, [5]]]],
      [1, [[2, [6]]]],
    ]);
    expect(unusedArcs([{ id: 1, title: "卷", chapters }], arcs).map((a) => a.id)).toEqual([3, 4, 5, 6]);
  });

  it.each([
    [1, "少年篇"],
    [2, "少年篇 · 入门"],
    [null, ""],
    [99, ""],
  ])("labels arc %s as %j", (id, expected) => {
    expect(arcLabel(arcs, id)).toBe(expected);
  });
});

describe("selecting arc heads", () => {
  const heads = [1, 2, 3, 4, 5, 6];
  it("Ctrl adds and removes within one level; a sub-arc after top arcs stands alone", () => {
    let s: ArcSelection = clickArc(1);
    s = toggleArc(s, arcs, 4);
    expect(s.ids).toEqual([1, 4]);
    s = toggleArc(s, arcs, 1);
    expect(s.ids).toEqual([4]);
    s = toggleArc(toggleArc(s, arcs, 6), arcs, 2);
    expect(s).toEqual({ ids: [2], anchor: 2 });
    // Sub-arcs of different top arcs are of one level.
    expect(toggleArc(s, arcs, 5).ids).toEqual([2, 5]);
  });

  it.each([
    ["top arcs between the anchor and the click, skipping sub-arc heads", clickArc(1), 6, [1, 4, 6]],
    ["backwards, in the order of the heads walked", clickArc(6), 1, [6, 4, 1]],
    ["sub-arcs only, across top arcs", clickArc(2), 5, [2, 3, 5]],
    ["an anchor of the other level selects the head alone", clickArc(1), 3, [3]],
    ["no anchor selects the head alone", { ids: [], anchor: null }, 4, [4]],
  ])("Shift: %s", (_, from, id, expected) => {
    expect(rangeOfArcs(from as ArcSelection, arcs, heads, id).ids).toEqual(expected);
  });

  it("walks only the heads the catalogue shows: folded volumes and groups hide theirs", () => {
    const volumes: CatalogueVolume[] = [
      { id: 1, title: "上卷", chapters: [ch(1, 2), ch(2, 3), ch(3, 1)] },
      { id: 2, title: "下卷", chapters: [ch(4, 5, 2), ch(5, 1, 2)] },
    ];
    const unused = unusedArcs(volumes, arcs);
    const heads = (folded: string[]) => shownArcHeads(novelLayout(volumes, arcs, new Set(folded)), unused);
    expect(heads([])).toEqual([1, 2, 3, 4, 5, 6]);
    expect(heads(["a:1"])).toEqual([1, 4, 5, 6]);
    expect(heads(["v:2"])).toEqual([1, 2, 3, 6]);
  });
});

describe("the arc menu", () => {
  const base = { count: 1, analysisChapters: 3, aiEnabled: true, aiRunning: false, canAnalyze: true };
  const shown = (ctx: Partial<typeof base>) => arcMenuEntries({ ...base, ...ctx }).map((e) => `${e.label}${e.disabled ? "（不可用）" : ""}`);
  it.each([
    ["one arc", {}, ["重新分析该篇章", "合并篇章…（不可用）", "编辑篇章", "删除篇章"]],
    ["two arcs", { count: 2 }, ["重新分析该篇章", "合并篇章…", "编辑篇章（不可用）", "删除篇章"]],
    ["while AI works", { aiRunning: true }, ["重新分析该篇章（不可用）", "合并篇章…（不可用）", "编辑篇章", "删除篇章"]],
    ["arcs without chapters", { analysisChapters: 0 }, ["重新分析该篇章（不可用）", "合并篇章…（不可用）", "编辑篇章", "删除篇章"]],
    ["AI switched off", { aiEnabled: false }, ["合并篇章…（不可用）", "编辑篇章", "删除篇章"]],
  ])("%s", (_, ctx, expected) => {
    expect(shown(ctx)).toEqual(expected);
  });

  it("takes the chapters of the chosen arcs and of their sub-arcs, in reading order", () => {
    const volumes: CatalogueVolume[] = [{ id: 1, title: "卷", chapters: [ch(1, 2), ch(2, 4), ch(3), ch(4, 1), ch(5, 5), ch(6, 3)] }];
    expect(chaptersOfArcs(volumes, arcs, [1])).toEqual([1, 4, 6]);
    expect(chaptersOfArcs(volumes, arcs, [3, 5])).toEqual([5, 6]);
  });

  it("tells what a merge moves by the level of the arcs", () => {
    expect(mergeNote(arcs, [1, 4])).toBe("其余所选篇章的章节和分篇将移入这里。正文和章节顺序会保留。");
    expect(mergeNote(arcs, [2, 5])).toBe("其余所选篇章的章节将移入这里。正文和章节顺序会保留。");
  });
});

describe("the picker", () => {
  // The open chapter and the next two in A, the one after them in B.
  const chapters = [ch(1), ch(2, 1), ch(3, 1), ch(4, 1), ch(5, 4), ch(6, 1)];
  it.each([
    ["two followers up to another arc", 2, 2, [3, 4]],
    ["the last of a run", 4, 0, []],
    ["a chapter without arc offers no box", 1, 0, []],
    ["the last chapter", 6, 0, []],
    ["an unknown chapter", 99, 0, []],
  ])("%s", (_, id, n, ids) => {
    expect(followingInSameArc(chapters, id)).toBe(n);
    expect(followingIds(chapters, id)).toEqual(ids);
  });

  it("sends only the fields that changed, the title trimmed, and nothing when nothing did", () => {
    const arc = arcs[1];
    expect(arcEdit(arc, "少年篇", 0)).toBeNull();
    expect(arcEdit(arc, "　少年篇 ", 0)).toBeNull();
    expect(arcEdit(arc, " 青年篇 ", 0)).toEqual({ title: "青年篇", color: null });
    expect(arcEdit(arc, "少年篇", 7)).toEqual({ title: null, color: 7 });
  });

  it("words its notices", () => {
    expect(assignedNotice(3, arcs, 2)).toBe("已把 3 章设为「少年篇 · 入门」");
    expect(assignedNotice(2, arcs, null)).toBe("已去掉 2 章的篇章");
    expect(deletedNotice(["少年篇"])).toBe("已删除篇章「少年篇」，正文已保留");
    expect(deletedNotice(["少年篇", "远行篇"])).toBe("已删除2 个篇章，正文已保留");
  });
});

describe("undo records the page holds", () => {
  const sent = [
    { chapterId: 7, arcId: 1 },
    { chapterId: 8, arcId: 1 },
  ];
  const good = [
    { chapterId: 7, arcId: null, author: false },
    { chapterId: 8, arcId: 2, author: true },
  ];
  it("keeps an assignment's answer that matches what was sent", () => {
    expect(readAssignmentUndo(good, sent)).toEqual(good);
    expect(readAssignmentUndo([], [])).toEqual([]);
  });

  it.each([
    ["not an array", { 0: good[0] }],
    ["one record short", [good[0]]],
    ["chapters in another order", [good[1], good[0]]],
    ["a missing author", [good[0], { chapterId: 8, arcId: 2 }]],
    ["an author that is not a boolean", [good[0], { ...good[1], author: 1 }]],
    ["a fractional arc id", [good[0], { ...good[1], arcId: 2.5 }]],
    ["an unknown key", [good[0], { ...good[1], extra: 1 }]],
    ["an id as text", [good[0], { ...good[1], chapterId: "8" }]],
  ])("refuses an assignment answer with %s", (_, answer) => {
    expect(readAssignmentUndo(answer, sent)).toBeNull();
  });

  const merge = {
    targetId: 1,
    sources: [
      { id: 4, chapters: [{ chapterId: 9, arcId: 4, author: false }], children: [5] },
      { id: 6, chapters: [], children: [] },
    ],
  };
  it("keeps a merge answer that names the arcs sent, in order", () => {
    expect(readMergeUndo(merge, 1, [4, 6])).toEqual(merge);
  });

  it.each([
    ["another kept arc", merge, 4, [4, 6]],
    ["folded arcs in another order", merge, 1, [6, 4]],
    ["a folded arc missing", { ...merge, sources: [merge.sources[0]] }, 1, [4, 6]],
    ["an unknown key", { ...merge, extra: true }, 1, [4, 6]],
    ["children that are not ids", { ...merge, sources: [{ ...merge.sources[0], children: ["5"] }, merge.sources[1]] }, 1, [4, 6]],
    ["a chapter record without author", { ...merge, sources: [{ ...merge.sources[0], chapters: [{ chapterId: 9, arcId: 4 }] }, merge.sources[1]] }, 1, [4, 6]],
    ["no chapters", { ...merge, sources: [{ id: 4, children: [] }, merge.sources[1]] }, 1, [4, 6]],
    ["null", null, 1, [4, 6]],
  ])("refuses a merge answer with %s", (_, answer, target, sources) => {
    expect(readMergeUndo(answer, target as number, sources as number[])).toBeNull();
  });
});
