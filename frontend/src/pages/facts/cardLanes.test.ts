import { describe, expect, it } from "vitest";
import type { FactsRelations, TimelineEntity } from "../../bridge/wireFacts";
import { cardLanes, groupKey, readGroupOpen, writeGroupOpen } from "./cardLanes";
import { lane, plan, seg } from "./testRows";

const kinds = new Map([
  [5, "faction"],
  [6, "faction"],
  [7, "person"],
]);
const names = new Map([
  [5, "青云宗"],
  [6, "天机阁"],
  [7, "沈言"],
]);
const person = (lanes: TimelineEntity["lanes"]): TimelineEntity => ({ id: 1, name: "林舟", kind: "person", lanes, otherCount: 0 });
const read = (e: TimelineEntity, relations: FactsRelations | null = null) =>
  cardLanes(
    e,
    relations,
    (id) => kinds.get(id),
    (id) => names.get(id) ?? "",
  );

describe("the rows of an opened card", () => {
  it("splits changed lanes, faction rows per target and what never changed", () => {
    const factions = lane({ key: "所属势力", multi: true, segments: [seg(0, null, {}, { targetId: 5 }), seg(3, null, {}, { targetId: 6 })] });
    const rows = read(person([lane({ key: "境界", segments: [seg(0, 3), seg(3, null)] }), lane({ key: "外貌", segments: [seg(0, null)] }), factions]));
    expect(rows.changed.map((r) => r.label)).toEqual(["境界"]);
    expect(rows.factions.map((r) => r.label)).toEqual(["天机阁"]);
    expect(rows.still.map((s) => s.name)).toEqual(["外貌", "青云宗"]);
  });

  it("names faction rows with their lane when the card has more than one faction lane", () => {
    const a = lane({ key: "所属势力", multi: true, segments: [seg(2, null, {}, { targetId: 5 })] });
    const b = lane({ key: "敌对势力", multi: true, plans: [plan({ key: "敌对势力", targetId: 6 })] });
    expect(read(person([a, b])).factions.map((r) => r.label)).toEqual(["青云宗 · 所属势力", "天机阁 · 敌对势力"]);
  });

  it("makes relation rows of the person's pairs and folds those without a dated mark", () => {
    const pair = (other: number, at: number) => ({
      pair: {
        key: `p${other}`,
        a: { key: "person:1", entityId: 1, name: "林舟" },
        b: { key: `person:${other}`, entityId: other, name: names.get(other) ?? "路人" },
      },
      marks: [{ at, label: "同门", planned: false, affinity: null, chapterId: null, planId: null, edit: null }],
    });
    const relations: FactsRelations = {
      chapters: [],
      lastWrittenOrdinal: 3,
      tracks: [pair(7, 2), pair(8, 0), { ...pair(9, 1), pair: { ...pair(9, 1).pair, a: { key: "person:4", entityId: 4, name: "别人" } } }],
    };
    const rows = read(person([lane({ key: "关系", segments: [seg(0, null)] })]), relations);
    expect(rows.relations.map((r) => r.label)).toEqual(["与沈言"]);
    expect(rows.still.map((s) => s.name)).toEqual(["与路人", "关系概括"]);
  });
});

describe("the fold of a lane group", () => {
  it("is kept per book, draft, card and group, and open only while stored as 1", () => {
    const key = groupKey("/books/a.dirad", 2, 9, "factions");
    expect(key).toBe('quillstead:fact-lane-group:["/books/a.dirad",2,9,"factions"]');
    expect(readGroupOpen(key)).toBe(false);
    writeGroupOpen(key, true);
    expect(localStorage.getItem(key)).toBe("1");
    expect(readGroupOpen(key)).toBe(true);
    writeGroupOpen(key, false);
    expect(localStorage.getItem(key)).toBeNull();
  });
});

describe("relation lane facts on relation rows", () => {
  const link = (start: number, value: string, target: number, over = {}) => seg(start, null, {}, { key: "关系", value, targetId: target, ...over });
  const track = (marks: FactsRelations["tracks"][number]["marks"]) => ({
    chapters: [],
    lastWrittenOrdinal: 6,
    tracks: [{ pair: { key: "p", a: { key: "person:1", entityId: 1, name: "林舟" }, b: { key: "person:7", entityId: 7, name: "沈言" } }, marks }],
  });
  const pairMark = (at: number, label: string, edit: Record<string, unknown> | null = null) => ({
    at,
    label,
    planned: false,
    affinity: null,
    chapterId: 100 + at,
    planId: null,
    edit: edit as never,
  });

  it("joins the pair's row except where a pair mark sits or a pair edit replaces the chapter", () => {
    const lanes = [lane({ key: "关系", multi: true, segments: [link(2, "同门", 7), link(3, "旧友", 7), link(4, "师兄", 7)] })];
    const rows = read(person(lanes), track([pairMark(2, "同窗"), pairMark(5, "决裂", { chapterId: 105, label: "决裂", replacesChapterId: 104 })]));
    expect(rows.relations.map((r) => [r.label, r.marks.map((m) => [m.at, m.label])])).toEqual([
      [
        "与沈言",
        [
          [2, "同窗"],
          [3, "旧友"],
          [5, "决裂"],
        ],
      ],
    ]);
  });

  it("gives a link target without a pair track its own row", () => {
    const rows = read(person([lane({ key: "关系", multi: true, segments: [link(2, "宿敌", 7)] })]), null);
    expect(rows.relations.map((r) => [r.id, r.label, r.pair?.b.entityId, r.marks.map((m) => m.label)])).toEqual([["link:7", "与沈言", 7, ["宿敌"]]]);
  });
});
