import { describe, expect, it } from "vitest";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { childList, episodeLayout, listOf, novelLayout, ROW_HEIGHT, shownFrom, spotOf, windowSlots, type LayoutList, type Slot } from "./catalogueLayout";

const ch = (id: number, extra: Partial<CatalogueChapter> = {}): CatalogueChapter => ({
  id,
  volumeId: 1,
  title: `第${id}章`,
  wordCount: 0,
  changeStatus: "clean",
  arcId: null,
  ...extra,
});
const { volume: V, arc: A, subhead: S, chapter: C } = ROW_HEIGHT;
const none = { positions: [], keys: [] };

/** The slots as short marks: "gap:<px>" or the node's key. */
const marks = (slots: Slot[]) => slots.map((s) => ("gap" in s ? `gap:${s.gap}` : s.node.key));
/** Gaps and built nodes always add up to the list's height. */
const height = (slots: Slot[]) => slots.reduce((sum, s) => sum + ("gap" in s ? s.gap : s.node.size), 0);

describe("the catalogue layout", () => {
  const arcs = {
    5: { id: 5, parentId: null, title: "少年篇", color: 1 },
    6: { id: 6, parentId: 5, title: "入门", color: 2 },
  };
  const volumes: CatalogueVolume[] = [
    { id: 1, title: "上卷", chapters: [ch(1, { arcId: 5 }), ch(2, { arcId: 6 }), ch(3)] },
    { id: 2, title: "下卷", chapters: [ch(4), ch(5)] },
    { id: null, title: "未分卷", chapters: [ch(6, { volumeId: null })] },
  ];

  it("nests arcs and runs in their volume and sums the heights", () => {
    const list = novelLayout(volumes, arcs, new Set());
    const [first, second, third] = list.nodes;
    expect(first.children.map((n) => n.key)).toEqual(["arc-5-0", "c3"]);
    const arc = first.children[0];
    expect(arc.children.map((n) => n.key)).toEqual(["c1", "run-6-1"]);
    expect(arc.size).toBe(A + C + S + C);
    expect(first.size).toBe(V + arc.size + C);
    expect(list.tops).toEqual([0, first.size, first.size + second.size]);
    expect(list.size).toBe(3 * V + 6 * C + A + S);
    // Catalogue positions run through the nesting in book order.
    expect([first, second, third].map((n) => [n.first, n.end])).toEqual([
      [0, 3],
      [3, 5],
      [5, 6],
    ]);
    expect([arc.first, arc.end, arc.children[1].first]).toEqual([0, 2, 1]);
  });

  it("leaves folded volumes and arcs as heads that still hold their chapters", () => {
    const list = novelLayout(volumes, arcs, new Set(["v:2", "a:5"]));
    const [first, second] = list.nodes;
    expect(second.size).toBe(V);
    expect([second.first, second.end]).toEqual([3, 5]);
    expect(first.children[0].size).toBe(A);
    expect(first.children[0].item).toMatchObject({ kind: "arc", count: 2, folded: true });
    // An empty volume has nothing to fold.
    const empty = novelLayout([{ id: 3, title: "空卷", chapters: [] }], {}, new Set(["v:3"]));
    expect(empty.nodes[0].item).toMatchObject({ folded: false });
  });

  it.each([
    ["a chapter inside a sub-arc run", new Set<string>(), 1, { top: V + A + C + S, height: C }],
    ["a chapter after its volume's arc", new Set<string>(), 2, { top: V + A + 2 * C + S, height: C }],
    ["a chapter of a folded arc: the arc's head", new Set(["a:5"]), 1, { top: V, height: A }],
    ["a chapter of a folded volume: the volume's head", new Set(["v:2"]), 4, { top: V + A + 3 * C + S, height: V }],
    ["the unassigned chapter", new Set<string>(), 5, { top: 2 * V + A + 5 * C + S + V, height: C }],
    ["a position past the end", new Set<string>(), 6, null],
  ])("finds %s", (_name, folded, at, spot) => {
    expect(spotOf(novelLayout(volumes, arcs, folded), at)).toEqual(spot);
  });

  it.each([
    ["the next row", new Set<string>(), 0, 1, 0],
    ["past a folded arc", new Set(["a:5"]), 0, 1, 2],
    ["past a folded volume, going down", new Set(["v:2"]), 3, 1, 5],
    ["past a folded volume, going up", new Set(["v:2"]), 4, -1, 2],
    ["over a folded volume at the start", new Set(["v:1"]), 0, 1, 3],
    ["nothing above the first row", new Set(["v:1"]), 2, -1, null],
    ["nothing past the last row", new Set<string>(), 6, 1, null],
  ])("finds the shown row from a position: %s", (_name, folded, at, step, expected) => {
    expect(shownFrom(novelLayout(volumes, arcs, folded), at, step as 1 | -1)).toBe(expected);
  });

  it("gives an open episode the height of its scenes", () => {
    const scenes = [
      { id: "a", title: "日/内" },
      { id: "b", title: "夜/外" },
    ];
    const list = episodeLayout(
      [ch(1, { scriptScenes: scenes }), ch(2, { scriptScenes: scenes }), ch(3)],
      (e) => e.scriptScenes ?? [],
      (e) => e.id !== 2,
    );
    expect(list.nodes.map((n) => n.size)).toEqual([ROW_HEIGHT.episode + 2 * ROW_HEIGHT.scene + ROW_HEIGHT.scenesEnd, ROW_HEIGHT.episode, ROW_HEIGHT.episode]);
    expect(list.nodes.map((n) => (n.item.kind === "episode" ? n.item.open : null))).toEqual([true, false, false]);
  });
});

