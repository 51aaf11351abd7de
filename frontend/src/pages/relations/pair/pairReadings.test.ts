import { describe, expect, it } from "vitest";
import type { RelationChange, RelationPairState } from "../../../bridge/wireRelations";
import { evidenceEvents, pairStateAt } from "../../facts/relationEvents";
import { chapter } from "../relationFixture";
import { activityWord, courseRuns, inView, runPath, locateView, pairArcs, pairTrack, readChartRange, readingAnswer, viewTicks } from "./pairReadings";

const lin = { key: "person:1", entityId: 1, name: "林远" };
const su = { key: "person:2", entityId: 2, name: "苏晚" };
const chapters = [1, 2, 3, 4, 5].map((n) => chapter(100 + n, n));
const read = { chapters, lastWrittenOrdinal: 5 };
const change = (ordinal: number, label: string, quote: string, over: Partial<RelationChange> = {}): RelationChange => ({
  id: ordinal,
  chapterId: 100 + ordinal,
  label,
  kind: "interaction",
  direction: "mutual",
  source: "ai",
  evidence: [{ id: ordinal * 10, chapterId: 100 + ordinal, quote, start: 0, end: quote.length, overview: "state" }],
  // The read leaves labelHistory out for a change that was never relabelled.
  ...over,
});
const pair = (changes: RelationChange[], authorEdits: RelationPairState["authorEdits"] = []): RelationPairState => ({
  key: "pair:3",
  a: lin,
  b: su,
  changes,
  authorEdits,
});

describe("the read's pair as a history track", () => {
  it("reads its passages as events with their basis, and its state as of a chapter", () => {
    const p = pair([
      change(2, "同盟", "两人从此结为盟友"),
      // A passage the read gives without a range is not anchored: its basis waits for a check.
      change(3, "信任", "两人从此彼此信任", { evidence: [{ id: 30, chapterId: 103, quote: "两人从此彼此信任", overview: "state" }] }),
      change(4, "敌对", "从此势不两立"),
    ]);
    const events = evidenceEvents(pairTrack(p), readingAnswer(read));
    expect(events.map((e) => [e.ordinal, e.basis, e.glyph, e.keyframe])).toEqual([
      [2, "state", "✓", true],
      [3, "pending", "·", false],
      [4, "state", "×", true],
    ]);
    expect(pairStateAt(pairTrack(p), readingAnswer(read), 103).level).toBe("friendly");
    expect(pairStateAt(pairTrack(p), readingAnswer(read), 104).level).toBe("hostile");
  });

  it("keeps an author keyframe's card links, so the state takes the link's label", () => {
    const links = [{ ...linkRow, label: "师父" }];
    const p = pair([], [{ chapterId: 102, label: "", links }]);
    expect(pairStateAt(pairTrack(p), readingAnswer(read), 104).edit?.label).toBe("师父");
  });

  it("names what two did in an action passage", () => {
    const clash = change(2, "再次交锋", "两人再次交手", { direction: "opposed" });
    const help = change(2, "掩护", "他掩护她撤退", { direction: "aToB" });
    expect([clash, help, change(2, "同盟", "x")].map((c) => activityWord(c, { ...c.evidence[0], overview: "action" }))).toEqual(["交锋", "协助", null]);
  });
});

const linkRow = {
  id: 1,
  entityId: 1,
  field: "关系",
  targetId: 2,
  label: "",
  sort: 0,
  fromChapter: 102,
  untilChapter: null,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
};

describe("arcs of the pair chart", () => {
  it("groups consecutive chapters of one arc up to the written limit, with the read's titles", () => {
    const arced = [
      chapter(1, 1, { arcId: 7, arcTitle: "入门" }),
      chapter(2, 2, { arcId: 7, arcTitle: "入门" }),
      chapter(3, 3),
      chapter(4, 4, { arcId: 9, arcTitle: " " }),
      chapter(5, 5, { arcId: 9, arcTitle: " " }),
      chapter(6, 6, { arcId: 9, arcTitle: " " }),
    ];
    expect(pairArcs({ chapters: arced, lastWrittenOrdinal: 5 }).map((a) => [a.key, a.label, a.from, a.to])).toEqual([
      ["7:1", "入门", 1, 2],
      ["9:4", "第 4–5 章", 4, 5],
    ]);
  });
});

