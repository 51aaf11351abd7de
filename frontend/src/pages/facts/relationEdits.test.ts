import { describe, expect, it } from "vitest";
import type { RelationAuthorEdit } from "../../bridge/wireFacts";
import { invertChange, relationIssues, rewriteEdit, saveRelation, type RelationForm, type RelationTarget } from "./relationEdits";
import type { Mark } from "./relationReading";
import { chapters } from "./testRows";
import { unitsOf } from "./timelineModel";

const u = unitsOf(false);
const pair = { key: "p", a: { key: "person:1", entityId: 1, name: "林舟" }, b: { key: "name:阿九", entityId: null, name: "阿九" } };
const mark = (over: Partial<Mark> = {}): Mark => ({
  at: 3,
  stop: null,
  label: "同盟",
  stateLabel: "同盟",
  affinity: "friendly",
  chapterId: 103,
  edit: null,
  planned: false,
  stateSegment: true,
  ...over,
});
const target = (m: Mark | null, over: Partial<RelationTarget> = {}): RelationTarget => ({
  cardId: 1,
  pair,
  marks: m ? [m] : [],
  mark: m,
  at: m?.at ?? 3,
  ...over,
});
const form = (over: Partial<RelationForm> = {}): RelationForm => ({ label: "同盟", tone: null, n: "3", ...over });
const save = (t: RelationTarget, f: RelationForm) => saveRelation(t, f, 6, chapters(8), u);