describe("the rows built for a band of the list", () => {
  const long: LayoutList = novelLayout([{ id: 1, title: "正文", chapters: Array.from({ length: 100 }, (_, i) => ch(i + 1)) }], {}, new Set());
  const rows = childList(long.nodes[0]);

  it("lays out a long book's rows without lists of their own", () => {
    const [first, ...rest] = rows.nodes;
    expect(first).toMatchObject({ key: "c1", head: C, size: C, first: 0, end: 1, children: [], tops: [] });
    // Thousands of rows share the same two empty lists, which nothing may grow.
    expect(rest.every((n) => n.children === first.children && n.tops === first.tops)).toBe(true);
    expect(Object.isFrozen(first.children) && Object.isFrozen(first.tops)).toBe(true);
  });

  it.each([
    ["the top", 0, 3 * C, ["c1", "c2", "c3", `gap:${97 * C}`]],
    ["the middle, a row cut by the band's edges included", 10 * C + 5, 12 * C + 5, [`gap:${10 * C}`, "c11", "c12", "c13", `gap:${87 * C}`]],
    ["the bottom", 98 * C, 200 * C, [`gap:${98 * C}`, "c99", "c100"]],
    ["a band above the list", -500, -1, [`gap:${100 * C}`]],
    ["a band below the list", 101 * C, 120 * C, [`gap:${100 * C}`]],
  ])("builds %s", (_name, from, to, expected) => {
    const slots = windowSlots(rows, from, to, none);
    expect(marks(slots)).toEqual(expected);
    expect(height(slots)).toBe(100 * C);
  });

  it("keeps rows in use out of view, in order, with the gaps between them", () => {
    const slots = windowSlots(rows, 50 * C, 51 * C, { positions: [80, 2], keys: [] });
    expect(marks(slots)).toEqual([`gap:${2 * C}`, "c3", `gap:${47 * C}`, "c51", `gap:${29 * C}`, "c81", `gap:${19 * C}`]);
    expect(height(slots)).toBe(100 * C);
    // A kept row already in the band is built once.
    expect(marks(windowSlots(rows, 0, C, { positions: [0], keys: [] }))).toEqual(["c1", `gap:${99 * C}`]);
  });

  it("keeps a volume by its key and reaches a kept row through its volume", () => {
    const volumes = Array.from({ length: 4 }, (_, v) => ({ id: v + 1, title: `第${v + 1}卷`, chapters: [ch(2 * v + 1), ch(2 * v + 2)] }));
    const list = novelLayout(volumes, {}, new Set());
    const slots = windowSlots(list, 0, 1, { positions: [6], keys: ["v:2"] });
    expect(marks(slots)).toEqual(["v:1", "v:2", `gap:${V + 2 * C}`, "v:4"]);
    expect(height(slots)).toBe(list.size);
  });

  it("answers nothing for an empty list", () => {
    expect(windowSlots(listOf([]), 0, 500, none)).toEqual([]);
  });
});
