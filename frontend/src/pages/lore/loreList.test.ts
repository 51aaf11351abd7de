import { describe, expect, it } from "vitest";
import type { EntitySummary } from "../../bridge/api";
import {
  ancestorsOf,
  cardAfterDelete,
  descendantIds,
  rangeBetween,
  foldedKey,
  listedCards,
  listRows,
  nameFromSearch,
  parentChoices,
  sameButParent,
  readFolded,
  typeChoices,
  typeCounts,
  typeLabel,
  writeFolded,
} from "./loreList";

const card = (id: number, type: string, name: string, parentId: number | null = null, aliases: string[] = []): EntitySummary => ({
  id,
  type,
  name,
  aliases,
  source: "manual",
  parentId,
});

// A small book: a sect with two members and a hall, a town, and a category card.
const BOOK: EntitySummary[] = [
  card(1, "person", "林照", null, ["阿照", "Lin Zhao"]),
  card(2, "person", "沈砚", null),
  card(3, "place", "青云宗"),
  card(4, "place", "藏经阁", 3),
  card(5, "place", "后山", 4),
  card(6, "place", "临水镇"),
  card(7, "custom:游戏项目", "赛艇"),
];

const names = (cards: EntitySummary[]) => cards.map((c) => c.name);
const shape = (rows: ReturnType<typeof listRows>) => rows.map((r) => `${"·".repeat(r.depth)}${r.card.name}${r.folded ? `[${r.hidden}]` : ""}`);

describe("types", () => {
  it.each([
    ["person", "人物"],
    ["rule", "规则"],
    ["custom:游戏项目", "游戏项目"],
    ["custom:", ""],
    ["Person", "Person"],
  ])("%s is shown as %s", (type, label) => {
    expect(typeLabel(type)).toBe(label);
  });

  it("lists the built-in types in their order, then the categories once each", () => {
    const choices = typeChoices([
      { id: "custom:游戏项目", label: "游戏项目" },
      { id: "custom:法宝", label: "法宝" },
      { id: "custom:游戏项目", label: "游戏项目" },
    ]);
    expect(choices.map((c) => c.label)).toEqual(["人物", "地点", "物品", "能力", "势力", "规则", "其他", "游戏项目", "法宝"]);
  });

  it("counts the cards of each type", () => {
    const counts = typeCounts(BOOK);
    expect([counts.get("person"), counts.get("place"), counts.get("custom:游戏项目"), counts.get("item")]).toEqual([2, 4, 1, undefined]);
  });
});

describe("filter and search", () => {
  it.each<[string, string[], string, string[]]>([
    ["no filter, no search: every card in list order", [], "", ["林照", "沈砚", "青云宗", "藏经阁", "后山", "临水镇", "赛艇"]],
    ["one type", ["place"], "", ["青云宗", "藏经阁", "后山", "临水镇"]],
    ["two types", ["person", "custom:游戏项目"], "", ["林照", "沈砚", "赛艇"]],
    ["a name part", [], "云", ["青云宗"]],
    ["an alias alone", [], "阿照", ["林照"]],
    ["without case, trimmed", [], "  lin ZHAO ", ["林照"]],
    ["blank search is no search", ["person"], "   ", ["林照", "沈砚"]],
    ["search within the filter", ["place"], "照", []],
    ["nothing matches", [], "不存在", []],
  ])("%s", (_case, filter, search, expected) => {
    expect(names(listedCards(BOOK, new Set(filter), search))).toEqual(expected);
  });

  it.each([
    ["a new name", " 白鹿 ", "白鹿"],
    ["a name that exists", "林照", ""],
    ["an alias that exists", "阿照", ""],
    ["a part of a name is still new", "林", "林"],
    ["blank", "  ", ""],
  ])("the search gives a new card its name: %s", (_case, search, name) => {
    expect(nameFromSearch(BOOK, search)).toBe(name);
  });
});

describe("rows", () => {
  it("hangs cards under their listed parent, in list order", () => {
    expect(shape(listRows(BOOK, "", new Set()))).toEqual(["林照", "沈砚", "青云宗", "·藏经阁", "··后山", "临水镇", "赛艇"]);
  });

  it("keeps a card whose parent is not listed at the top level", () => {
    const places = listedCards(BOOK, new Set(), "藏经阁");
    expect(shape(listRows(places, "", new Set()))).toEqual(["藏经阁"]);
    // A card listed before its parent still hangs under it.
    const reordered = [BOOK[4], BOOK[3], BOOK[2]];
    expect(shape(listRows(reordered, "", new Set()))).toEqual(["青云宗", "·藏经阁", "··后山"]);
  });

  it("is flat while there is search text", () => {
    const found = listedCards(BOOK, new Set(), "阁");
    expect(listRows([...found, BOOK[4]], "阁", new Set()).map((r) => r.depth)).toEqual([0, 0]);
  });

  it("hides a folded parent's descendants and counts them", () => {
    expect(shape(listRows(BOOK, "", new Set([3])))).toEqual(["林照", "沈砚", "青云宗[2]", "临水镇", "赛艇"]);
    // A fold inside a folded parent changes nothing above it.
    expect(shape(listRows(BOOK, "", new Set([3, 4])))).toEqual(["林照", "沈砚", "青云宗[2]", "临水镇", "赛艇"]);
    expect(shape(listRows(BOOK, "", new Set([4])))).toEqual(["林照", "沈砚", "青云宗", "·藏经阁[1]", "临水镇", "赛艇"]);
  });

  it("ignores a fold on a card without listed children", () => {
    const rows = listRows(BOOK, "", new Set([1, 5]));
    expect(rows.filter((r) => r.folded)).toEqual([]);
    expect(rows.find((r) => r.card.id === 3)?.hasChildren).toBe(true);
    expect(rows.find((r) => r.card.id === 5)?.hasChildren).toBe(false);
  });

  it("lists the cards of a parent cycle at the top level, with the cards under them", () => {
    const cycle = [card(1, "place", "甲", 2), card(2, "place", "乙", 3), card(3, "place", "丙", 1), card(4, "place", "丁", 2), card(5, "place", "戊", 5)];
    expect(shape(listRows(cycle, "", new Set()))).toEqual(["甲", "乙", "·丁", "丙", "戊"]);
  });

  it("walks a chain thousands deep without running out of stack", () => {
    const chain = Array.from({ length: 20000 }, (_, i) => card(i + 1, "place", `地${i + 1}`, i === 0 ? null : i));
    const rows = listRows(chain, "", new Set());
    expect(rows).toHaveLength(20000);
    expect(rows[19999].depth).toBe(19999);
    expect(listRows(chain, "", new Set([1]))[0].hidden).toBe(19999);
  });
});

