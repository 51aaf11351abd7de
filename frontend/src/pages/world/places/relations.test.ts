import { describe, expect, it } from "vitest";
import { testBoard, testCards, tie } from "../fixtures";
import { tiesInForce } from "../model/document";
import { SAME_NAME, cardForName, candidates, endRelation, itemUse, placeOnMap, putProp, relationChoices, relationTie, setRelation } from "./relations";

// 1 京城 and 2 渡口 are places, 3 青云门 and 4 天剑宗 factions, 5 盐 and 6 玉佩 items, 7 禁刀令 a rule.
const cards = testCards([
  [1, "place", "京城"],
  [2, "place", "渡口"],
  [3, "faction", "青云门"],
  [4, "faction", "天剑宗"],
  [5, "item", "盐"],
  [6, "item", "玉佩"],
  [7, "rule", "禁刀令"],
  [8, "person", "阿青"],
]);
const card = (id: number) => cards.find((c) => c.id === id)!;
const board = () => testBoard(["e1", "e2", "e3"], { 1: [100, 100], 2: [300, 100] }, [tie("y", "yields", 1, 5), tie("a", "at", 6, 2)]);

describe("relation choices", () => {
  it("offer by type, and an item only what fits its use", () => {
    const labels = (id: number) => relationChoices(board(), card(id)).map((c) => c.label);
    expect(labels(1)).toEqual(["归谁管", "这里产", "放着道具", "这里的规矩"]);
    expect(labels(3)).toEqual(["管着哪里", "手里有", "离不开", "和谁来往"]);
    expect(labels(5)).toEqual(["哪里产", "谁手里有", "谁离不开"]);
    expect(labels(6)).toEqual(["放在哪里"]);
    expect(labels(8)).toEqual([]);
    expect(itemUse(board(), 5)).toBe("resource");
    expect(itemUse(board(), 6)).toBe("prop");
  });

  it("list the other end's cards without the card itself, items by their use", () => {
    const doc = board();
    const [holds, has] = relationChoices(doc, card(3));
    expect(candidates(doc, cards, card(3), holds).map((c) => c.id)).toEqual([1, 2]);
    expect(candidates(doc, cards, card(3), has).map((c) => c.id)).toEqual([5]);
    const stance = relationChoices(doc, card(3))[3];
    expect(candidates(doc, cards, card(3), stance).map((c) => c.id)).toEqual([4]);
    const props = relationChoices(doc, card(1))[2];
    expect(candidates(doc, cards, card(1), props).map((c) => c.id)).toEqual([6]);
  });
});

describe("a card named at the other end", () => {
  const [, has] = relationChoices(board(), card(3));
  it.each([
    ["an existing item of the right use", "盐", { card: 5, create: null }],
    ["a new name", " 铁 ", { card: 20, create: { id: 20, type: "item", name: "铁" } }],
  ])("%s", (_, name, expected) => {
    expect(cardForName(board(), cards, 20, has, name)).toEqual(expected);
  });
  it.each([
    ["a blank name", "  ", "先写一个名字。"],
    ["a card of another type", "京城", SAME_NAME],
    ["a prop used as a resource", "玉佩", "这张卡已经用作道具，请从原卡调整。"],
    ["a name of 81 characters", "名".repeat(81), "名字最多 80 个字。"],
  ])("refuses %s", (_, name, text) => {
    expect(() => cardForName(board(), cards, 20, has, name)).toThrow(text);
  });
});

describe("setting and ending relations", () => {
  it("a stance set and then ended in one era leaves nothing in force there or later", () => {
    const stance = relationChoices(board(), card(3))[3];
    const set = setRelation(board(), "e2", relationTie(stance, 3, 4, "敌对"));
    const row = tiesInForce(set, "e3").find((t) => t.kind === "stance")!;
    expect(row).toMatchObject({ from: 3, to: 4, label: "敌对", source: "author", since: "e2" });
    const ended = endRelation(set, "e2", row);
    expect(["e1", "e2", "e3"].flatMap((e) => tiesInForce(ended, e)).filter((t) => t.kind === "stance")).toEqual([]);
  });

  it("a rule applied to an item names the item's type as its target", () => {
    const applies = relationChoices(board(), card(7))[0];
    expect(relationTie(applies, 7, 6, undefined, "item")).toEqual({ kind: "applies", from: 7, to: 6, source: "author", target: "item" });
    expect(relationTie(applies, 7, 1, undefined, "place")).toEqual({ kind: "applies", from: 7, to: 1, source: "author" });
  });

  it("a prop put at a place from a later era moves its relation and loses its own point", () => {
    let doc = placeOnMap(board(), "prop", 6, "e1", [50, 50]);
    expect(tiesInForce(doc, "e1").some((t) => t.kind === "at")).toBe(false);
    doc = putProp(doc, "e2", 6, 1);
    expect(tiesInForce(doc, "e2").find((t) => t.kind === "at")).toMatchObject({ from: 6, to: 1 });
    expect(doc.features.filter((f) => f.role === "prop").map((f) => [f.since, f.until ?? null])).toEqual([["e1", "e2"]]);
    const off = putProp(doc, "e3", 6, null);
    expect(tiesInForce(off, "e3").some((t) => t.kind === "at")).toBe(false);
    expect(tiesInForce(off, "e2").some((t) => t.kind === "at")).toBe(true);
  });

  it("a resource is not placed on the map", () => {
    expect(() => placeOnMap(board(), "prop", 5, "e1", [10, 10])).toThrow("资源不能直接放上图，请绑定到地点或势力。");
  });
});