describe("the pair chart's range", () => {
  it.each<[string, unknown, number, { from: number; to: number } | null]>([
    ["a range in order", { from: 3, to: 9 }, 20, { from: 3, to: 9 }],
    ["a range past the axis end, kept on it", { from: 18, to: 30 }, 20, { from: 8.5, to: 20.5 }],
    ["a range too narrow, widened to one chapter", { from: 4, to: 4.2 }, 20, { from: 4, to: 5 }],
    ["ends out of order", { from: 9, to: 3 }, 20, null],
    ["a text", "3-9", 20, null],
    ["a missing end", { from: 3 }, 20, null],
    ["an infinite end", { from: 3, to: Infinity }, 20, null],
  ])("reads %s from the location", (_, raw, length, want) => expect(readChartRange(raw, length)).toEqual(want));

  it.each<[string, { from: number; to: number }, number, number, { from: number; to: number }]>([
    ["centres a plan beyond the range", { from: 1, to: 11 }, 60, 100, { from: 55, to: 65 }],
    ["stops at the axis end", { from: 1, to: 11 }, 99, 100, { from: 90.5, to: 100.5 }],
    ["stops at the axis start", { from: 40, to: 50 }, 2, 100, { from: 0.5, to: 10.5 }],
  ])("定位 %s", (_, view, ordinal, length, want) => {
    const next = locateView(view, ordinal, length);
    expect(next).toEqual(want);
    expect(inView(next, ordinal)).toBe(true);
  });

  it.each<[string, { from: number; to: number }, number, number[]]>([
    ["a two-chapter book", { from: 1, to: 8 }, 2, [1, 2]],
    ["every chapter of a short book, none of the plan area", { from: 1, to: 11 }, 5, [1, 2, 3, 4, 5]],
    ["round steps between the ends", { from: 1, to: 140 }, 100, [1, 20, 40, 60, 80, 100]],
    ["a zoomed range", { from: 20.5, to: 30.5 }, 40, [21, 24, 26, 28, 30]],
    ["a range wholly in the plan area", { from: 20.5, to: 30.5 }, 5, []],
    ["a range between two chapters", { from: 3.2, to: 3.8 }, 5, []],
    ["a long book", { from: 1, to: 13334 }, 10000, [1, 2000, 4000, 6000, 8000, 10000]],
  ])("labels the written chapters of %s", (_, view, limit, want) => expect(viewTicks(view, limit)).toEqual(want));
});

describe("the pair's written course", () => {
  it("runs from the first read level to the written limit, stepping at each change, and leaves the chapters before it as a gap", () => {
    const p = pair([change(2, "同盟", "两人从此结为盟友"), change(4, "敌对", "从此势不两立")]);
    const runs = courseRuns(pairTrack(p), readingAnswer(read));
    expect(runs).toEqual([
      {
        steps: [
          { ordinal: 2, level: "friendly" },
          { ordinal: 4, level: "hostile" },
        ],
        to: 5.5,
      },
    ]);
    const y = { hostile: 0, strained: 1, neutral: 2, friendly: 3, close: 4 } as const;
    // Ordinals map straight to x; the line holds the last level to the last chapter of the run.
    expect(
      runPath(
        runs[0],
        (n) => n * 10,
        (l) => y[l],
      ),
    ).toBe("M20 3 L40 0 L50 0");
    expect(
      runPath(
        { steps: [{ ordinal: 5, level: "close" }], to: 5.5 },
        (n) => n,
        (l) => y[l],
      ),
    ).toBe("M5 4");
  });
});