describe("stored folds", () => {
  it.each([
    ["the novel draft", 1, "quillstead:lore-folded:/books/长河.dirad"],
    ["another draft", 2, "quillstead:lore-folded:/books/长河.dirad:2"],
  ])("are kept per book for %s", (_case, draftId, key) => {
    expect(foldedKey("quillstead:lore-folded:", "/books/长河.dirad", draftId, 1)).toBe(key);
  });

  it("read back what was written, and nothing from a damaged entry", () => {
    writeFolded("k", new Set([3, 9]));
    expect([...readFolded("k")]).toEqual([3, 9]);
    localStorage.setItem("k", "{oops");
    expect(readFolded("k").size).toBe(0);
    localStorage.setItem("k", JSON.stringify([1, "2", 3.5, null]));
    expect([...readFolded("k")]).toEqual([1]);
  });
});

describe("deleting", () => {
  it.each<[string, number[], number[], number | null, number[], number | null]>([
    ["the shown card in the middle: the next one takes its place", [1, 2, 3], [2], 2, [1, 3], 3],
    ["the shown card last: the one before", [1, 2, 3], [3], 3, [1, 2], 2],
    ["the only card: none", [7], [7], 7, [], null],
    ["another card: the shown one stays", [1, 2, 3], [1], 3, [2, 3], 3],
    ["several with the shown: the first after it that stays", [1, 2, 3, 4, 5], [2, 3, 5], 2, [1, 4], 4],
    ["several up to the end: the last", [1, 2, 3, 4], [3, 4], 3, [1, 2], 2],
    ["nothing shown: the last", [1, 2, 3], [1], null, [2, 3], 3],
  ])("%s", (_case, before, deleted, shown, after, next) => {
    expect(cardAfterDelete(before, new Set(deleted), shown, after)).toBe(next);
  });

  it.each<[number, number, number[]]>([
    [2, 4, [2, 3, 4]],
    [4, 2, [2, 3, 4]],
    [3, 3, [3]],
    [3, 9, []],
  ])("selects the range from %i to %i", (from, to, ids) => {
    expect(rangeBetween([1, 2, 3, 4, 5], from, to)).toEqual(ids);
  });

  it("finds every card below a parent, and none below a card in a cycle's tail", () => {
    expect([...descendantIds(BOOK, 3)].sort()).toEqual([4, 5]);
    expect(descendantIds(BOOK, 5).size).toBe(0);
    const cycle = [card(1, "place", "甲", 2), card(2, "place", "乙", 1), card(3, "place", "丙", 1)];
    expect([...descendantIds(cycle, 1)]).toEqual([3]);
  });
});

describe("parents to unfold", () => {
  it.each<[string, unknown[], number[]]>([
    ["a card and every parent above it", [5], [3, 4, 5]],
    ["a top card alone", [6], [6]],
    ["what is not a card id is skipped", ["5", null, 6], [6]],
  ])("%s", (_case, ids, expected) => {
    expect([...ancestorsOf(BOOK, ids)].sort()).toEqual(expected);
  });

  it("stops at a parent cycle", () => {
    const cycle = [card(1, "place", "甲", 2), card(2, "place", "乙", 1)];
    expect([...ancestorsOf(cycle, [1])].sort()).toEqual([1, 2]);
  });
});

describe("putting cards under a parent", () => {
  it.each<[string, number[], number[] | null]>([
    ["a place: every other place but those below it", [4], [3, 6]],
    ["a top place: none below it", [3], [6]],
    ["two places: neither of them nor what hangs below either", [5, 6], [3, 4]],
    ["a person: the other person", [1], [2]],
    ["cards of two types: nowhere", [1, 3], null],
    ["a category card: no other card of it", [7], []],
  ])("%s", (_case, ids, expected) => {
    expect(parentChoices(BOOK, ids)?.map((c) => c.id) ?? null).toEqual(expected);
  });

  it("keeps the editor only when a card read again moved in the tree and nothing else", () => {
    const shown = { ...BOOK[3], notes: "", excludes: [], fields: [], links: [], backlinks: [], biography: null };
    expect(sameButParent(shown, { ...shown, parentId: null })).toBe(true);
    expect(sameButParent(shown, { ...shown })).toBe(true);
    expect(sameButParent(shown, { ...shown, parentId: null, notes: "改过" })).toBe(false);
    expect(sameButParent(shown, { ...shown, type: "item" })).toBe(false);
  });
});
