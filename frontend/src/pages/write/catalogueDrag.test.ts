import { describe, expect, it } from "vitest";
import type { CatalogueVolume } from "../../bridge/api";
import { groupByArc, titleTooltip, type ArcMap } from "./catalogue";
import { dropMarkFor, dropMove, dropResult, moveNotice, noticeTitle, orderPuttingBack, type DragSource } from "./catalogueDrag";

const volume = (id: number | null, ids: number[]): CatalogueVolume => ({
  id,
  title: "卷",
  chapters: ids.map((c) => ({ id: c, volumeId: id, title: `第${c}章`, wordCount: 0, changeStatus: "clean", arcId: null })),
});

describe("dragging chapters inside a volume", () => {
  const fromFirst: DragSource = { id: 1, volumeId: 10 };

  it.each([
    ["no drag in progress", null, 2, 10, false, null],
    ["a row of another volume", fromFirst, 4, 20, true, null],
    ["the dragged row itself", fromFirst, 1, 10, true, null],
    ["the upper half of a row", fromFirst, 3, 10, false, { id: 3, after: false }],
    ["the lower half of a row", fromFirst, 3, 10, true, { id: 3, after: true }],
    ["a row of the unassigned chapters", { id: 5, volumeId: null }, 6, null, true, { id: 6, after: true }],
  ])("marks %s", (_name, drag, target, volumeId, after, mark) => {
    expect(dropMarkFor(drag, target, volumeId, after)).toEqual(mark);
  });

  it.each([
    ["after the last row", fromFirst, 3, true, [2, 3, 1]],
    ["before the second row", { id: 3, volumeId: 10 }, 2, false, [1, 3, 2]],
    ["in its own place", fromFirst, 2, false, null],
    ["on itself", fromFirst, 1, true, null],
    ["from another volume", { id: 4, volumeId: 20 }, 2, false, null],
    ["with no drag", null, 2, false, null],
  ])("drops %s", (_name, drag, target, after, order) => {
    expect(dropResult(drag, volume(10, [1, 2, 3]), target, after)).toEqual(order);
  });
});

describe("the arc a dropped chapter takes", () => {
  // 少年篇 (1) with its sub-arc 入门 (2), and 远行篇 (3).
  const arcs: ArcMap = {
    1: { id: 1, parentId: null, title: "少年篇", color: 0 },
    2: { id: 2, parentId: 1, title: "入门", color: 0 },
    3: { id: 3, parentId: null, title: "远行篇", color: 1 },
  };
  /** Chapters 1… with these arcs, in this order. */
  const book = (arcIds: (number | null)[]): CatalogueVolume => ({
    ...volume(
      10,
      arcIds.map((_, i) => i + 1),
    ),
    chapters: volume(
      10,
      arcIds.map((_, i) => i + 1),
    ).chapters.map((c, i) => ({ ...c, arcId: arcIds[i] })),
  });
  const drop = (arcIds: (number | null)[], dragged: number, target: number, after: boolean) => {
    const v = book(arcIds);
    const next = dropResult({ id: dragged, volumeId: 10 }, v, target, after)!;
    const move = dropMove(v, next, { id: dragged, volumeId: 10 }, target, after, arcs);
    const byId = new Map(v.chapters.map((c) => [c.id, c]));
    const landed = next.map((id) => ({ ...byId.get(id)!, arcId: id === dragged && move.arcId !== undefined ? move.arcId : byId.get(id)!.arcId }));
    return { move, groups: groupByArc(landed, arcs).map((g) => g.top?.title ?? "") };
  };

  it.each([
    // The author drags the middle chapter of an arc out among plain chapters: it leaves the arc, which stays one group.
    ["out of its arc among plain chapters", [1, 1, 1, null, null], 2, 5, true, null, ["少年篇", ""], "已把「第2章」移到「第5章」之后，移出篇章「少年篇」"],
    // Into the middle of another arc: it joins that arc instead of cutting it in two.
    ["into the middle of another arc", [1, 1, 3, 3, 3], 1, 4, false, 3, ["少年篇", "远行篇"], "已把「第1章」移到「第4章」之前，归入篇章「远行篇」"],
    ["a plain chapter into the middle of an arc", [null, 1, 1, 1], 1, 3, false, 1, ["少年篇"], "已把「第1章」移到「第3章」之前，归入篇章「少年篇」"],
    ["between two sub-arcs of one top arc", [3, 1, 2], 1, 2, true, 1, ["少年篇"], "已把「第1章」移到「第2章」之后，归入篇章「少年篇」"],
    ["beside a chapter of its own arc", [1, 1, null, null], 3, 1, false, undefined, ["", "少年篇", ""], "已把「第3章」移到「第1章」之前"],
    [
      "the only chapter of its arc to the edge of another group",
      [3, null, null, 1, 1],
      1,
      5,
      true,
      undefined,
      ["", "少年篇", "远行篇"],
      "已把「第1章」移到「第5章」之后",
    ],
    ["inside its own arc", [1, 1, 1], 1, 3, true, undefined, ["少年篇"], "已把「第1章」移到「第3章」之后"],
  ] as const)("a chapter dropped %s", (_name, arcIds, dragged, target, after, arcId, groups, notice) => {
    const { move, groups: shown } = drop([...arcIds], dragged, target, after);
    expect(move.arcId).toBe(arcId);
    expect(shown).toEqual(groups);
    expect(moveNotice(move)).toBe(notice);
  });
});

describe("a notice's titles", () => {
  it.each([
    ["a short title whole", "第一章 雾起", "第一章 雾起"],
    ["sixteen characters whole", "一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六"],
    ["a longer one cut at fifteen", "第一千九百八十一章 剑出鞘，江湖从此不太平", "第一千九百八十一章 剑出鞘，江…"],
    ["characters beyond the basic plane counted once", "𠀀".repeat(17), "𠀀".repeat(15) + "…"],
  ])("keeps %s", (_name, title, shown) => {
    expect(noticeTitle(title)).toBe(shown);
  });
});

describe("putting a dragged chapter back", () => {
  it.each([
    ["as it was", [2, 3, 1], [1, 2, 3], 1, [1, 2, 3]],
    ["after its old predecessor when it stood last, past a chapter added meanwhile", [2, 4, 3, 1], [1, 2, 3], 3, [2, 3, 4, 1]],
    ["before its old follower when its predecessor went", [1, 3], [3, 1, 2], 3, [3, 1]],
    ["after its old predecessor when its follower went", [3, 1], [1, 3, 2], 3, [1, 3]],
    ["nowhere once it left the volume", [2, 3], [1, 2, 3], 1, null],
    ["nowhere when it already stands there", [1, 2, 3], [1, 2, 3], 2, null],
  ])("%s", (_name, current, before, id, order) => {
    expect(orderPuttingBack(current, before, id)).toEqual(order);
  });
});

describe("a title's tooltip", () => {
  it.each([
    ["a whole title with no arc", "第一章", undefined, false, ""],
    ["a whole title with an arc", "第一章", "篇章：少年篇", false, "篇章：少年篇"],
    ["a cut title", "第一千九百八十一章 剑出鞘", undefined, true, "第一千九百八十一章 剑出鞘"],
    ["a cut title with an arc", "第一千九百八十一章 剑出鞘", "篇章：少年篇", true, "第一千九百八十一章 剑出鞘\n篇章：少年篇"],
  ])("%s", (_name, title, arcTip, cut, shown) => {
    expect(titleTooltip(title, arcTip, cut)).toBe(shown);
  });
});
