import { describe, expect, it, vi } from "vitest";
import type { RelationPair } from "../../bridge/wireFacts";
import type { CardLanes, LaneRow } from "./cardLanes";
import { lane, plan, seg } from "./testRows";
import { laneTracks, ordinalMap, type Track } from "./timelineModel";
import { chooserEntries, edgeScroller, edgeScrollSpeed, findQuote, pickAt } from "./trackPlaces";
import { chapters } from "./testRows";

const ordinals = ordinalMap(chapters(8));
const track = (over: Partial<Track>): Track => ({ id: "t", label: "境界", targetId: null, segments: [], plans: [], conflicts: [], ...over });

describe("a click on an empty track place", () => {
  const base = seg(0, 4, {}, { value: "炼气" });
  const later = seg(4, null, {}, { value: "筑基" });
  const due = plan({ ordinal: null, chapterId: 106, value: "金丹" });
  it.each<[string, Track, number, unknown]>([
    ["an empty track adds a blank fact", track({}), 3, { add: 3 }],
    ["the segment in force lends its value", track({ segments: [base, later] }), 2, { add: 2, prefill: { value: "炼气", targetId: null } }],
    ["a fact starting there is edited", track({ segments: [base, later] }), 4, { segment: later }],
    [
      "a plan not older than the segment in force wins",
      track({ segments: [base, later], plans: [due] }),
      7,
      { add: 7, prefill: { value: "金丹", targetId: null } },
    ],
    ["a plan at the chapter is edited", track({ segments: [base, later], plans: [due] }), 6, { plan: due }],
    ["a plan older than the segment in force gives way", track({ segments: [base, seg(7, null, {}, { value: "元婴" })], plans: [due] }), 7, "segment"],
    ["a target's track keeps its target", track({ targetId: 9 }), 2, { add: 2, prefill: { value: "", targetId: 9 } }],
  ])("%s", (_name, t, n, want) => {
    const out = pickAt(t, n, ordinals);
    if (want === "segment") expect(out).toEqual({ segment: t.segments[1] });
    else expect(out).toEqual(want);
  });
});

describe("the chooser of a summary track", () => {
  const nameOf = (id: number) => ({ 9: "青云门", 10: "天剑宗" })[id] ?? "";
  const rowsOf = (l: ReturnType<typeof lane>): LaneRow[] => laneTracks(l, nameOf).map((t) => ({ id: t.id, lane: l, track: t, label: t.label, multi: l.multi }));
  const conflict = { id: 1, chapterId: 103, ordinal: 3, current: "炼气", proposed: "筑基", evidence: null };
  const realm = lane({ segments: [seg(0, null)], conflicts: [conflict] });
  const sects = lane({ key: "门派", multi: true, segments: [seg(0, null, {}, { key: "门派", targetId: 9 }), seg(2, null, {}, { key: "门派", targetId: 10 })] });
  const pair = { key: "p", a: { key: "a", entityId: 1, name: "林舟" }, b: { key: "b", entityId: 2, name: "沈言" } } as RelationPair;
  const lanes: CardLanes = {
    changed: rowsOf(realm),
    factions: [],
    relations: [{ id: "p", label: "与沈言", marks: [], dated: true, pair }],
    still: rowsOf(sects).map((r) => ({ name: r.label, lane: r })),
  };
  it("lists every track, the questions at that chapter and every relation row", () => {
    expect(chooserEntries(lanes, 3).map((e) => e.label)).toEqual(["境界", "门派 · 青云门", "门派 · 天剑宗", "境界 · 要你定", "角色关系 · 与沈言"]);
    expect(chooserEntries(lanes, 4).map((e) => e.label)).not.toContain("境界 · 要你定");
  });
  it("offers to add a key when the card has nothing", () => {
    expect(chooserEntries({ changed: [], factions: [], relations: [], still: [] }, 1)).toEqual([{ label: "添加资料项", addKey: true }]);
  });
});

describe("edge scrolling while dragging", () => {
  it.each([
    ["the middle does not scroll", 400, 800, 100, 0],
    ["the very left edge scrolls back at the top speed", 0, 800, 100, -80],
    ["half into the right zone scrolls at half speed", 785, 800, 100, 40],
    ["a small window still scrolls 8 a second", 800, 800, 4, 8],
    ["a narrow chart's zone is a quarter of it", 10, 80, 10, -4],
  ])("%s", (_name, x, width, count, want) => {
    expect(edgeScrollSpeed(x, width, count)).toBeCloseTo(want);
  });
});

describe("the edge scroller of a drag", () => {
  it("pans whole chapters at the given speed until the pointer leaves the edge", () => {
    vi.useFakeTimers();
    try {
      const pans: number[] = [];
      let ticks = 0;
      const s = edgeScroller(
        (d) => pans.push(d),
        () => (ticks += 1),
      );
      s.update(-30);
      vi.advanceTimersByTime(1000);
      expect(pans.reduce((a, b) => a + b, 0)).toBe(-30);
      expect(ticks).toBe(20);
      s.update(0);
      vi.advanceTimersByTime(1000);
      expect(ticks).toBe(20);
      s.update(8);
      vi.advanceTimersByTime(500);
      s.stop();
      vi.advanceTimersByTime(1000);
      expect(pans.filter((d) => d > 0).reduce((a, b) => a + b, 0)).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("finding a quote for 看原文", () => {
  it.each<[string, string, string, number | null, [number, number] | null]>([
    ["after CR LF turned into LF", "甲\r\n乙丙", "乙丙", null, [2, 4]],
    ["the occurrence nearest the stored offset", "雾起。雾起。雾起。", "雾起", 5, [6, 8]],
    ["nothing when the text changed", "江上起了雾", "船到了", 0, null],
  ])("%s", (_name, text, quote, near, want) => {
    expect(findQuote(text, quote, near)).toEqual(want);
  });
});
