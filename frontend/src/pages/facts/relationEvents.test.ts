import { describe, expect, it } from "vitest";
import type { RelationChange, RelationEvidence, RelationTrack } from "../../bridge/wireFacts";
import { answer, change, pair, passage } from "./relationHistoryFixture";
import {
  activityClass,
  arcRanges,
  axisLength,
  basisWording,
  clampView,
  eventBasis,
  evidenceEvents,
  pairStateAt,
  pairSummary,
  zoomView,
} from "./relationEvents";

const events = (changes: RelationChange[], authorEdits: NonNullable<RelationTrack["history"]>["authorEdits"] = []) => {
  const a = answer({ history: { ...pair, changes, authorEdits } });
  return evidenceEvents(a.tracks[0], a);
};

describe("activity class", () => {
  const action = (label: string, direction: string, relationKey: string | null, quote = "他出手了", e: Partial<RelationEvidence> = {}) =>
    activityClass(change(11, label, { direction, relationKey }), passage(1, 11, quote, { overview: "action", timeKind: "current", ...e }));
  it.each([
    ["counterplay between opposed sides", action("反制", "opposed", "counterplay"), "counterplay"],
    ["counterplay key needs opposed sides", action("反制", "mutual", "counterplay"), null],
    ["convergent agency", action("合力", "convergent", "agency_cooperation"), "aid"],
    ["one-sided imposition", action("逼迫", "aToB", "imposition"), "pressure"],
    ["clash by key", action("出手", "opposed", "duel"), "clash"],
    ["clash by fight word", action("偷袭对方", "opposed", null), "clash"],
    ["clash by label", action("再次交锋", "opposed", null), "clash"],
    ["clash needs opposed sides", action("再次交锋", "mutual", null), null],
    ["appeal by label", action("向师兄求援", "aToB", null), "appeal"],
    ["appeal by key", action("喊", "bToA", "callingforhelp"), "appeal"],
    ["aid by label", action("掩护", "convergent", null), "aid"],
    ["aid by key, one-sided", action("出力", "aToB", "rescue"), "aid"],
    ["rumoured clash", action("交手", "opposed", null, "据说两人交手了"), null],
    ["banter clash", action("交手", "opposed", null, "两人斗嘴一番"), null],
    ["revised passage", action("交手", "opposed", null, "他出手了", { revisedBy: { kind: "clarified" } }), null],
    ["state overview", action("交手", "opposed", null, "他出手了", { overview: "state" }), null],
  ])("%s", (_, got, want) => expect(got).toBe(want));
  it("identity changes have no activity", () => {
    expect(activityClass(change(11, "交手", { kind: "identity", direction: "opposed" }), passage(1, 11, "x", { overview: "action" }))).toBeNull();
  });
});

describe("basis of an event", () => {
  const basis = (c: RelationChange, e: Partial<RelationEvidence> = {}, level: RelationEvidence["affinity"] | null = null, ok = true) =>
    eventBasis(c, { ...c.evidence[0], ...e }, level ?? null, ok);
  it.each([
    ["recalled", basis(change(11, "同盟", { timeKind: "recalled" })), "recalled"],
    ["revised", basis(change(11, "同盟"), { revisedBy: { kind: "staged" } }), "revised"],
    ["revelation", basis(change(11, "同盟"), { revelationKind: "staged" }), "revelation"],
    ["a level", basis(change(11, "同盟"), {}, "friendly"), "state"],
    ["unanalysed chapter", basis(change(11, "同盟"), {}, null, false), "pending"],
    ["unanchored", basis(change(11, "同盟"), { end: 3 }), "pending"],
    ["hypothesis", basis(change(11, "同盟"), { overview: "hypothesis" }), "hypothesis"],
    ["identity", basis(change(11, "师父", { kind: "identity" })), "identity"],
    ["clash", basis(change(11, "交手", { direction: "opposed" }), { overview: "action", quote: "他出手了", end: 4 }), "conflict"],
    ["aid", basis(change(11, "掩护", { direction: "convergent" }), { overview: "action", quote: "他出手了", end: 4 }), "assistance"],
    ["insincere", basis(change(11, "开玩笑"), { overview: "action" }), "interaction"],
    ["one-sided attitude", basis(change(11, "冷眼", { direction: "aToB" }), { affinity: "strained" }), "attitude"],
    ["one-sided action is no attitude", basis(change(11, "冷眼", { direction: "aToB" }), { overview: "action", affinity: "strained" }), "interaction"],
    ["inferred", basis(change(11, "", {}), { overview: "inferred" }), "unclear"],
    ["opposed", basis(change(11, "争吵", { direction: "opposed" }), { overview: "action" }), "conflict"],
    ["fight word", basis(change(11, "追杀"), { overview: "action" }), "conflict"],
    ["cooperation word", basis(change(11, "联手"), { overview: "action" }), "assistance"],
    ["change of address is no cooperation", basis(change(11, "改口称兄"), { overview: "action" }), "interaction"],
    ["plain", basis(change(11, "见面"), { overview: "action" }), "interaction"],
  ])("%s", (_, got, want) => expect(got).toBe(want));

  it.each([
    ["revised", passage(1, 11, "x", { revisedBy: { kind: "clarified" } }), null, "推断已澄清"],
    ["revised", passage(1, 11, "x", { revisedBy: { kind: "staged" } }), null, "已有后文揭晓"],
    ["revised", passage(1, 11, "x", { revisedBy: "clarified" }), null, "已有后文揭晓"],
    ["revelation", passage(1, 11, "x", { revelationKind: "clarified" }), null, "后文澄清"],
    ["revelation", passage(1, 11, "x", { revelationKind: "controlled" }), null, "后文揭晓"],
    ["state", passage(1, 11, "x", { overview: "inferred" }), "close", "语境推断"],
    ["pending", passage(1, 11, "x", { overview: "inferred" }), null, "待核对依据"],
    ["state", passage(1, 11, "x"), "hostile", "敌对"],
    ["conflict", passage(1, 11, "x"), null, "对抗依据"],
  ] as const)("%s shows its label", (b, e, level, want) => expect(basisWording(b, e, level)).toBe(want));
});

