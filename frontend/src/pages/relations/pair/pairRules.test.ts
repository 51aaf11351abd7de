import { describe, expect, it } from "vitest";
import type { EntitySummary } from "../../../bridge/wireLore";
import type {
  LinkRow,
  PlanRecord,
  RelationAuthorEdit,
  RelationCastEntry,
  RelationChange,
  RelationCorrection,
  RelationPairState,
} from "../../../bridge/wireRelations";
import { editTarget, formOf, formProblem, openingRemoveLabel, openingSaveLabel, personChoices, saveRequest, scopeNotes } from "./editModel";
import { correctedChange, readingOfChange } from "./EvidenceReview";
import { planBaseline, planDraftKey } from "./planDrafts";
import { quotePlace } from "./quoteJump";

const person = (key: string, name: string, entityId: number | null = null): RelationCastEntry => ({ key, name, entityId });
const card = (id: number, name: string, type = "person") => ({ id, name, type, aliases: [], source: "", parentId: null }) as EntitySummary;
const link = (id: number, entityId: number, targetId: number, label: string, extra: Partial<LinkRow> = {}): LinkRow => ({
  id,
  entityId,
  field: "关系",
  targetId,
  label,
  sort: 0,
  fromChapter: null,
  untilChapter: null,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
  ...extra,
});
const lin = person("person:1", "林远", 1);
const su = person("person:2", "苏晚", 2);
const pairOf = (authorEdits: RelationAuthorEdit[], a = lin, b = su): RelationPairState => ({ key: "pair:7", a, b, changes: [], authorEdits });

describe("the people of the edit dialog", () => {
  it("adds the person cards the page does not list and says which of two equal names is which", () => {
    const choices = personChoices([lin, person("name:林远", "林远")], [card(1, "林远"), card(3, "赵衡"), card(4, "青云门", "faction")]);
    expect(choices.map((c) => c.label)).toEqual(["林远（人物卡 1）", "林远（正文称呼）", "赵衡"]);
    expect(choices[2]).toMatchObject({ key: "person:3", entityId: 3 });
  });
});

describe("the keyframe the edit dialog writes", () => {
  const opening = { chapterId: null, label: "同门", links: [link(11, 1, 2, "师姐", { relationBasis: "inferred" }), link(12, 2, 1, "师弟")] };
  const global = { chapterId: null, label: "旧识" };
  const atFive = { chapterId: 5, label: "师父", affinity: "close" as const };

  it.each([
    ["an opening keyframe with links", [opening], true, "保存开篇关系", "移除开篇节点", "开篇关系从第一章生效，沿用到下一次关系变化。"],
    ["a whole-book keyframe", [global], true, "应用到全局", "取消全局关系", "全局关系为「旧识」。"],
    ["none, two cards", [], true, "保存开篇关系", null, null],
    ["none, a name only", [], false, "应用到全局", null, null],
  ])("%s", (_, edits, cards, save, remove, note) => {
    const t = editTarget(lin, cards ? su : person("name:苏晚", "苏晚"), pairOf(edits), null);
    expect(openingSaveLabel(t)).toBe(save);
    if (remove) expect(openingRemoveLabel(t)).toBe(remove);
    expect(scopeNotes(t, false, "章")).toEqual(note ? [note] : []);
  });

  it("sends the shown links with their label changes, and another position its own links", () => {
    const t = editTarget(lin, su, pairOf([opening, atFive]), null);
    const form = { ...formOf(t.opening), linkLabels: { 11: " 师姐 ", 12: "　同门师弟　" } };
    expect(saveRequest(t, form, t.opening, null, 2)).toEqual({
      chapterId: null,
      label: "师姐",
      affinity: undefined,
      options: { expectedLinks: opening.links, labels: [{ id: 12, label: "同门师弟" }], focusedEntityId: 2 },
    });
    const atChapter = editTarget(lin, su, pairOf([opening, atFive]), 5);
    expect(saveRequest(atChapter, formOf(atChapter.atChapter), atChapter.atChapter, null, null)).toEqual({
      chapterId: null,
      label: "师父",
      affinity: "close",
      options: { expectedLinks: opening.links },
    });
    expect(scopeNotes(atChapter, true, "集")[0]).toBe("从本集起沿用到下一次关系变化或人物卡设定的结束集。");
  });

  it.each([
    ["a plain label of 48 characters passes", { label: " " + "师".repeat(48) + "　" }, null, null],
    ["a plain label of 49 fails", { label: "师".repeat(49) }, null, "关系说法最多 48 字。"],
    ["a link label of 49 fails", { linkLabels: { 12: "弟".repeat(49) } }, opening, "关系说法最多 48 字。"],
  ])("%s", (_, typed, shown, want) => {
    expect(formProblem({ ...formOf(shown), ...typed }, shown)).toBe(want);
  });
});

