import { describe, expect, it } from "vitest";
import type { TimelineEntity, TimelineLane } from "../../bridge/wireFacts";
import { linkChoices, LINK_CHOICES, saveFact, untilChoice, type FactEditTarget, type FactForm } from "./factEdits";
import { ordinalMap, unitsOf } from "./timelineModel";
import { chapters, lane, plan, seg } from "./testRows";

const ch = chapters(6);
const ords = ordinalMap(ch);
const novel = unitsOf(false);
const entity = (lanes: TimelineLane[]): TimelineEntity => ({ id: 1, name: "林舟", kind: "person", lanes, otherCount: 0 });
const form = (over: Partial<FactForm> = {}): FactForm => ({
  key: "境界",
  value: "金丹",
  targetId: null,
  action: "set",
  n: "4",
  untilChapter: null,
  note: "",
  color: null,
  ...over,
});
const target = (over: Partial<FactEditTarget> = {}): FactEditTarget => ({
  entity: entity([]),
  lane: null,
  link: false,
  multi: false,
  segment: null,
  plan: null,
  ...over,
});
const save = (t: FactEditTarget, f: FactForm) => saveFact(t, f, 5, ch, ords, novel);

describe("the fact editor's save", () => {
  it.each([
    ["a blank key", target(), form({ key: " " }), "请填写资料项和有效章号"],
    ["a chapter that is no number", target(), form({ n: "4.5" }), "请填写资料项和有效章号"],
    ["a number past 99999", target(), form({ n: "100000" }), "请填写资料项和有效章号"],
    ["a new key the card has", target({ entity: entity([lane()]) }), form(), "上面已经有了，请在原来的资料项添加变化"],
    ["a link without target", target({ link: true }), form({ key: "师门" }), "请选择关联对象"],
    ["a blank value", target(), form({ value: "  " }), "请填写变化后的值"],
    ["a colour that is no colour", target(), form({ color: "red" }), "请选择有效的颜色"],
    ["a plan at the beginning", target({ plan: plan() }), form({ n: "0" }), "请填写资料项和有效章号"],
  ])("refuses %s", (_, t, f, error) => {
    expect(save(t, f)).toEqual({ error });
  });

  it("adds a new key as a fact that creates its lane", () => {
    const out = save(target(), form({ note: "  " }));
    expect(out).toEqual({
      patch: {
        facts: [
          { before: null, after: { entityId: 1, key: "境界", value: "金丹", targetId: null, fromChapter: 104, untilChapter: null, sort: -1, moved: false } },
        ],
        plans: [],
        creatingLane: true,
      },
      toast: "已保存第 4 章的变化",
    });
  });

  it("saves a key beyond the frontier as a plan, and a base fact at 0", () => {
    const l = lane();
    const planned = save(target({ entity: entity([l]), lane: l }), form({ n: "9", note: "伏笔", color: "#112233" }));
    expect("patch" in planned && planned.patch.plans[0]).toEqual({
      before: null,
      after: {
        id: null,
        entityId: 1,
        key: "境界",
        value: "金丹",
        targetId: null,
        action: "set",
        chapterId: null,
        ordinal: 9,
        note: "伏笔",
        weaveRef: null,
        color: "#112233",
      },
    });
    expect("toast" in planned && planned.toast).toBe("已记下第 9 章的计划");
    const base = save(target({ entity: entity([l]), lane: l }), form({ n: "0" }));
    expect("toast" in base && base.toast).toBe("已保存从开头起的资料");
    expect("patch" in base && base.patch.creatingLane).toBeUndefined();
  });

  it("writes a new value over the lane's fact that starts at that chapter", () => {
    const s = seg(4, null);
    const l = lane({ segments: [seg(0, 4, {}, { value: "练气" }), s] });
    const out = save(target({ entity: entity([l]), lane: l }), form({ value: "元婴" }));
    expect("patch" in out && out.patch.facts).toEqual([{ before: s.row, after: { ...s.row, value: "元婴" } }]);
  });

  it("closes without a command when nothing changed", () => {
    const s = seg(3, null);
    const l = lane({ segments: [s] });
    expect(save(target({ entity: entity([l]), lane: l, segment: s }), form({ value: "筑基", n: "3" }))).toEqual({ close: true });
    const p = plan({ ordinal: 8 });
    expect(save(target({ entity: entity([l]), lane: l, plan: p }), form({ n: "8" }))).toEqual({ close: true });
  });

  it("updates an unchanged value's colour, end and start, and refuses a start past the frontier", () => {
    const s = seg(3, null, {}, { moved: true });
    const l = lane({ segments: [s] });
    const t = target({ entity: entity([l]), lane: l, segment: s });
    const out = save(t, form({ value: "筑基", n: "2", color: "#aa0000", untilChapter: 105, note: "记" }));
    expect(out).toEqual({
      patch: { facts: [{ before: s.row, after: { ...s.row, fromChapter: 102, untilChapter: 105, moved: false, color: "#aa0000", note: "记" } }], plans: [] },
      toast: "已更新状态条",
    });
    expect(save(t, form({ value: "筑基", n: "7" }))).toEqual({ error: "请拖动原关键帧到未来章，将这次变化改为计划" });
  });

  it("moves a plan when only its chapter changed", () => {
    const p = plan({ ordinal: 8, color: "#123456" });
    const l = lane({ plans: [p] });
    const out = save(target({ entity: entity([l]), lane: l, plan: p }), form({ n: "3", color: null }));
    expect(out).toEqual({
      patch: { facts: [], plans: [{ before: p, after: { ...p, chapterId: 103, ordinal: null, color: undefined } }] },
      toast: "已更新计划",
    });
  });
});

