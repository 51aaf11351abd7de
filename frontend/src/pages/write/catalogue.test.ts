import { describe, expect, it } from "vitest";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import {
  chapterMenuEntries,
  dropOrder,
  flatChapters,
  foldStorageKey,
  formatWords,
  groupByArc,
  menuTargets,
  moveEntries,
  moveSequence,
  rangeSelection,
  readFolded,
  revealKeys,
  sceneLabel,
  selectAll,
  selectedIds,
  toggleSelection,
  unusedArcs,
  volumeMenuEntries,
  writeFolded,
  type ArcMap,
  type MenuContext,
  type Selection,
} from "./catalogue";

const ch = (id: number, volumeId: number | null, extra: Partial<CatalogueChapter> = {}): CatalogueChapter => ({
  id,
  volumeId,
  title: `第${id}章`,
  wordCount: 0,
  changeStatus: "clean",
  arcId: null,
  ...extra,
});

// Two real volumes, an empty third, then the unassigned group.
const volumes: CatalogueVolume[] = [
  { id: 10, title: "第一卷", chapters: [ch(3, 10), ch(1, 10)] },
  { id: 20, title: "第二卷", chapters: [ch(2, 20), ch(5, 20), ch(4, 20)] },
  { id: 30, title: "第三卷", chapters: [] },
  { id: null, title: "未分卷", chapters: [ch(6, null)] },
];
const order = flatChapters(volumes).map((c) => c.id);

describe("catalogue order", () => {
  it("lists chapters volume by volume as the catalogue gives them, the unassigned group last", () => {
    expect(order).toEqual([3, 1, 2, 5, 4, 6]);
  });
});

describe("selection", () => {
  const none: Selection = { ids: [], anchor: null };
  it.each([
    ["no explicit selection means the active chapter", none, 2, [2]],
    ["no explicit selection and nothing open", none, null, []],
    ["an explicit selection wins", { ids: [1, 5], anchor: 5 }, 2, [1, 5]],
  ])("%s", (_, selection, active, expected) => {
    expect(selectedIds(selection as Selection, active as number | null)).toEqual(expected);
  });

  it.each([
    ["ctrl-click adds to the active chapter", none, 3, 5, [3, 5], 5],
    ["ctrl-click removes a selected chapter", { ids: [3, 2, 5], anchor: 3 }, 3, 2, [3, 5], 2],
    ["ctrl-click keeps catalogue order", { ids: [5], anchor: 5 }, null, 1, [1, 5], 1],
  ])("%s", (_, selection, active, id, ids, anchor) => {
    expect(toggleSelection(selection as Selection, order, active as number | null, id)).toEqual({ ids, anchor });
  });

  it.each([
    ["from the anchor forward", { ids: [1], anchor: 1 }, 3, 4, [1, 2, 5, 4]],
    ["from the anchor backward", { ids: [5], anchor: 5 }, 3, 1, [1, 2, 5]],
    ["without an anchor from the active chapter", none, 2, 6, [2, 5, 4, 6]],
    ["without anchor or active chapter only the clicked one", none, null, 4, [4]],
  ])("shift-click selects %s", (_, selection, active, id, ids) => {
    expect(rangeSelection(selection as Selection, order, active as number | null, id).ids).toEqual(ids);
  });

  it("select all anchors on the active chapter, else the first", () => {
    expect(selectAll(order, 5)).toEqual({ ids: order, anchor: 5 });
    expect(selectAll(order, null)).toEqual({ ids: order, anchor: 3 });
  });

  it.each([
    ["a chapter inside a selection of two acts on all of them", { ids: [5, 2], anchor: 5 }, 2, [2, 5], true],
    ["a chapter outside the selection acts alone and becomes the selection", { ids: [5, 2], anchor: 5 }, 4, [4], false],
    ["the active chapter alone is no group", none, 3, [3], false],
  ])("menu: %s", (_, selection, clicked, ids, keeps) => {
    const result = menuTargets(selection as Selection, order, 3, clicked);
    expect(result.ids).toEqual(ids);
    expect(result.selection === selection).toBe(keeps);
    if (!keeps) expect(result.selection).toEqual({ ids: [clicked], anchor: clicked });
  });
});

describe("drag reordering", () => {
  const chapters = [2, 5, 4];
  it.each([
    ["after the next chapter", 2, 5, true, [5, 2, 4]],
    ["before the last chapter", 2, 4, false, [5, 2, 4]],
    ["after the last chapter", 2, 4, true, [5, 4, 2]],
    ["before the first chapter", 4, 2, false, [4, 2, 5]],
    ["before its next neighbour: its own place", 2, 5, false, null],
    ["after its previous neighbour: its own place", 5, 2, true, null],
    ["on itself", 5, 5, true, null],
    ["on a chapter of another volume", 5, 1, false, null],
  ])("dropping %s", (_, dragged, target, after, expected) => {
    expect(dropOrder(chapters, dragged, target, after)).toEqual(expected);
  });
});

