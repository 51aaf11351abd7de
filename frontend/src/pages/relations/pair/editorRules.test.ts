import { describe, expect, it } from "vitest";
import type { LinkRow, PlanRecord } from "../../../bridge/wireRelations";
import type { CoursePoint } from "../relationModel";
import { keyframeDraft, keyframeDraftProblem, keyframeSend } from "./KeyframeEditor";
import { keyframeEntry, planEntry, sortedPlans } from "./PairMenu";
import { draftOfPlan, newPlanDraft, planPosition } from "./PlanEditor";
import { DRAFT_OPEN, PLAN_MOVING, planLock, planMoveKey, planMoving, setPlanMoving, watchPlanMoves } from "./planDrafts";

const link = (id: number, entityId: number, targetId: number, label: string): LinkRow => ({
  id,
  entityId,
  field: "关系",
  targetId,
  label,
  sort: 0,
  fromChapter: 3,
  untilChapter: null,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
});
const keyframe = (chapterId: number | null, ordinal: number, label: string, links?: LinkRow[]): CoursePoint => ({
  kind: "keyframe",
  ordinal,
  chapterId,
  level: "close",
  label,
  edit: { chapterId, label, affinity: "close", ...(links ? { links } : {}) },
});
const plan = (id: number, targetOrdinal: number | null, label: string): PlanRecord => ({ id, targetOrdinal, label, trigger: "" }) as PlanRecord;

describe("the plan editor's position line", () => {
  it.each([
    ["a chart click guesses", newPlanDraft(14, "hostile", true), "约第 14 章"],
    ["the new-plan button", newPlanDraft(6, "", false), "第 6 章"],
    ["a saved plan", draftOfPlan(plan(3, 9, "同盟")), "第 9 章"],
    ["a pending plan", draftOfPlan(plan(3, null, "同盟")), "章次待定"],
    ["a typed full-width ordinal, once adjusted", { ...newPlanDraft(1, "", false), ordinal: " １２ " }, "第 12 章"],
  ])("%s", (_, draft, line) => {
    expect(planPosition(draft, "章")).toBe(line);
    expect(draft.adjusting).toBe(false);
  });

  it("names the unit of a screenplay draft, and a chart click takes the level's label", () => {
    expect(planPosition({ ordinal: "", approximate: true }, "集")).toBe("集次待定");
    expect(newPlanDraft(4, "hostile", true)).toMatchObject({ label: "敌对", level: "hostile", approximate: true });
  });
});

describe("one plan draft or move per pair", () => {
  it.each([
    ["a draft, nothing else open", "draft", false, false, null],
    ["a draft while the plan moves", "draft", false, true, PLAN_MOVING],
    ["a move, nothing else open", "move", false, false, null],
    ["a move while a draft is open", "move", true, false, DRAFT_OPEN],
    ["a second move", "move", false, true, PLAN_MOVING],
  ] as const)("%s", (_, want, draftOpen, moving, refused) => {
    expect(planLock(want, { draftOpen, moving })).toBe(refused);
  });

  it("keeps the moves by book and pair token and tells the pages when one ends", () => {
    const told: boolean[] = [];
    const key = planMoveKey("/b/a.qsb", "pair:3");
    const stop = watchPlanMoves(() => told.push(planMoving(key)));
    setPlanMoving(key, true);
    expect(planMoving(planMoveKey("/b/a.qsb", "pair:4"))).toBe(false);
    expect(planMoving(planMoveKey("/b/other.qsb", "pair:3"))).toBe(false);
    setPlanMoving(key, false);
    stop();
    setPlanMoving(key, true);
    expect(told).toEqual([true, false]);
    setPlanMoving(key, false);
  });
});

describe("the keyframe editor", () => {
  const links = [link(21, 1, 2, "师父"), link(22, 2, 1, "徒弟")];

  it("checks each link's label for 48 characters, after the chapter checks", () => {
    const d = keyframeDraft(keyframe(3, 3, "师父", links), 3, "close", "师父");
    expect(keyframeDraftProblem(d, 5, [3], "章")).toBeNull();
    const long = { ...d, linkLabels: { ...d.linkLabels, 22: ` ${"徒".repeat(48)} ` } };
    expect(keyframeDraftProblem(long, 5, [3], "章")).toBeNull();
    expect(keyframeDraftProblem({ ...long, linkLabels: { ...long.linkLabels, 22: "徒".repeat(49) } }, 5, [3], "章")).toBe("关系说法最多 48 字。");
    expect(keyframeDraftProblem({ ...long, ordinal: "4", linkLabels: { 22: "徒".repeat(49) } }, 5, [3, 4], "章")).toBe("第 4 章已有作者关键帧。");
    expect(keyframeDraftProblem({ ...long, ordinal: "6" }, 5, [3], "章")).toBe("请输入 1 到 5 的章次。");
  });

  it.each([
    [
      "a new keyframe is created only, replacing the evidence's chapter, for the focused card",
      keyframeDraft(null, 4, "friendly", " 信任 ", 2),
      40,
      7,
      { command: "save", chapterId: 40, label: "信任", affinity: "friendly", options: { createOnly: true, replacesChapterId: 2, focusedEntityId: 7 } },
    ],
    [
      "a keyframe with links moves without a label, with its links and the typed labels",
      { ...keyframeDraft(keyframe(30, 3, "师父", links), 3, "close", "师父"), linkLabels: { 21: " 恩师 ", 22: "徒弟" } },
      40,
      null,
      { command: "move", from: 30, to: 40, label: undefined, affinity: "close", options: { expectedLinks: links, labels: [{ id: 21, label: "恩师" }] } },
    ],
    [
      "a keyframe with links saved where it stands names its first link's label",
      { ...keyframeDraft(keyframe(30, 3, "师父", links), 3, "", "师父"), linkLabels: { 21: "恩师", 22: "徒弟" } },
      30,
      null,
      { command: "save", chapterId: 30, label: "恩师", affinity: undefined, options: { expectedLinks: links, labels: [{ id: 21, label: "恩师" }] } },
    ],
    [
      "a keyframe without links moves with its label",
      { ...keyframeDraft(keyframe(30, 3, "旧识"), 3, "neutral", "旧识"), label: "宿敌 " },
      40,
      null,
      { command: "move", from: 30, to: 40, label: "宿敌", affinity: "neutral", options: undefined },
    ],
  ])("%s", (_, draft, to, focused, sent) => {
    expect(keyframeSend(draft, to, focused)).toEqual(sent);
  });
});

describe("the pair view's menu", () => {
  it("names the keyframes and sorts the plans, pending ones last", () => {
    expect([keyframe(null, 1, "同门", [link(1, 1, 2, "师姐")]), keyframe(null, 0, ""), keyframe(5, 5, "师父")].map((p) => keyframeEntry(p, "章"))).toEqual([
      "开篇 · 同门",
      "全局 · 未有依据",
      "第 5 章 · 师父",
    ]);
    const list = sortedPlans([plan(5, null, "和解"), plan(4, 9, "同盟"), plan(2, 9, "敌对"), plan(7, 3, "亲近")]);
    expect(list.map((p) => planEntry(p, 5, "集"))).toEqual(["第 3 集 · 已到目标集 · 亲近", "第 9 集 · 敌对", "第 9 集 · 同盟", "集次待定 · 和解"]);
  });
});