describe("evidence events", () => {
  it("marks keyframes, turns, phases and glyphs", () => {
    const list = events([
      change(11, "结盟", {}, {}, "两人从此结为盟友"),
      change(12, "见面", {}, { overview: "action" }, "两人在城门见面"),
      change(13, "疏远", {}, {}, "两人从此疏远"),
    ]);
    expect(list.map((x) => [x.ordinal, x.level, x.glyph, x.keyframe, x.turn, x.basis, x.basisLabel, x.stateLabel, x.note])).toEqual([
      [1, "friendly", "✓", true, true, "state", "信任", "信任", "同盟"],
      [2, null, "·", false, false, "interaction", "互动依据", "见面", null],
      [3, "strained", "∿", true, true, "state", "紧张", "紧张", null],
    ]);
    expect(list[0].phase).toBe(110);
    expect(list[0].milestone).toBe("alliance");
  });

  it("gives no level in a chapter the author set, yet marks the reading there", () => {
    const edit = { id: 1, chapterId: 12, label: "敌对", affinity: "hostile" as const };
    const list = events([change(12, "结盟")], [edit]);
    expect(list.map((x) => [x.level, x.keyframe, x.marker, x.basis])).toEqual([[null, false, true, "interaction"]]);
  });

  it("reads recollections with their time and does not count them", () => {
    const list = events([change(12, "决裂", { timeKind: "recalled", occurredWhen: " 十年前 " }, {}, "他想起两人当年一刀两断")]);
    expect(list.map((x) => [x.recalled, x.glyph, x.basis, x.marker, x.occurredWhen, x.stateLabel, x.note, x.level])).toEqual([
      [true, "↶", "recalled", true, "十年前", "回忆", "十年前", null],
    ]);
  });

  it("marks the first contact once, on the keyframe of its chapter when there is one", () => {
    const meet = (chapterId: number, id: number, over: Partial<RelationEvidence> = {}) =>
      change(chapterId, "见面", { id }, { id, overview: "action", contactKind: "meeting", ...over }, "两人在城门见面");
    const plain = events([meet(11, 1, { timeKind: "recalled" }), meet(12, 2, { revisedBy: { kind: "impersonated" } }), meet(13, 3), meet(14, 4)]);
    expect(plain.map((x) => [x.ordinal, x.firstContact, x.glyph, x.stateLabel])).toEqual([
      [1, null, "↶", "回忆"],
      [2, null, "·", "见面"],
      [3, "meeting", "↔", "最早见面"],
      [4, null, "·", "见面"],
    ]);
    const withState = events([
      { ...change(13, "结盟"), evidence: [...change(13, "结盟").evidence, passage(3, 13, "两人在城门见面", { overview: "action", contactKind: "call" })] },
    ]);
    const marked = withState.find((x) => x.firstContact);
    expect([marked?.keyframe, marked?.glyph, marked?.note]).toEqual([true, "✓", "最早通话"]);
  });
});

describe("arc ranges", () => {
  it("groups consecutive chapters of one arc up to the end", () => {
    const cs = [1, 1, null, 2, 2, 1, 1].map((arcId, i) => ({ ordinal: i + 1, arcId }));
    expect(
      arcRanges(
        cs,
        [
          { id: 1, title: " 序幕 " },
          { id: 2, title: "" },
        ],
        6,
      ).map((r) => [r.key, r.label, r.from, r.to]),
    ).toEqual([
      ["1:1", "序幕", 1, 2],
      ["2:4", "第 4–5 章", 4, 5],
      ["1:6", "序幕", 6, 6],
    ]);
    const gap = [
      { ordinal: 1, arcId: 3 },
      { ordinal: 3, arcId: 3 },
    ];
    expect(arcRanges(gap, [], 9).map((r) => r.label)).toEqual(["第 1 章", "第 3 章"]);
  });
});