describe("the end chapter and link target fields", () => {
  const list = chapters(8);
  it.each<[string, string, number, unknown]>([
    ["blank lasts on", " ", 2, { chapterId: null }],
    ["a written chapter after the start", "5", 2, { chapterId: 105 }],
    ["the start itself", "2", 2, { chapterId: 102 }],
    ["before the start", "1", 2, { error: "结束的章号要在第 2–6 章之间" }],
    ["beyond the frontier", "7", 2, { error: "结束的章号要在第 2–6 章之间" }],
    ["not a number", "五", 0, { error: "结束的章号要在第 1–6 章之间" }],
  ])("%s", (_name, text, start, want) => {
    expect(untilChoice(text, start, 6, list, unitsOf(false))).toEqual(want);
  });

  it("offers at most 50 cards of the allowed types, searchable, keeping the current target", () => {
    const cards = Array.from({ length: 10_000 }, (_, i) => ({ id: i + 1, name: `门派${i + 1}`, type: i % 2 ? "faction" : "place" }));
    const all = linkChoices(cards, ["faction"], 2, "", 10_000);
    expect(all.shown.length).toBe(LINK_CHOICES + 1);
    expect(all.shown[0].id).toBe(10_000);
    expect(all.shown.every((c) => c.type === "faction" && c.id !== 2)).toBe(true);
    expect(all.more).toBe(5_000 - 1 - LINK_CHOICES - 1);
    expect(linkChoices(cards, null, 1, "门派777", null).shown.map((c) => c.id)).toEqual([777, 7770, 7771, 7772, 7773, 7774, 7775, 7776, 7777, 7778, 7779]);
  });

  it("refuses a person's 关系 as a new plain fact", () => {
    const person = { id: 1, name: "林舟", kind: "person", lanes: [], otherCount: 0 };
    const out = saveFact(
      { entity: person, lane: null, link: false, multi: false, segment: null, plan: null },
      form({ key: "关系", value: "x", n: "1" }),
      6,
      list,
      new Map(),
      unitsOf(false),
    );
    expect(out).toEqual({ error: "人物关系请在关系里编辑" });
  });
});
