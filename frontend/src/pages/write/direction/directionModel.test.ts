import { describe, expect, it } from "vitest";
import type { CastEntry, DirectionRelated, RelationPlan, WeaveDocument } from "../../../bridge/wireFrames";
import type { AnchorView, RegistryView } from "../../../bridge/wireForeshadow";
import type { RelationTrack, TrackMark } from "../../../bridge/wireFacts";
import { chipText, currentRelation, ownMarks, planGroups, planText, slotSource, weaveLines } from "./directionModel";

const person = (key: string): CastEntry => ({ key, entityId: null, name: key });
const plan = (id: number, a: string, b: string, ordinal: number, label = ""): RelationPlan => ({
  id,
  a: person(a),
  b: person(b),
  pairKey: `${a}|${b}`,
  ordinal,
  label,
  affinity: label ? null : "close",
});
const related = (plans: RelationPlan[]): DirectionRelated => ({
  people: [],
  cast: ["甲", "乙", "丙", "丁", "戊"].map(person),
  plans,
  clues: [],
  clueDetails: [],
  extraClueIds: [],
  boundaries: [],
});

const DOC: WeaveDocument = {
  tracks: [{ id: "main", title: "主线", color: 3 }],
  facts: [
    { id: "e1", title: "雾夜", track: "main", note: "事件备注" },
    { id: "e2", title: "灯塔", track: "main" },
    { id: "s2", title: "", parentId: "e2", start: 20 },
    { id: "s1", title: "上岸", parentId: "e2", start: 10 },
  ],
  parts: [
    { id: "p1", title: "一", chapters: 3, occurrences: [{ id: "o1", factId: "e1", unitId: null, from: 0, span: 2, note: "" }] },
    { id: "p2", title: "二", chapters: 4, occurrences: [{ id: "o2", factId: "e2", unitId: null, from: 0, span: 4, note: "讲述备注" }] },
  ],
};

const SEVEN = Array<number | null>(7).fill(null);
const seat = (ordinal: number, topArcs = SEVEN) => ({ topArcs, index: ordinal - 1 });

