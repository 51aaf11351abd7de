import { describe, expect, it } from "vitest";
import type { CardBacklink, CatalogueVolume, EntityLink, EntitySummary } from "../../bridge/api";
import { linkFields, timelineOf, type FieldDef } from "./cardFields";
import { heldLinks, inverseBacklinks, labelLimit, linkChoices, oppositeLabels, otherBacklinks, pickLink, relabel } from "./cardLinks";

const link = (field: string, targetId: number, extra: Partial<EntityLink> = {}): EntityLink => ({
  field,
  targetId,
  label: "",
  fromChapter: null,
  untilChapter: null,
  ...extra,
});
const def = (type: string, key: string): FieldDef => linkFields(type).find((d) => d.key === key)!;
const back = (sourceId: number, sourceType: string, field: string, label = ""): CardBacklink => ({
  sourceId,
  sourceName: `卡${sourceId}`,
  sourceType,
  field,
  label,
  fromTitle: "",
});
const card = (id: number, type: string, name: string, aliases: string[] = []): EntitySummary => ({ id, type, name, aliases, source: "manual", parentId: null });

const volumes: CatalogueVolume[] = [
  { id: 1, title: "卷", chapters: [11, 12, 13].map((id) => ({ id, volumeId: 1, title: `第${id - 10}章`, wordCount: 1, changeStatus: "clean", arcId: null })) },
];
const timeline = timelineOf(volumes);

describe("the card's own links", () => {
  it("keeps per target the link that holds, and counts a person's 角色关系 as 关系", () => {
    const links = [
      link("关系", 2, { label: "师父", untilChapter: 12 }),
      link("关系", 2, { label: "仇人", fromChapter: 12 }),
      link("角色关系", 3),
      link("势力", 4),
    ];
    expect(heldLinks(links, "person", def("person", "关系"), timeline)).toEqual([1, 2]);
  });

  it("keeps one link in all for a single field", () => {
    const links = [link("首领", 2), link("首领", 3, { fromChapter: 12 })];
    expect(heldLinks(links, "faction", def("faction", "首领"), timeline)).toEqual([1]);
  });

  it("replaces a single field's target and clears its label and basis", () => {
    const links = [link("所有者", 2, { id: 7, label: "原主人", relationBasis: "inferred" })];
    expect(pickLink(links, "item", def("item", "所有者"), 5, timeline, true)).toEqual([link("所有者", 5, { id: 7 })]);
  });

  it("starts a second link to a target at the frontier in the novel draft only", () => {
    const links = [link("关系", 2, { untilChapter: 12 })];
    const relation = def("person", "关系");
    expect(pickLink(links, "person", relation, 2, timeline, true)[1]).toEqual(link("关系", 2, { fromChapter: 13 }));
    expect(pickLink(links, "person", relation, 2, timeline, false)[1]).toEqual(link("关系", 2));
    expect(pickLink(links, "person", relation, 3, timeline, true)[1]).toEqual(link("关系", 3));
  });

  it("drops the relation basis with a new label", () => {
    expect(relabel([link("关系", 2, { label: "师父", relationBasis: "inferred" })], 0, "师兄")).toEqual([link("关系", 2, { label: "师兄" })]);
  });

  it("lets a person's relation keep a label longer than the usual limit", () => {
    expect([labelLimit("person", "关系", ""), labelLimit("person", "关系", "长".repeat(60)), labelLimit("faction", "成员", "")]).toEqual([48, 60, 40]);
  });

  it("offers cards of the allowed types, not this card nor the linked ones, found by alias", () => {
    const cards = [card(1, "person", "林照"), card(2, "person", "沈砚", ["砚哥"]), card(3, "person", "顾青"), card(4, "place", "青云宗")];
    const relation = def("person", "关系");
    expect(linkChoices(cards, relation, 1, new Set([3]), "").map((c) => c.id)).toEqual([2]);
    expect(linkChoices(cards, relation, 1, new Set(), "砚哥").map((c) => c.id)).toEqual([2]);
    expect(linkChoices(cards, relation, 1, new Set(), "", 1)).toHaveLength(1);
  });
});

describe("what other cards record", () => {
  const backlinks = [
    back(5, "faction", "成员", "外门弟子"),
    back(5, "faction", "首领"),
    back(6, "person", "角色关系", "徒弟"),
    back(7, "item", "所有者", "原主人"),
  ];

  it("shows a faction's 成员 and 首领 under a person's 势力, one entry per card", () => {
    expect(inverseBacklinks(backlinks, def("person", "势力"))).toEqual([{ sourceId: 5, sourceName: "卡5", fields: ["成员", "首领"], labels: ["外门弟子"] }]);
    expect(inverseBacklinks(backlinks, def("person", "关系")).map((b) => b.sourceId)).toEqual([6]);
  });

  it("lists back-links that no field takes up elsewhere", () => {
    expect(otherBacklinks(backlinks, "person")).toEqual([backlinks[3]]);
    expect(otherBacklinks(backlinks, "place")).toEqual(backlinks);
  });

  it("reads the labels a target records the other way", () => {
    expect(oppositeLabels(backlinks, 6)).toEqual(["徒弟"]);
    expect(oppositeLabels(backlinks, 5)).toEqual([]);
  });
});
