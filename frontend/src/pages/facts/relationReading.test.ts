import { describe, expect, it } from "vitest";
import type { FactsRelations, RelationChange, RelationTrack } from "../../bridge/wireFacts";
import { levelOfLabel, trackMarks } from "./relationReading";

const chapters = Array.from({ length: 6 }, (_, i) => ({ id: 11 + i, title: `第${i + 1}章`, ordinal: i + 1, hasContent: true, status: "ready" as const }));
const pair = { key: '["person:1","person:2"]', a: { key: "person:1", entityId: 1, name: "林舟" }, b: { key: "person:2", entityId: 2, name: "沈言" } };
const change = (chapterId: number, label: string, over: Partial<RelationChange> = {}, quote = "两人从此结为盟友"): RelationChange => ({
  id: chapterId,
  chapterId,
  previousLabel: null,
  label,
  relationKey: null,
  kind: "interaction",
  direction: "mutual",
  source: "ai",
  evidence: [{ id: chapterId * 10, chapterId, quote, start: 0, end: quote.length, overview: "state" }],
  ...over,
});
const answer = (track: Partial<RelationTrack>, last: number | null = 6): FactsRelations => ({
  chapters,
  lastWrittenOrdinal: last,
  tracks: [{ pair, marks: [], ...track }],
});
const marks = (a: FactsRelations) => trackMarks(a.tracks[0], a).map((m) => [m.at, m.stop, m.label, m.affinity, m.planned]);

describe("relation history reading", () => {
  it("reads levels from level names and kind names", () => {
    expect([levelOfLabel("敌对"), levelOfLabel("同盟"), levelOfLabel(" 信任！"), levelOfLabel("路人"), levelOfLabel("x", "rivals")]).toEqual([
      "hostile",
      "friendly",
      "friendly",
      null,
      "strained",
    ]);
  });

  it("collapses repeated states into one bar and stops the last at the end of the text", () => {
    const trust = (id: number) => change(id, "信任", {}, "两人从此彼此信任");
    const a = answer({ history: { ...pair, changes: [trust(12), trust(13), change(15, "敌对")] } });
    expect(marks(a)).toEqual([
      [2, 5, "信任", "friendly", false],
      [5, null, "敌对", "hostile", false],
    ]);
  });

  it("starts a new bar at every alliance or truce, even at the same level", () => {
    const a = answer({ history: { ...pair, changes: [change(12, "同盟"), change(13, "同盟")] } });
    expect(marks(a)).toEqual([
      [2, 3, "同盟", "friendly", false],
      [3, null, "同盟", "friendly", false],
    ]);
  });

  it("lets a direct reading win over an inferred one on the same quote, and drops disagreeing inferred ones", () => {
    const quote = "两人从此结为盟友";
    const inferred = (id: number, label: string, affinity: "close" | "hostile") =>
      change(12, label, { id, evidence: [{ id, chapterId: 12, quote, start: 0, end: quote.length, overview: "inferred", affinity }] });
    const both = answer({ history: { ...pair, changes: [change(12, "同盟"), inferred(2, "亲近", "close")] } });
    expect(marks(both)).toEqual([[2, null, "同盟", "friendly", false]]);
    const apart = answer({ history: { ...pair, changes: [inferred(2, "亲近", "close"), inferred(3, "敌对", "hostile")] } });
    expect(marks(apart)).toEqual([]);
    const agreeing = answer({ history: { ...pair, changes: [inferred(2, "亲近", "close"), inferred(3, "亲近", "close")] } });
    expect(marks(agreeing).map((m) => m[3])).toEqual(["close"]);
  });

  it.each<[string, Partial<RelationChange>, string, string | null]>([
    ["a plain stated passage", {}, "两人从此结为盟友", "friendly"],
    ["a question in the quote", {}, "两人从此结为盟友？", null],
    ["hearsay in the quote", {}, "据说两人已是盟友", null],
    ["hearsay the author named", { source: "author" }, "据说两人已是盟友", "friendly"],
    ["a pretence", {}, "他假意与她结盟", null],
    ["an action overview with no proof", { evidence: [] }, "", null],
    ["an unproven action quote", { label: "信任" }, "他看了她一眼", null],
    [
      "a passage's own affinity over any hedge",
      { evidence: [{ id: 1, chapterId: 12, quote: "据说？", start: 0, end: 3, affinity: "strained" }] },
      "",
      "strained",
    ],
  ])("reads %s", (_name, over, quote, level) => {
    // Without an overview of "state" a passage must prove its kind in its own words.
    const base = change(12, "同盟", {}, quote || "x");
    const c = { ...base, ...over, evidence: over.evidence ?? base.evidence.map((e) => ({ ...e, overview: undefined })) };
    const a = answer({ history: { ...pair, changes: [c] } });
    expect(trackMarks(a.tracks[0], a).map((m) => m.affinity)).toEqual(level === null ? [] : [level]);
  });

  it("takes a passage's own affinity, and lets a chapter replaced by the author give none", () => {
    const history = {
      ...pair,
      changes: [change(12, "路人", { evidence: [{ id: 1, chapterId: 12, quote: "据说？", start: 0, end: 3, affinity: "close" }] }), change(14, "敌对")],
      authorEdits: [{ chapterId: 13, label: "盟友", affinity: "friendly" as const, replacesChapterId: 14 }],
    };
    expect(marks(answer({ history }))).toEqual([
      [2, 3, "亲近", "close", false],
      [3, null, "盟友", "friendly", false],
    ]);
  });

  it("stops an author keyframe after its links end", () => {
    const history = { ...pair, changes: [], authorEdits: [{ chapterId: 12, label: "师徒", affinity: "close" as const, links: [{ untilChapter: 14 }] }] };
    expect(marks(answer({ history }))).toEqual([[2, 5, "师徒", "close", false]]);
  });

  it("reads nothing past position 0 when nothing is written, keeping plans and undated marks", () => {
    const planned = { at: 4, label: "决裂", planned: true, affinity: "hostile" as const, chapterId: 14, planId: 3, edit: null };
    const undated = { at: 0, label: "旧识", planned: false, affinity: null, chapterId: null, planId: null, edit: null };
    const a = answer({ marks: [planned, undated], history: { ...pair, changes: [change(12, "同盟")] } }, null);
    expect(marks(a)).toEqual([
      [0, null, "旧识", null, false],
      [4, null, "决裂", "hostile", true],
    ]);
  });

  it("keeps a track's own marks when it has no history", () => {
    const own = { at: 3, label: "同门", planned: false, affinity: "friendly" as const, chapterId: 13, planId: null, edit: null };
    expect(marks(answer({ marks: [own] }))).toEqual([[3, null, "同门", "friendly", false]]);
  });
});