describe("the relation editor's save", () => {
  it.each([
    ["a bad number", target(mark()), form({ n: "3.5" }), { error: "请填写有效章号" }],
    ["chapter 0 when not opened there", target(mark()), form({ n: "0" }), { error: "请填写有效章号" }],
    ["a keyframe word of 49 characters", target(mark()), form({ label: "字".repeat(49) }), { error: "关系名称最多 48 字" }],
    ["an empty word on an existing plan", target(mark({ at: 7, planned: true, planId: 4 })), form({ label: " ", n: "7" }), { error: "请填写关系名称" }],
    ["a keyframe at a chapter the draft lacks", target(null, { at: 3 }), form({ n: "9", label: "x" }), "plan"],
    ["nothing changed", target(mark()), form(), { close: true }],
    ["the same word and tone already at the place", target(mark(), { mark: null }), form({ tone: "friendly" }), { close: true }],
  ])("%s", (_name, t, f, want) => {
    const out = save(t, f);
    if (want === "plan") expect("pair" in out && out.pair.change.kind).toBe("planEntry");
    else expect(out).toEqual(want);
  });

  it("refuses an unplanned place with no chapter of the draft", () => {
    expect(saveRelation(target(null, { at: 3 }), form({ n: "5", label: "x" }), 6, chapters(4), u)).toEqual({ error: "找不到这一章，请重新选择" });
  });

  it("accepts 80 characters on a plan and refuses 81", () => {
    const plan = target(mark({ at: 7, planned: true, planId: 4, note: "记" }));
    const ok = save(plan, form({ label: "字".repeat(80), n: "8" }));
    expect(ok).toEqual({
      pair: {
        actors: [{ name: "林舟", entityId: 1 }, { name: "阿九" }],
        change: {
          kind: "planEntry",
          id: 4,
          before: { ordinal: 7, label: "同盟", note: "记", affinity: "friendly" },
          after: { ordinal: 8, label: "字".repeat(80), affinity: "friendly", note: "记" },
        },
        toast: "已保存第 8 章的关系计划",
      },
    });
    expect(save(plan, form({ label: "字".repeat(81), n: "8" }))).toEqual({ error: "关系名称最多 80 字" });
  });

  it("names a new plan by its tone when the word is left empty", () => {
    const out = save(target(null, { at: 7 }), form({ label: "", tone: "strained", n: "7" }));
    expect("pair" in out && out.pair.change).toEqual({
      kind: "planEntry",
      id: null,
      before: null,
      after: { ordinal: 7, label: "紧张", affinity: "strained", note: "" },
    });
  });

  it("sends a keyframe over an AI state as a replacement of that chapter, keeping an untouched tone", () => {
    const out = save(target(mark()), form({ label: "决裂" }));
    expect("pair" in out && out.pair.change).toEqual({
      kind: "frame",
      chapterId: 103,
      before: null,
      after: { chapterId: 103, label: "决裂", affinity: "friendly", replacesChapterId: 103, links: [] },
    });
  });

  it("rewrites an author keyframe: its links take the tone, this card's link the word with its basis cleared", () => {
    const edit: RelationAuthorEdit = {
      chapterId: 103,
      label: "旧友",
      affinity: "friendly",
      links: [
        { id: 1, entityId: 2, label: "", relationBasis: "stated" },
        { id: 2, entityId: 1, label: "旧友", relationBasis: "stated" },
      ],
    };
    const out = save(target(mark({ edit, stateSegment: true, label: "旧友" })), form({ label: "仇人", tone: "strained" }));
    expect("pair" in out && out.pair.change).toEqual({
      kind: "frame",
      chapterId: 103,
      before: edit,
      after: {
        chapterId: 103,
        label: "仇人",
        affinity: "strained",
        links: [
          { id: 1, entityId: 2, label: "", relationBasis: "stated", affinity: "strained" },
          { id: 2, entityId: 1, label: "仇人", affinity: "strained" },
        ],
      },
    });
    expect(rewriteEdit({ chapterId: null, label: "a", basis: "inferred" }, 1, "a", "close")).toEqual({
      chapterId: null,
      label: "a",
      basis: "inferred",
      affinity: "close",
    });
  });

  it("states a link shown from the card's own lane as the keyframe its links make", () => {
    const row = {
      entityId: 1,
      key: "关系",
      value: "宿敌",
      targetId: 2,
      fromChapter: 103,
      untilChapter: null,
      sort: 0,
      moved: false,
      relationAffinity: "hostile" as const,
    };
    const out = save(target(mark({ row, label: "宿敌", affinity: "hostile", stateSegment: false })), form({ label: "旧友", tone: "friendly" }));
    expect("pair" in out && out.pair.change).toEqual({
      kind: "frame",
      chapterId: 103,
      before: { chapterId: 103, label: "宿敌", affinity: "hostile", links: [] },
      after: { chapterId: 103, label: "旧友", affinity: "friendly", links: [] },
    });
  });

  it("saves a card's own relation note as a fact of its relation lane", () => {
    const row = { entityId: 1, key: "关系", value: "孤身", targetId: null, fromChapter: 102, untilChapter: null, sort: 0, moved: false };
    const out = save(target(mark({ at: 2, row, label: "孤身" }), { pair: null }), form({ label: "结伴", n: "2" }));
    expect(out).toEqual({
      note: {
        patch: { facts: [{ before: row, after: { ...row, value: "结伴", relationAffinity: "friendly" } }], plans: [] },
        toast: "已保存第 2 章的变化",
      },
    });
  });

  it("inverts a change by exchanging its sides, naming a new plan by the answered id", () => {
    const after = { ordinal: 7, label: "x", note: "" };
    expect(invertChange({ kind: "planEntry", id: null, before: null, after }, 12)).toEqual({ kind: "planEntry", id: 12, before: after, after: null });
    const edit = { chapterId: 103, label: "x" };
    expect(invertChange({ kind: "frame", chapterId: 103, before: null, after: edit }, null)).toEqual({
      kind: "frame",
      chapterId: 103,
      before: edit,
      after: null,
    });
  });
});

describe("relation plans the text has reached", () => {
  it("asks once per pair, place and plan, only for due plans of the card's pairs", () => {
    const planned = (at: number, planId: number) => ({ at, label: "决裂", planned: true, affinity: "hostile" as const, chapterId: null, planId, edit: null });
    const fact = { at: 2, label: "同门", planned: false, affinity: null, chapterId: 102, planId: null, edit: null };
    const other = { key: "q", a: { key: "person:3", entityId: 3, name: "甲" }, b: { key: "person:4", entityId: 4, name: "乙" } };
    const relations = {
      chapters: [],
      lastWrittenOrdinal: 6,
      tracks: [
        { pair, marks: [fact, planned(4, 1), planned(4, 1), planned(4, 2), planned(7, 3)] },
        { pair: other, marks: [planned(3, 4)] },
      ],
    };
    expect(relationIssues(1, relations, 6).map((i) => [i.key, i.at, i.reason, i.mark.planId])).toEqual([
      ["与阿九", 4, "已写到这里，关系计划待确认", 1],
      ["与阿九", 4, "已写到这里，关系计划待确认", 2],
    ]);
  });
});
