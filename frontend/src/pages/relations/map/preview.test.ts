import { describe, expect, it } from "vitest";
import type { RelationPairState } from "../../../bridge/wireRelations";
import { chapter, link } from "../relationFixture";
import { mapPairs, pairIdentities, pairWords } from "../relationModel";
import { pairPreview, personPreview } from "./preview";

const byId = new Map([1, 2, 3, 4, 5, 6].map((n) => [100 + n, chapter(100 + n, n)]));
const lin = { key: "person:1", entityId: 1, name: "林远", storyRole: "主角" };
const su = { key: "person:2", entityId: 2, name: "苏晚" };
const zhao = { key: "person:3", entityId: 3, name: "赵衡" };
const teacher: RelationPairState = {
  key: "pair:1",
  a: lin,
  b: su,
  changes: [],
  authorEdits: [
    { chapterId: null, label: "朋友", links: [link("朋友", null, 104)] },
    { chapterId: 102, label: "师父", links: [link("师父", 102)] },
  ],
};
const friend: RelationPairState = {
  key: "pair:2",
  a: lin,
  b: zhao,
  changes: [],
  authorEdits: [{ chapterId: null, label: "盟友", links: [link("盟友", null)] }],
};
const read = { pairs: [teacher, friend], plannedPairs: [] } as never;
const spans = new Map([teacher, friend].map((p) => [p.key, pairIdentities(p, byId)]));

describe("the map's previews", () => {
  it("shows a person's role, factions, direct links and one row per pair", () => {
    const shown = mapPairs(read, spans, 3, "all", null);
    expect(personPreview("person:1", lin, shown, ["青云门"])).toStrictEqual({
      name: "林远",
      storyRole: "主角",
      factions: ["青云门"],
      direct: "2 条直连",
      rows: [
        { pairKey: "pair:1", other: "苏晚", kinds: "师徒" },
        { pairKey: "pair:2", other: "赵衡", kinds: "盟友" },
      ],
    });
    expect(personPreview("person:2", su, shown, []).direct).toBe("1 条直连");
  });

  it("shows each identity with its source, its span and its statements", () => {
    // The newer 师父 ends the opening 朋友 at chapter 2.
    expect(pairPreview(teacher, spans.get("pair:1")!, 1, byId, "章")).toStrictEqual([
      { kind: "朋友", source: "设定", when: "开篇 至第 2 章", statements: ["苏晚是林远的朋友"] },
    ]);
    expect(pairPreview(teacher, spans.get("pair:1")!, 3, byId, "章")).toStrictEqual([
      { kind: "师徒", source: "作者设定", when: "第 2 章起", statements: ["苏晚是林远的师父"] },
    ]);
    expect(pairPreview(teacher, spans.get("pair:1")!, 5, byId, "集").map((r) => r.when)).toStrictEqual(["第 2 集起"]);
  });

  it("shows the cards' relations that name no identity, each until the pair's next card link", () => {
    const told: RelationPairState = {
      key: "pair:3",
      a: lin,
      b: su,
      changes: [],
      authorEdits: [
        { chapterId: null, label: "", links: [link("", null)] },
        { chapterId: 103, label: "青梅竹马", links: [link("青梅竹马", 103)] },
        { chapterId: 105, label: "师父", links: [link("师父", 105)] },
      ],
    };
    const told3 = new Map([[told.key, pairIdentities(told, byId)]]);
    const at = (n: number) => mapPairs({ pairs: [told], plannedPairs: [] } as never, told3, n, "all", null);
    expect(at(1).map(pairWords)).toStrictEqual(["未有依据"]);
    expect(at(4).map(pairWords)).toStrictEqual(["青梅竹马"]);
    expect(at(4)[0].identities).toStrictEqual([]);
    // From chapter 5 the card names a teacher: the identity speaks, the words before it ended.
    expect(at(5).map(pairWords)).toStrictEqual(["师徒"]);
    expect(at(5)[0].said).toStrictEqual([]);
    expect(pairPreview(told, told3.get("pair:3")!, 1, byId, "章")).toStrictEqual([
      { kind: "未有依据", source: "设定", when: "开篇 至第 3 章", statements: [] },
    ]);
    expect(pairPreview(told, told3.get("pair:3")!, 4, byId, "章")).toStrictEqual([
      { kind: "青梅竹马", source: "作者设定", when: "第 3 章起 至第 5 章", statements: ["苏晚是林远的青梅竹马"] },
    ]);
  });
});
