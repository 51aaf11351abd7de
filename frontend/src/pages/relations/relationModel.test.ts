import { describe, expect, it } from "vitest";
import type { RelationPairState, RelationsRead } from "../../bridge/wireRelations";
import { chapter, link } from "./relationFixture";
import {
  axisTicks,
  chapterAxis,
  courseAt,
  dropVerdict,
  identityOf,
  impliedAffinity,
  keyframeProblem,
  labelForLevel,
  mapPairs,
  pairCourse,
  pairIdentities,
  planAreaEnd,
  planDraftProblem,
  clampOrdinal,
  readPlanOrdinal,
  reviewCount,
  type CoursePoint,
} from "./relationModel";

const chapters = Array.from({ length: 10 }, (_, i) => chapter(100 + i + 1, i + 1));
const byId = new Map(chapters.map((c) => [c.id, c]));
const a = { key: "person:1", entityId: 1, name: "林远" };
const b = { key: "person:2", entityId: 2, name: "苏晚" };
const pair = (over: Partial<RelationPairState> = {}): RelationPairState => ({ key: "pair:1", a, b, changes: [], authorEdits: [], ...over });

describe("labels", () => {
  it.each([
    ["师父", { kind: "师徒", role: "first" }],
    ["徒弟", { kind: "师徒", role: "second" }],
    ["师徒", { kind: "师徒", role: "mutual" }],
    ["朋友", { kind: "朋友", role: "mutual" }],
    [" 妻子 ", { kind: "夫妻", role: "second" }],
    ["师父们", null],
  ])("%s reads as %o", (label, expected) => expect(identityOf(label)).toStrictEqual(expected));

  it("implies a level only by a whole word, after NFKC and dropping marks", () => {
    expect(impliedAffinity("亲密")).toBe("close");
    expect(impliedAffinity("亲密无间")).toBe(null);
    expect(impliedAffinity("「敌对」！")).toBe("hostile");
    expect(labelForLevel("同盟", "hostile")).toBe("敌对");
    expect(labelForLevel("信任", "close")).toBe("亲近");
    expect(labelForLevel("邻居", "close")).toBe("邻居");
    expect(labelForLevel("　", "strained")).toBe("紧张");
  });
});

describe("the chapter axis", () => {
  it("holds the written chapters, selects the cutoff or the latest", () => {
    const axis = chapterAxis([...chapters].reverse(), 8, 103);
    expect(axis.axis.map((c) => c.ordinal)).toStrictEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(axis.latest?.id).toBe(108);
    expect(axis.selected?.id).toBe(103);
    expect(chapterAxis(chapters, 8, 110).selected?.id).toBe(108);
    expect(chapterAxis(chapters, null, undefined)).toMatchObject({ limit: 0, axis: [], selected: null });
    expect(axisTicks(axis.axis)).toStrictEqual([1, 3, 5, 6, 8]);
  });
});

describe("the map's identities", () => {
  it("reads a card link 师父 as the other person on the teacher side, until a newer one or its end", () => {
    const p = pair({ authorEdits: [{ chapterId: null, label: "师父", links: [link("师父", null, 106)] }] });
    const spans = pairIdentities(p, byId);
    expect(spans).toStrictEqual([{ kind: "师徒", firstKey: "person:2", from: 0, until: 6, source: "设定" }]);
    const read = { pairs: [p], plannedPairs: [] } as unknown as RelationsRead;
    const map = new Map([["pair:1", spans]]);
    expect(mapPairs(read, map, 5, "all", null)).toHaveLength(1);
    expect(mapPairs(read, map, 6, "all", null)).toHaveLength(0);
    expect(mapPairs(read, map, 5, "recent", null)).toHaveLength(0);
    expect(mapPairs(read, map, 5, "all", "person:3")).toHaveLength(0);
  });

  it("counts text identities only with a located quote in a current, scanned chapter", () => {
    const change = (chapterId: number, start?: number) => ({
      id: chapterId,
      chapterId,
      label: "朋友",
      kind: "identity" as const,
      direction: "mutual" as const,
      source: "ai" as const,
      evidence: [{ id: 1, chapterId, quote: "q", start, end: start === undefined ? undefined : start + 1 }],
      labelHistory: [],
    });
    const stale = new Map(byId);
    stale.set(104, chapter(104, 4, { status: "stale" }));
    const spans = pairIdentities(pair({ changes: [change(102, 0), change(103), change(104, 3)] }), stale);
    expect(spans.map((s) => [s.from, s.source])).toStrictEqual([[2, "正文"]]);
  });
});

