import { describe, expect, it } from "vitest";
import type { FactsTimeline, TimelineEntity } from "../../bridge/wireFacts";
import {
  arcBands,
  axisLength,
  bareTitle,
  cardIssues,
  cardPoints,
  inForce,
  isFactionLane,
  laneChanged,
  openCard,
  ordinalMap,
  orderCards,
  planOrdinal,
} from "./timelineModel";
import { chapters, lane, plan, seg } from "./testRows";

const ch = chapters(10, (i) => (i <= 6 ? 100 : 0));
const ords = ordinalMap(ch);
const entity = (lanes: TimelineEntity["lanes"], kind = "person", id = 1): TimelineEntity => ({ id, name: "林舟", kind, lanes, otherCount: 0 });

describe("the axis", () => {
  it("reaches the frontier, every plan and every relation mark", () => {
    const tl: FactsTimeline = { chapters: ch, frontier: 6, totalChapters: 10, arcs: [], entities: [entity([lane({ plans: [plan({ ordinal: 40 })] })])] };
    expect(axisLength(tl, ords)).toBe(40);
    expect(axisLength(tl, ords, [55])).toBe(55);
    expect(axisLength({ ...tl, chapters: [], frontier: 0, totalChapters: 0, entities: [] }, new Map())).toBe(1);
  });

  it("places a plan by its ordinal, else its chapter, else nowhere", () => {
    expect(planOrdinal(plan({ ordinal: 12 }), ords)).toBe(12);
    expect(planOrdinal(plan({ ordinal: null, chapterId: 103 }), ords)).toBe(3);
    expect(planOrdinal(plan({ ordinal: null, chapterId: 999 }), ords)).toBe(0);
  });
});

describe("change points and questions", () => {
  const l = lane({
    segments: [
      seg(0, 3),
      seg(3, null, {}, { value: "金丹", untilChapter: 105 }),
      seg(4, null, { warning: "缺原文证据", origin: "verified" }, { value: "元婴" }),
    ],
    plans: [plan({ ordinal: 5 }), plan({ id: 8, ordinal: 9, action: "end" }), plan({ id: 9, ordinal: null, chapterId: 999 })],
    conflicts: [{ id: 3, chapterId: 102, ordinal: 2, current: "筑基", proposed: "炼气", evidence: null }],
  });
  l.segments[1].value = "金丹";
  l.segments[2].value = "元婴";

  it("lists starts, ends, plans and conflicts with their kinds, hiding plans not yet due", () => {
    const shown = cardPoints(entity([l]), 6, true, ords).map((p) => [p.at, p.kind, p.before, p.value]);
    expect(shown).toEqual([
      [2, "ask", "筑基", "炼气"],
      [3, "fact", "筑基", "金丹"],
      [4, "ask", "金丹", "元婴"],
      [5, "fact", "金丹", "结束"],
      [5, "ask", null, "金丹"],
      [9, "plan", null, "计划结束"],
    ]);
    expect(cardPoints(entity([l]), 6, false, ords).some((p) => p.at === 9)).toBe(false);
  });

  it("names what the author must decide", () => {
    const moved = lane({ key: "住处", segments: [seg(2, null, {}, { moved: true })] });
    expect(cardIssues(entity([l, moved]), 6, ords).map((i) => [i.key, i.at, i.reason])).toEqual([
      ["境界", 4, "原句找不到了"],
      ["境界", 5, "已写到这里，计划待确认"],
      ["境界", 0, "计划的起始位置已丢失"],
      ["境界", 2, "原文和已有资料对不上"],
      ["住处", 2, "起始位置要重新指定"],
    ]);
  });

  it("leaves the relation lanes of a person to the relation rows", () => {
    const rel = lane({ key: "关系", segments: [seg(3, null)] });
    expect(cardPoints(entity([rel]), 6, true, ords)).toEqual([]);
    expect(cardPoints(entity([rel], "place"), 6, true, ords)).toHaveLength(1);
  });
});