describe("the direction bar's model", () => {
  it.each([
    [1, [["o1", "雾夜", "事件备注", true]]],
    [3, []],
    [4, [["o2", "灯塔：上岸", "讲述备注", false]]],
    [7, [["o2-segment-2", "灯塔：未命名事件", "", false]]],
  ])("chapter %i tells its part's events, scenes split by time", (ordinal, want) => {
    expect(weaveLines(DOC, seat(ordinal), null).map((l) => [l.occurrenceId, l.title, l.note, l.selectable])).toEqual(want);
  });

  it.each([
    ["no pick", null, undefined],
    ["a pick of the telling", "o1", true],
    ["a pick of a telling gone", "o9", undefined],
  ])("the slots of the target telling say whether it was picked: %s", (_name, picked, selected) => {
    const lines = weaveLines(DOC, seat(1), null);
    expect(slotSource(DOC, lines, picked, null)).toMatchObject({ tellingId: "o1" });
    expect(slotSource(DOC, lines, picked, null)?.selected).toBe(selected);
  });

  it("looks in the part named after the chapter's top-level arc before the running position", () => {
    const doc: WeaveDocument = {
      ...DOC,
      parts: [
        { id: "p1", title: "一", chapters: 2, occurrences: [{ id: "o1", factId: "e1", unitId: null, from: 0, span: 2, note: "" }] },
        {
          id: "manuscript-part-5",
          title: "五",
          chapters: 3,
          occurrences: [
            { id: "o3", factId: "e1", unitId: null, from: 0, span: 1, note: "" },
            { id: "o4", factId: "e1", unitId: null, from: 1, span: 1, note: "" },
          ],
        },
      ],
    };
    const ids = (topArcs: (number | null)[]) => weaveLines(doc, { topArcs, index: 2 }, null).map((l) => [l.occurrenceId, l.selectable]);
    expect(ids([5, null, 5])).toEqual([["o4", true]]);
    expect(ids([null, null, 5])).toEqual([["o3", true]]);
    expect(ids([null, null, null])).toEqual([["o3", true]]);
    expect(ids([5, 5, 5, 5])).toEqual([["o3", true]]);
  });

  it("tells nothing when the anchor names a telling the weave lost", () => {
    expect(weaveLines(DOC, seat(1), { occurrenceId: "gone", slotId: null, author: false })).toEqual([]);
    expect(weaveLines(DOC, seat(1), { occurrenceId: "gone", slotId: null, author: true })).toHaveLength(1);
  });

  it("groups near plans by pair, at most three pairs, the rest later", () => {
    const { near, later } = planGroups(
      related([
        plan(1, "甲", "乙", 6),
        plan(2, "甲", "丙", 5),
        plan(3, "甲", "丁", 7),
        plan(4, "乙", "戊", 8),
        plan(5, "甲", "乙", 12),
        plan(6, "甲", "乙", 4),
      ]),
      5,
    );
    expect(near.map((g) => [g.names, g.plans.map((p) => p.id)])).toEqual([
      ["甲和丙", [2]],
      ["甲和乙", [1]],
      ["甲和丁", [3]],
    ]);
    expect(later.map((g) => [g.names, g.plans.map((p) => p.id)])).toEqual([
      ["乙和戊", [4]],
      ["甲和乙", [5]],
    ]);
    expect(planText(plan(1, "甲", "乙", 6), 5)).toBe("计划 · 下一章 亲密");
    expect(planText(plan(1, "甲", "乙", 5, "结盟"), 5)).toBe("计划 · 本章 结盟");
  });

  it("finds the pair's relation as of the chapter among its marks", () => {
    const mark = (at: number, label: string, planned = false): TrackMark => ({
      at,
      label,
      planned,
      affinity: null,
      chapterId: null,
      planId: null,
      edit: null,
    });
    const track = (key: string, marks: TrackMark[]): RelationTrack => ({
      pair: { key, a: person("甲"), b: person("乙") },
      marks,
    });
    const tracks = [
      track("甲|丙", [mark(1, "仇人")]),
      track("甲|乙", [mark(0, "同乡"), mark(2, "朋友"), mark(4, "结盟", true), mark(7, "决裂"), mark(3, " ")]),
    ];
    const cases: [string, number, string | null][] = [
      ["甲|乙", 1, "同乡"], // an undated mark holds from the start
      ["甲|乙", 2, "朋友"],
      ["甲|乙", 5, "朋友"], // a plan is not the current relation, nor a blank label
      ["甲|乙", 7, "决裂"],
      ["甲|丙", 0, null],
      ["乙|丁", 9, null],
    ];
    for (const [pair, ordinal, want] of cases) expect([pair, ordinal, currentRelation(tracks, pair, ordinal)]).toEqual([pair, ordinal, want]);
    expect(currentRelation(null, "甲|乙", 3)).toBeNull();
  });

  it("names the target on the chip and counts the pressing reminders", () => {
    const clue = (kind: "due" | "overdue" | "dormant") => ({
      clueId: 1,
      title: "t",
      quote: "q",
      chapterId: 1,
      start: 0,
      due: kind === "dormant" ? { kind, since: 9 } : kind === "overdue" ? { kind, by: 2 } : { kind },
    });
    const [line] = weaveLines(DOC, seat(1), null);
    expect(chipText(line, true, [clue("due"), clue("overdue"), clue("dormant")])).toEqual({ label: "本章计划：雾夜", pressing: 2 });
    expect(chipText(line, false, []).label).toBe("本章计划");
  });
});

describe("the chapter's own foreshadow marks", () => {
  const anchor = (id: number, chapterId: number, start: number, quote: string) => ({ id, chapterId, start, quote }) as AnchorView;
  const registry = {
    session: "s",
    anchors: [anchor(1, 7, 40, "铜铃"), anchor(2, 7, 90, "铜铃又响"), anchor(3, 7, 10, "旧船"), anchor(4, 8, 0, "别章"), anchor(5, 7, 60, "信")],
    clues: [
      { id: 10, anchorId: 1, anchorIds: [1, 2], date: { chapterId: null, ordinal: null, source: null } },
      { id: 11, anchorId: 3, anchorIds: [3], date: { chapterId: null, ordinal: null, source: null } },
      { id: 12, anchorId: 4, anchorIds: [4], date: { chapterId: null, ordinal: null, source: null } },
    ],
    reveals: [{ id: 20, title: "铜铃的来历", kind: "reveal", anchorId: 5 }],
    links: [],
  } as RegistryView;

  it("gives a reminder its passages here and lists the other clues and reveals by start", () => {
    const { reminders, own } = ownMarks(registry, 7, new Set([10, 12]));
    expect([...reminders]).toEqual([[10, { quote: "铜铃", count: 2, anchorId: 1 }]]);
    expect(own.map((m) => [m.kind, m.text])).toEqual([
      ["clue", "旧船"],
      ["reveal", "铜铃的来历"],
    ]);
  });
});
