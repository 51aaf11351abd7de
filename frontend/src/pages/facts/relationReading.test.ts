import { describe, expect, it } from "vitest";
import type { FactsRelations, RelationChange } from "../../bridge/wireFacts";
import { answer, change, chapters, pair } from "./relationHistoryFixture";
import {
  anchorPassage,
  changesAsOf,
  chapterWording,
  frameInForce,
  oneSidedWording,
  levelOfLabel,
  readPassage,
  relationFrames,
  runsAndGaps,
  spans,
  trackMarks,
} from "./relationReading";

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
    const trust = (id: number) => change(id, "信任", {}, {}, "两人从此彼此信任");
    const a = answer({ history: { ...pair, changes: [trust(12), trust(13), change(15, "敌对")] } });
    expect(marks(a)).toEqual([
      [2, 5, "信任", "friendly", false],
      [5, null, "敌对", "hostile", false],
    ]);
  });

  it("starts a new bar at every alliance or truce, even at the same level", () => {
    // A second alliance of another direction is a change of its own, not a repeat of the first.
    const a = answer({ history: { ...pair, changes: [change(12, "同盟"), change(13, "同盟", { direction: "convergent" })] } });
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
    const base = change(12, "同盟", {}, {}, quote || "x");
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

  it("reads each change under the label it had at the last written chapter", () => {
    const history = [
      { chapterId: 12, label: "同盟", relationKey: "alliance", source: "ai" as const },
      { chapterId: 15, label: "决裂", relationKey: "fallingout", source: "author" as const },
    ];
    const c = change(12, "决裂", {
      labelHistory: history,
      evidence: [
        { id: 1, chapterId: 12, quote: "两人从此结为盟友", start: 0, end: 8, overview: "state" },
        { id: 2, chapterId: 15, quote: "与他就此决裂", start: 0, end: 6, overview: "state" },
      ],
    });
    const [at4] = changesAsOf([c], chapters, 4);
    expect([at4.label, at4.relationKey, at4.source, at4.evidence.map((e) => e.label)]).toEqual(["同盟", "alliance", "ai", ["同盟"]]);
    const [at6] = changesAsOf([c], chapters, 6);
    expect([at6.label, at6.source, at6.evidence.map((e) => e.label)]).toEqual(["决裂", "author", ["同盟", "决裂"]]);
    // Each passage keeps the state it told when it was written.
    expect(marks(answer({ history: { ...pair, changes: [c] } }, 4))).toEqual([[2, null, "同盟", "friendly", false]]);
    expect(marks(answer({ history: { ...pair, changes: [c] } }))).toEqual([
      [2, 5, "同盟", "friendly", false],
      [5, null, "决裂", "hostile", false],
    ]);
  });

  it("narrows passages to the written chapters and lends a change's time and affinity to its own passage", () => {
    const c = change(12, "路人", {
      timeKind: "recalled",
      occurredWhen: "少年时",
      affinity: "close",
      evidence: [
        { id: 5, chapterId: 12, quote: "甲", start: 9, end: 10 },
        { id: 7, chapterId: 14, quote: "乙", start: 3, end: 4 },
        { id: 6, chapterId: 12, quote: "丙", start: 1, end: 2 },
      ],
    });
    const [got] = changesAsOf([c], chapters, 3);
    expect(got.evidence.map((e) => [e.id, e.timeKind, e.affinity, e.occurredWhen])).toEqual([
      [6, "recalled", undefined, undefined],
      [5, "recalled", "close", "少年时"],
    ]);
    expect(changesAsOf([change(13, "同盟")], chapters, 2)).toEqual([]);
  });

  it("merges a change that repeats the last one on its channel, and keeps recalled and action-only changes apart", () => {
    const ids = (cs: ReturnType<typeof changesAsOf>) => cs.map((c) => [c.id, c.source, c.evidence.map((e) => e.id)]);
    const trust = (id: number, over: Partial<RelationChange> = {}) => change(11 + id, "信任", { id, ...over }, {}, "两人从此彼此信任");
    const actions = { evidence: [{ id: 99, chapterId: 15, quote: "他递过去一封信", start: 0, end: 7, overview: "action" as const }] };
    const cases: [string, RelationChange[], unknown][] = [
      ["a repeat", [trust(1), trust(3, { source: "author" })], [[1, "author", [120, 140]]]],
      [
        "a repeat after another kind",
        [trust(1), change(13, "敌对", { id: 2 }), trust(3)],
        [
          [1, "ai", [120, 140]],
          [2, "ai", [130]],
        ],
      ],
      [
        "a new label on the channel",
        [trust(1), change(13, "信赖", { id: 2 }), trust(3)],
        [
          [1, "ai", [120]],
          [2, "ai", [130]],
          [3, "ai", [140]],
        ],
      ],
      [
        "another direction",
        [trust(1), trust(3, { direction: "aToB" })],
        [
          [1, "ai", [120]],
          [3, "ai", [140]],
        ],
      ],
      [
        "another affinity",
        [trust(1), trust(3, { affinity: "close" })],
        [
          [1, "ai", [120]],
          [3, "ai", [140]],
        ],
      ],
      [
        "a recalled repeat",
        [trust(1), trust(3, { timeKind: "recalled" })],
        [
          [1, "ai", [120]],
          [3, "ai", [140]],
        ],
      ],
      [
        "an action-only repeat",
        [trust(1), trust(4, actions)],
        [
          [1, "ai", [120]],
          [4, "ai", [99]],
        ],
      ],
    ];
    for (const [name, changes, want] of cases) expect(ids(changesAsOf(changes, chapters, 6)), name).toEqual(want);
    // Two alliances of one direction are one alliance: only its first passage starts a new bar.
    expect(marks(answer({ history: { ...pair, changes: [change(12, "同盟"), change(13, "同盟", { id: 2 })] } }))).toEqual([
      [2, null, "同盟", "friendly", false],
    ]);
  });

  it.each<[string, Partial<RelationChange>, string | null]>([
    ["a teacher", { label: "师尊" }, "师父"],
    ["a pupil", { label: "弟子" }, "徒弟"],
    ["a blank label", { label: " ！" }, null],
    ["a respectful address", { label: "师尊", relationKey: "respectfuladdress" }, null],
  ])("reads the identity of %s", (_name, over, key) => {
    const c = change(12, "师父", { kind: "identity", direction: "aToB", ...over });
    const reading = readPassage(c, c.evidence[0]);
    expect(reading && [reading.channel, reading.key, reading.level]).toEqual(key === null ? null : ["identity:aToB", key, null]);
  });

  it("reads identities only from a passage or the setting, and never as a state", () => {
    const c = change(12, "师父", { kind: "identity", evidence: [] });
    expect([readPassage(c, null), readPassage({ ...c, source: "setting" as RelationChange["source"] }, null)?.key]).toEqual([null, "师父"]);
    expect(marks(answer({ history: { ...pair, changes: [change(12, "师父", { kind: "identity", direction: "aToB" })] } }))).toEqual([]);
  });

  it("tells the frame in force at a chapter, and the runs and gaps of a pair", () => {
    // An author keyframe at 3 whose link ends at 4, then an AI state at 6; the author's own
    // keyframe without links at 2 covers the beginning.
    const history = {
      ...pair,
      changes: [change(16, "敌对", {}, {}, "两人从此势不两立")],
      authorEdits: [
        { chapterId: 12, label: "旧识", affinity: "neutral" as const },
        { chapterId: 13, label: "师徒", affinity: "close" as const, links: [{ untilChapter: 14 }] },
      ],
    };
    const a = answer({ history });
    const frames = relationFrames(a.tracks[0], a);
    const inForce = [0, 1, 2, 3, 4, 5, 6].map((n) => frameInForce(frames, n)?.label ?? null);
    expect(inForce).toEqual([null, "旧识", "旧识", "师徒", "师徒", null, "敌对"]);
    expect(runsAndGaps(spans(frames, 6), 6)).toEqual({
      runs: [
        {
          steps: [
            { ordinal: 2, level: "neutral" },
            { ordinal: 3, level: "close" },
          ],
          to: 4.5,
        },
        { steps: [{ ordinal: 6, level: "hostile" }], to: 6.5 },
      ],
      gaps: [{ from: 4.5, to: 6 }],
    });
    // Nothing before the first state at 2 when it is the AI's: a gap from the beginning.
    const ai = answer({ history: { ...pair, changes: [change(12, "同盟")] } });
    const aiFrames = relationFrames(ai.tracks[0], ai);
    expect([frameInForce(aiFrames, 1), frameInForce(aiFrames, 4)?.label]).toEqual([null, "同盟"]);
    expect(runsAndGaps(spans(aiFrames, 6), 6).gaps).toEqual([{ from: 0.5, to: 2 }]);
  });

  it("words one-sided changes and chapters, and finds a passage again in a changed text", () => {
    const one = (kind: "identity" | "interaction", direction: string) => oneSidedWording({ kind, direction, label: "师父" }, "林舟", "沈言");
    expect([one("identity", "aToB"), one("identity", "bToA"), one("interaction", "aToB"), one("interaction", "bToA")]).toEqual([
      "沈言是林舟的师父",
      "林舟是沈言的师父",
      "林舟 → 沈言 · 师父",
      "沈言 → 林舟 · 师父",
    ]);
    expect([
      chapterWording({ ordinal: 3, title: "第3章 渡口" }, "章", false),
      chapterWording({ ordinal: 3, title: "第 3 集" }, "集", true),
      chapterWording(undefined, "章", false),
      chapterWording(undefined, "集", true),
    ]).toEqual(["第 3 章 · 渡口", "第 3 集", "章节已移除", "剧集已移除"]);
    const cases: [string, string, number | null, [number, number] | null][] = [
      ["at its stored range", "雾。\r\n江上雾", 3, [3, 5]],
      ["at its stored range among several", "江上雾，江上雾", 4, [4, 6]],
      ["moved, found once", "前文。江上雾", 0, [3, 5]],
      ["moved, found twice", "江上雾，江上雾", 9, null],
      ["gone", "晴天", 0, null],
    ];
    for (const [name, text, start, want] of cases)
      expect(anchorPassage(text, { quote: "江上", start, end: start === null ? null : start + 2 }), name).toEqual(want);
  });
});