describe("what holds at the cursor", () => {
  it("takes the latest placed segment on a single lane, and skips a fact without its quote", () => {
    const l = lane({ segments: [seg(0, 3), seg(3, 8, {}, { value: "金丹" }), seg(5, null, { warning: "缺原文证据" }, { value: "元婴" })] });
    l.segments[1].value = "金丹";
    l.segments[2].value = "元婴";
    expect(inForce(l, 2).map((s) => s.value)).toEqual(["筑基"]);
    expect(inForce(l, 6).map((s) => s.value)).toEqual(["金丹"]);
    expect(inForce(l, 9)).toEqual([]);
  });

  it("takes every holding link on a multi lane", () => {
    const l = lane({ multi: true, segments: [seg(0, null, {}, { targetId: 5 }), seg(2, null, {}, { targetId: 6 }), seg(0, 2, {}, { targetId: 7 })] });
    expect(inForce(l, 3)).toHaveLength(2);
  });
});

describe("lanes and cards", () => {
  it("tells changed lanes from the ones that never changed", () => {
    expect(laneChanged(lane({ segments: [seg(0, null)] }))).toBe(false);
    expect(laneChanged(lane({ segments: [seg(0, null, {}, { untilChapter: 104 })] }))).toBe(true);
    expect(laneChanged(lane({ segments: [seg(0, null)], plans: [plan()] }))).toBe(true);
  });

  it("finds faction lanes by name or by what every target is", () => {
    const kinds = (id: number) => (id === 5 ? "faction" : "place");
    expect(isFactionLane(entity([]), lane({ key: "所属势力" }), kinds)).toBe(true);
    expect(isFactionLane(entity([]), lane({ key: "同伴", multi: true, segments: [seg(0, null, {}, { targetId: 5 })] }), kinds)).toBe(true);
    expect(
      isFactionLane(entity([]), lane({ key: "同伴", multi: true, segments: [seg(0, null, {}, { targetId: 5 }), seg(0, null, {}, { targetId: 6 })] }), kinds),
    ).toBe(false);
  });

  it("puts the focus card first, then most points, and folds cards without any", () => {
    const r = (id: number, points: number, issues = 0) => ({ entity: entity([], "person", id), points, issues });
    const { shown, still } = orderCards([r(1, 2), r(2, 5), r(3, 0), r(4, 2), r(5, 0)], 5);
    expect(shown.map((x) => x.entity.id)).toEqual([5, 2, 1, 4]);
    expect(still.map((x) => x.entity.id)).toEqual([3]);
  });

  it("keeps five cards open, closing the one opened first", () => {
    expect(openCard([1, 2, 3, 4, 5], 6)).toEqual([2, 3, 4, 5, 6]);
    expect(openCard([1, 2], 2)).toEqual([1, 2]);
  });

  it("drops a leading chapter number from a title", () => {
    expect(bareTitle("第 12 章 夜雨")).toBe("夜雨");
    expect(bareTitle("第三集 重逢")).toBe("重逢");
    expect(bareTitle("夜雨")).toBe("夜雨");
  });
});

describe("the arcs band", () => {
  it("joins neighbouring chapters of arcs with the same title and looks only at the window", () => {
    const arc = (id: number, title: string, color = id) => ({ id, parentId: null, title, color, source: "manual", chapters: 1, firstIndex: 0 });
    const list = chapters(6).map((c, i) => ({ ...c, arcId: [1, 2, null, 3, 3, 1][i] }));
    const tl: FactsTimeline = { chapters: list, frontier: 6, totalChapters: 6, arcs: [arc(1, "入门"), arc(2, "入门"), arc(3, "远行", -1)], entities: [] };
    expect(arcBands(tl, 1, 6)).toEqual([
      { title: "入门", color: 1, from: 1, to: 2 },
      { title: "远行", color: null, from: 4, to: 5 },
      { title: "入门", color: 1, from: 6, to: 6 },
    ]);
    expect(arcBands(tl, 5, 5)).toEqual([{ title: "远行", color: null, from: 5, to: 5 }]);
  });
});