describe("axis", () => {
  it.each([
    [0, [], 12],
    [3, [], 9],
    [30, [], 40],
    [99990, [], 99999],
    [100200, [], 100200],
    [10, [25, 3.5, 200000], 25],
  ])("length for %i chapters", (n, shown, want) => expect(axisLength(n, shown)).toBe(want));

  it.each([
    [{ from: -3, to: 2 }, 10, { from: 0.5, to: 5.5 }],
    [{ from: 8, to: 14 }, 10, { from: 4.5, to: 10.5 }],
    [{ from: 3, to: 3.2 }, 10, { from: 3, to: 4 }],
    [{ from: 0, to: 50 }, 0, { from: 0.5, to: 1.5 }],
    [{ from: NaN, to: NaN }, 4, { from: 0.5, to: 4.5 }],
  ])("clamps %o", (view, length, want) => expect(clampView(view, length)).toEqual(want));

  it("zooms around the anchor and stays in range", () => {
    const z = zoomView({ from: 1, to: 11 }, Math.log(0.5) / 0.003, 0.5, 100);
    expect(z.from).toBeCloseTo(3.5);
    expect(z.to).toBeCloseTo(8.5);
    expect(zoomView({ from: 1, to: 11 }, 5000, 0, 20)).toEqual({ from: 0.5, to: 20.5 });
    const tight = zoomView({ from: 1, to: 2 }, -5000, 1, 20);
    expect(tight.to - tight.from).toBeCloseTo(1);
    expect(tight.from).toBeGreaterThanOrEqual(0.5);
  });
});

describe("pair state as of a chapter", () => {
  const at = (changes: RelationChange[], chapterId: number | null, authorEdits: NonNullable<RelationTrack["history"]>["authorEdits"] = []) => {
    const a = answer({ history: { ...pair, changes, authorEdits } });
    const st = pairStateAt(a.tracks[0], a, chapterId);
    return [st.ordinal, st.level, st.interaction?.label ?? null, st.turn, pairSummary(st)];
  };
  const story = [change(11, "结盟"), change(13, "决裂", {}, {}, "两人就此决裂")];
  it.each([
    ["before any chapter", at(story, null), [0, null, null, null, ""]],
    ["after the alliance", at(story, 12), [2, "friendly", "同盟", null, "同盟"]],
    ["at the falling out", at(story, 13), [3, "hostile", "决裂", { way: "apart", label: "决裂" }, "决裂"]],
    ["a missing chapter", at(story, 99), [0, null, null, null, ""]],
  ])("%s", (_, got, want) => expect(got).toEqual(want));

  it("turns closer and names both levels when the label stays", () => {
    const same = [
      change(11, "关系", { relationKey: "tension" }, { affinity: "strained" }),
      change(11, "关系", { id: 99, relationKey: "tension" }, { id: 98, start: 5, end: 13, affinity: "close" }),
    ];
    expect(at(same, 11)[3]).toEqual({ way: "closer", label: "紧张 → 亲近" });
  });

  it("lets the author's edit decide and narrows its links", () => {
    const edit = {
      chapterId: null,
      label: "旧识",
      links: [
        { untilChapter: 12, label: "同窗" },
        { untilChapter: 15, label: "  " },
        { untilChapter: 16, label: "宿敌" },
      ],
    };
    // The edit stands at the first chapter over the AI frame there, until its links end.
    const a = answer({ history: { ...pair, changes: [change(11, "结盟")], authorEdits: [edit] } });
    const st = pairStateAt(a.tracks[0], a, 14);
    expect([st.edit?.label, st.edit?.links?.length, st.interaction]).toEqual(["宿敌", 2, null]);
    const open = pairStateAt(a.tracks[0], a, null);
    expect([open.edit?.label, pairSummary(open)]).toEqual(["同窗", "同窗"]);
  });

  it("sums up what the two did when no state is read", () => {
    const fight = (chapterId: number, id: number) => change(chapterId, "交手", { id, direction: "opposed" }, { id, overview: "action" }, "两人当街交手");
    const a1 = at([fight(11, 1)], 12);
    const a2 = at([fight(11, 1), fight(12, 2)], 12);
    const help = at([change(11, "向师兄求援", { direction: "aToB" }, { overview: "action" }, "他开口求援")], 11);
    expect([a1[4], a2[4], help[4]]).toEqual(["", "多次交锋", "求援"]);
  });

  it("keeps identities by direction and reads a recollection apart", () => {
    const a = answer({
      history: {
        ...pair,
        changes: [
          change(11, "师父", { kind: "identity", direction: "aToB" }),
          change(12, "结盟"),
          change(12, "决裂", { id: 77, timeKind: "recalled" }, { id: 770 }, "他想起两人一刀两断"),
        ],
        authorEdits: [],
      },
    });
    const st = pairStateAt(a.tracks[0], a, 12);
    expect([pairSummary(st), st.recollection?.change.label, st.level]).toEqual(["师父 · 同盟", "决裂", "friendly"]);
  });
});