describe("the correction of an evidence", () => {
  const reading: RelationCorrection = {
    from: { name: "林远", entityId: 1 },
    to: { name: "苏晚", entityId: 2 },
    label: "师父",
    kind: "identity",
    direction: "forward",
    wordings: { from: { label: "师父" }, to: { label: "徒弟" } },
  };
  it.each([
    ["unchanged keeps cards and wordings", { from: " 林远", to: "苏晚　", label: "师父" }, reading],
    [
      "a new label drops the wordings",
      { from: "林远", to: "苏晚", label: " 师尊 " },
      { from: reading.from, to: reading.to, label: "师尊", kind: "identity", direction: "forward" },
    ],
    [
      "a renamed person loses the card",
      { from: "林远", to: "苏晴", label: "师父" },
      { from: reading.from, to: { name: "苏晴" }, label: "师父", kind: "identity", direction: "forward" },
    ],
  ])("%s", (_, typed, want) => {
    expect(correctedChange(reading, typed)).toEqual(want);
  });

  it("reads a pair change from b to a as from b", () => {
    const change: RelationChange = { id: 1, chapterId: 3, label: "盟友", kind: "interaction", direction: "bToA", source: "ai", evidence: [], labelHistory: [] };
    expect(readingOfChange(change, { id: 9, chapterId: 3, quote: "q" }, pairOf([]))).toEqual({
      from: { name: "苏晚", entityId: 2 },
      to: { name: "林远", entityId: 1 },
      label: "盟友",
      kind: "interaction",
      direction: "forward",
    });
  });
});

describe("a plan draft of a saved plan", () => {
  const plan: PlanRecord = { id: 4, targetOrdinal: 9, label: "决裂", trigger: "" };
  it.each([
    ["opened under this token", "pair:2", [], null, "ok"],
    ["the list still loading", "pair:1", null, null, "checking"],
    ["the list failed", "pair:1", null, "读取失败", "failed"],
    ["the same plan listed", "pair:1", [{ ...plan }], null, "ok"],
    ["the plan moved", "pair:1", [{ ...plan, targetOrdinal: 10 }], null, "changed"],
    ["the plan gone", "pair:1", [], null, "changed"],
    ["an affinity set since", "pair:1", [{ ...plan, affinity: "hostile" as const }], null, "changed"],
  ])("%s", (_, opened, list, error, want) => {
    expect(planBaseline({ plan, openedUnder: opened }, "pair:2", list, error).kind).toBe(want);
  });

  it("is keyed by the two people whatever the token and their order", () => {
    expect(planDraftKey("/b", pairOf([]))).toBe(planDraftKey("/b", { ...pairOf([], su, lin), key: "pair:99" }));
    expect(planDraftKey("/b", pairOf([]))).toBe(JSON.stringify(["/b", "person:1", "person:2"]));
  });
});

describe("the place of a quote", () => {
  it.each([
    ["at its stored place", "甲乙。甲乙。", "甲乙", 3, 3],
    ["found once elsewhere", "前文。林远拜师。", "林远拜师", 0, 3],
    ["twice without a valid place", "甲乙。甲乙。", "甲乙", 1, null],
    ["gone", "雨下了一夜。", "林远拜师", undefined, null],
    ["empty", "雨", "", 0, null],
  ])("%s", (_, text, quote, start, want) => {
    expect(quotePlace(text, quote, start)).toBe(want);
  });
});