describe("moving between volumes", () => {
  it.each([
    ["first volume: only the next one", [1], [{ label: "移到「第二卷」开头", volumeId: 20, toStart: true }]],
    [
      "middle volume: both neighbours",
      [2, 4],
      [
        { label: "移到「第一卷」末尾", volumeId: 10, toStart: false },
        { label: "移到「第三卷」开头", volumeId: 30, toStart: true },
      ],
    ],
    ["chapters of two volumes", [1, 2], []],
    ["the unassigned group", [6], []],
  ])("%s", (_, ids, expected) => {
    expect(moveEntries(volumes, ids)).toEqual(expected);
  });

  it("the last real volume names only the previous one, never the unassigned group", () => {
    const withLast: CatalogueVolume[] = [volumes[0], { id: 30, title: "第三卷", chapters: [ch(9, 30)] }, volumes[3]];
    expect(moveEntries(withLast, [9])).toEqual([{ label: "移到「第一卷」末尾", volumeId: 10, toStart: false }]);
  });

  it("sends start-bound chapters in reverse so they keep their order", () => {
    expect(moveSequence([2, 5, 4], false)).toEqual([2, 5, 4]);
    expect(moveSequence([2, 5, 4], true)).toEqual([4, 5, 2]);
  });
});

describe("arcs", () => {
  const arcs: ArcMap = {
    1: { id: 1, parentId: null, title: "少年篇", color: 3 },
    2: { id: 2, parentId: 1, title: "入门", color: 13 },
    3: { id: 3, parentId: null, title: "远行篇", color: 4 },
    4: { id: 4, parentId: null, title: "未用", color: 5 },
  };
  const chapters = [ch(1, 1, { arcId: 1 }), ch(2, 1, { arcId: 2 }), ch(3, 1, { arcId: 2 }), ch(4, 1), ch(5, 1, { arcId: 3 }), ch(6, 1, { arcId: 1 })];

  it("groups consecutive chapters by their top arc and runs by their own arc", () => {
    const groups = groupByArc(chapters, arcs).map((g) => [g.top?.id ?? null, g.runs.map((r) => [r.arc?.id ?? null, r.chapters.map((c) => c.id)])]);
    expect(groups).toEqual([
      [
        1,
        [
          [1, [1]],
          [2, [2, 3]],
        ],
      ],
      [null, [[null, [4]]]],
      [3, [[3, [5]]]],
      [1, [[1, [6]]]],
    ]);
  });

  it("lists unused arcs and unfolds the volume and top arc of revealed chapters", () => {
    const shelf: CatalogueVolume[] = [{ id: 7, title: "卷", chapters }];
    expect(unusedArcs(shelf, arcs).map((a) => a.id)).toEqual([4]);
    expect(revealKeys(shelf, arcs, [3, 4]).sort()).toEqual(["a:1", "v:7"]);
  });

  it.each([
    ["no chapters", [] as CatalogueChapter[], []],
    ["chapters without arcs", [ch(1, 1), ch(2, 1)], [[null, [[null, [1, 2]]]]]],
    ["chapters naming arcs the book no longer has", [ch(1, 1, { arcId: 9 }), ch(2, 1)], [[null, [[null, [1, 2]]]]]],
  ])("groups a book without arcs as one run: %s", (_label, list, expected) => {
    const groups = groupByArc(list, {});
    expect(groups.map((g) => [g.top, g.runs.map((r) => [r.arc, r.chapters.map((c) => c.id)])])).toEqual(expected);
    // The run is a list of its own: the volume's chapters stay as they are.
    if (groups.length > 0) expect(groups[0].runs[0].chapters).not.toBe(list);
  });

  it("finds no unused arc in a book without arcs without walking its chapters", () => {
    const untouchable = { id: 7, title: "卷" } as CatalogueVolume;
    Object.defineProperty(untouchable, "chapters", {
      get() {
        throw new Error("walked the chapters");
      },
    });
    expect(unusedArcs([untouchable], {})).toEqual([]);
  });
});