describe("a pair's course", () => {
  const p = pair({
    authorEdits: [{ chapterId: 103, label: "同盟", links: [] }],
    changes: [
      { id: 1, chapterId: 103, label: "敌对", kind: "interaction", direction: "mutual", source: "ai", evidence: [], labelHistory: [] },
      { id: 2, chapterId: 105, label: "紧张", affinity: "strained", kind: "interaction", direction: "mutual", source: "ai", evidence: [], labelHistory: [] },
    ],
  });
  const points = pairCourse(p, byId, [{ id: 7, targetOrdinal: 12, label: "亲近" }], 10);

  it("orders keyframes, evidence and plans, the keyframe winning at its chapter", () => {
    expect(points.map((x) => [x.kind, x.ordinal])).toStrictEqual([
      ["evidence", 3],
      ["keyframe", 3],
      ["evidence", 5],
      ["plan", 12],
    ]);
    expect(courseAt(points, 4, 10)).toStrictEqual({ level: "friendly", label: "同盟", planned: false });
    expect(courseAt(points, 5, 10).level).toBe("strained");
    expect(courseAt(points, 12, 10)).toStrictEqual({ level: "close", label: "亲近", planned: true });
  });

  it("sizes the plan area from the written limit and the plans", () => {
    expect(planAreaEnd(0, [])).toBe(12);
    expect(planAreaEnd(10, [])).toBe(16);
    expect(planAreaEnd(30, [])).toBe(40);
    expect(planAreaEnd(30, [{ id: 1, targetOrdinal: 70, label: "" }])).toBe(70);
    expect(planAreaEnd(99990, [])).toBe(99999);
  });
});

describe("drags and drops", () => {
  const keyframe: CoursePoint = { kind: "keyframe", ordinal: 3, chapterId: 103, level: "friendly", label: "同盟" };
  it.each([
    ["keyframe", 0, 1],
    ["keyframe", 14, 10],
    ["evidence", 4.4, 4],
    ["plan", 3, 11],
    ["plan", 200000, 99999],
  ] as const)("a %s dragged to %d lands on %d", (kind, to, at) => expect(clampOrdinal(kind, to, 10)).toBe(at));

  it("refuses another keyframe's chapter, does nothing where it started, and follows the level with the label", () => {
    expect(dropVerdict(keyframe, 5, "friendly", [3, 5], "章")).toStrictEqual({ kind: "refused", text: "第 5 章已有作者关键帧。" });
    expect(dropVerdict(keyframe, 3, "friendly", [3], "章")).toStrictEqual({ kind: "none" });
    expect(dropVerdict(keyframe, 3, "hostile", [3], "章")).toStrictEqual({ kind: "move", ordinal: 3, level: "hostile", label: "敌对" });
    expect(dropVerdict({ ...keyframe, label: "" }, 4, "hostile", [3], "章")).toMatchObject({ label: "" });
    const plan: CoursePoint = { kind: "plan", ordinal: 12, chapterId: null, level: "close", label: "亲近", planId: 1 };
    expect(dropVerdict(plan, 15, "close", [15], "章")).toStrictEqual({ kind: "move", ordinal: 15, level: "close", label: "亲近" });
  });
});

describe("editor checks", () => {
  it.each([
    ["", "x", "", "请填写想变成的关系。"],
    ["甲".repeat(81), "", "", "关系名称最多 80 字。"],
    ["同盟", "因".repeat(401), "", "触发条件最多 400 字。"],
    ["同盟", "", "0", "章次请输入 1 到 99999 的整数，或留空。"],
    ["同盟", "", "100000", "章次请输入 1 到 99999 的整数，或留空。"],
    ["同盟", "", "１２", null],
    ["　同盟　", "", "", null],
  ])("plan %s / %s / %s", (label, trigger, ordinal, problem) => expect(planDraftProblem(label, trigger, ordinal, "章")).toBe(problem));

  it("reads a plan ordinal as pending when empty", () => {
    expect(readPlanOrdinal(" ")).toBe(null);
    expect(readPlanOrdinal("12")).toBe(12);
    expect(readPlanOrdinal("1.5")).toBe(undefined);
  });

  it.each([
    ["0", "", "请输入 1 到 10 的章次。"],
    ["11", "", "请输入 1 到 10 的章次。"],
    ["5", "", "第 5 章已有作者关键帧。"],
    ["3", "", null],
    ["4", "字".repeat(49), "关系说法最多 48 字。"],
  ])("keyframe at %s", (ordinal, label, problem) => expect(keyframeProblem(ordinal, label, 10, [3, 5], 3, "章")).toBe(problem));

  it("finds no valid chapter when nothing is written", () => {
    expect(keyframeProblem("1", "", 0, [], null, "章")).toBe("请输入 1 到 0 的章次。");
  });
});

it("counts what waits for the author up to the chapter, leaving out plain adoptions", () => {
  const item = (chapterId: number, over = {}) => ({
    evidence: { id: chapterId, chapterId, quote: "q" },
    from: "林远",
    to: "苏晚",
    label: "朋友",
    kind: "identity" as const,
    direction: "mutual" as const,
    reason: "需要核对",
    ignored: false,
    ...over,
  });
  const read = {
    pending: [item(102), item(106), item(103, { ignored: true }), item(104, { adoptable: true, reason: "已找到依据，待采用" }), item(105, { optional: true })],
    undated: [
      { from: a, to: b, label: "师父" },
      { from: a, to: null, label: "x", planOrdinal: 3 },
    ],
  } as unknown as RelationsRead;
  expect(reviewCount(read, byId, 5, false, null)).toBe(1);
  expect(reviewCount(read, byId, null, true, null)).toBe(3);
  expect(reviewCount(read, byId, 10, true, "person:9")).toBe(2);
});
