import { describe, expect, it } from "vitest";
import { laneTracks, ordinalMap, unitsOf } from "./timelineModel";
import { trackBars, trackMarkers, type TrackView } from "./trackLayout";
import { chapters, lane, plan, seg } from "./testRows";

const ch = chapters(10);
const view = (over: Partial<TrackView> = {}): TrackView => ({
  window: { first: 1, count: 10 },
  frontier: 6,
  axis: 10,
  cursor: 4,
  showPlans: true,
  ordinals: ordinalMap(ch),
  units: unitsOf(false),
  nameOf: (id) => `卡${id}`,
  widthPx: 1000,
  ...over,
});
const track = (l = lane()) => laneTracks(l, (id) => `卡${id}`)[0];
const pick = (b: { kind: string; left: number; right: number }) => [b.kind, +b.left.toFixed(2), +b.right.toFixed(2)];

describe("bars of a track", () => {
  it("draws a fact up to the frontier and a thin line on to the next plan beyond it", () => {
    const bars = trackBars(track(lane({ segments: [seg(2, null)], plans: [plan({ ordinal: 9 })] })), "境界", view());
    expect(bars.map(pick)).toEqual([
      ["fact", 0.15, 0.6],
      ["thin", 0.6, 0.85],
      ["plan", 0.85, 1.0],
    ]);
    expect(bars[0].title).toBe("境界 · 筑基 · 第 2 章起");
    expect(bars[0].current).toBe(true);
    expect(bars[2].label).toBe("金丹");
  });

  it("draws no state bar while nothing is written", () => {
    expect(trackBars(track(lane({ segments: [seg(0, null)] })), "境界", view({ frontier: 0 }))).toEqual([]);
  });

  it("ends a fact at its until chapter and draws an end plan back from its chapter", () => {
    const s = seg(0, 4, {}, { untilChapter: 104 });
    const bars = trackBars(track(lane({ segments: [s], plans: [plan({ ordinal: 8, action: "end", targetId: 3 })] })), "师门", view());
    expect(bars.map(pick)).toEqual([
      ["fact", 0, 0.35],
      ["end", 0.35, 0.35],
      ["plan", 0.6, 0.75],
    ]);
    expect(bars[1].label).toBe("筑基结束");
    expect(bars[2].label).toBe("第 8 章结束");
  });

  it("lays out only what meets the window", () => {
    const many = lane({ segments: Array.from({ length: 200 }, (_, i) => seg(i * 50, i === 199 ? null : (i + 1) * 50)) });
    const bars = trackBars(track(many), "境界", view({ window: { first: 1001, count: 40 }, frontier: 10000, axis: 10000, cursor: 1010 }));
    expect(bars.length).toBeLessThanOrEqual(3);
    expect(bars.some((b) => b.current)).toBe(true);
  });
});

describe("markers of a track", () => {
  it("marks a verified start with the quote mark and a question with ?", () => {
    const l = lane({
      segments: [
        seg(2, 5, { origin: "verified", evidence: { chapterId: 102, chapterTitle: "t", quote: "原句", startOffset: null } }),
        seg(5, null, { warning: "原句找不到了" }),
      ],
    });
    const m = trackMarkers(track(l), "境界", view());
    expect(m.map((x) => [x.at, x.glyph, x.kind])).toEqual([
      [2, "❞", "fact"],
      [5, "?", "ask"],
    ]);
    expect(m[0].title).toBe("原句");
  });

  it("merges markers closer than 17 px into one cluster", () => {
    const l = lane({ segments: [seg(2, 3), seg(3, 4), seg(4, null)], plans: [plan({ ordinal: 9 })] });
    const m = trackMarkers(track(l), "境界", view({ widthPx: 100 }));
    expect(m.map((x) => [x.glyph, x.range ?? null])).toEqual([
      ["3", [2, 4]],
      ["", null],
    ]);
    expect(m[0].title).toBe("第 2–4 章 · 3 处变化");
  });
});