describe("folded groups in local storage", () => {
  const key = foldStorageKey("/书/长河.dirad");
  it("round-trips the set under the book's key", () => {
    expect(key).toBe("quillstead:chapter-folded:/书/长河.dirad");
    writeFolded(key, new Set(["v:10", "a:3", "v:none"]));
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual(["v:10", "a:3", "v:none"]);
    expect([...readFolded(key)]).toEqual(["v:10", "a:3", "v:none"]);
  });

  it.each([["not json {"], ['{"v:1":true}'], ["42"]])("reads %s as nothing folded", (stored) => {
    localStorage.setItem(key, stored);
    expect(readFolded(key).size).toBe(0);
  });

  it("keeps nothing without a key", () => {
    writeFolded(undefined, new Set(["v:1"]));
    expect(localStorage.length).toBe(0);
    expect(readFolded(undefined).size).toBe(0);
  });
});

describe("menus", () => {
  const base: MenuContext = {
    volumes,
    ids: [1],
    screenplay: false,
    aiEnabled: false,
    aiRunning: false,
    foreshadowOn: true,
    scriptModuleOn: true,
    has: { history: false, pickArc: false, clearArc: false, analyze: false, foreshadow: false, adaptations: false, renameEpisode: false },
  };
  const all = { history: true, pickArc: true, clearArc: true, analyze: true, foreshadow: true, adaptations: true, renameEpisode: true };
  const labels = (ctx: Partial<MenuContext>) => chapterMenuEntries({ ...base, ...ctx }).map((e) => e.label);
  const withArcAndScript: CatalogueVolume[] = [{ id: 10, title: "第一卷", chapters: [ch(1, 10, { arcId: 4, hasAdaptations: true }), ch(3, 10)] }, volumes[1]];

  it.each([
    ["one chapter, nothing plugged in", {}, ["在新标签打开", "移到「第二卷」开头", "删除这一章"]],
    [
      "one chapter with every handler and AI on",
      { volumes: withArcAndScript, has: all, aiEnabled: true, analyzeQuote: "约 ¥0.02" },
      ["在新标签打开", "历史版本", "设篇章…", "去掉篇章", "重新分析该篇章 约 ¥0.02", "伏笔扫描", "对应剧本…", "移到「第二卷」开头", "删除这一章"],
    ],
    [
      "modules off hide their entries",
      { volumes: withArcAndScript, has: all, foreshadowOn: false, scriptModuleOn: false },
      ["在新标签打开", "历史版本", "设篇章…", "去掉篇章", "移到「第二卷」开头", "删除这一章"],
    ],
    ["several chapters in two volumes", { ids: [1, 2], has: all, aiEnabled: true }, ["设篇章…", "重新分析这 2 章", "伏笔扫描", "删除这 2 章"]],
    [
      "a chapter without adaptations and without arc",
      { ids: [3], has: all },
      ["在新标签打开", "历史版本", "设篇章…", "伏笔扫描", "移到「第二卷」开头", "删除这一章"],
    ],
    ["one episode", { screenplay: true, has: all }, ["在新标签打开", "改集名…", "历史版本…", "删除这一集"]],
    ["several episodes", { screenplay: true, ids: [1, 3, 2], has: all }, ["删除这 3 集"]],
  ])("%s", (_, ctx, expected) => {
    expect(labels(ctx as Partial<MenuContext>)).toEqual(expected);
  });

  it("marks deletion dangerous and disables analysis while a run is going", () => {
    const entries = chapterMenuEntries({ ...base, has: all, aiEnabled: true, aiRunning: true });
    expect(entries.find((e) => e.action.kind === "analyze")?.disabled).toBe(true);
    expect(entries.at(-1)).toMatchObject({ label: "删除这一章", danger: true });
  });

  it.each([
    ["a volume with chapters", volumes[0], false, ["改卷名", "在这一卷新建一章", "新建一卷"]],
    ["an empty volume", volumes[2], false, ["改卷名", "在这一卷新建一章", "新建一卷", "删除这一卷"]],
    ["with numbering offered", volumes[2], true, ["改卷名", "在这一卷新建一章", "新建一卷", "智能排列章节", "删除这一卷"]],
  ])("volume menu of %s", (_, volume, numbering, expected) => {
    expect(volumeMenuEntries(volume, numbering).map((e) => e.label)).toEqual(expected);
  });
});

describe("labels", () => {
  it.each([
    [3, 1, "雨夜/外 码头", "3-1 雨夜/外 码头"],
    [1, 2, "  ", "1-2 场景"],
  ])("scene %i-%i", (ep, sc, title, expected) => {
    expect(sceneLabel(ep, sc, title)).toBe(expected);
  });

  it("groups word totals in thousands", () => {
    expect(formatWords(1234567)).toBe("1,234,567");
    expect(formatWords(0)).toBe("0");
  });
});
