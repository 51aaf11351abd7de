import { describe, expect, it } from "vitest";
import type { EntityMoveResult, EntitySummary } from "../../bridge/api";
import { typeLabel } from "./loreList";
import { MoveHistory, dropOnCard, dropOnTop, dropSide, entryOf, movedText, parentsBefore, parentsOf, switchedDestination, type MoveEntry } from "./moves";

const card = (id: number, type: string, name: string, parentId: number | null = null): EntitySummary => ({
  id,
  type,
  name,
  aliases: [],
  source: "manual",
  parentId,
});
const a = card(1, "person", "林照");
const b = card(2, "person", "沈砚", 1);
const c = card(3, "person", "顾寒");
const place = card(4, "place", "青云山");

describe("a drop on a row", () => {
  it.each([
    [0, "above"],
    [10.7, "above"],
    [10.8, "below"],
    [29, "below"],
  ])("at %d px of a 30 px row lands %s", (y, side) => {
    expect(dropSide(y, 30)).toBe(side);
  });

  it("places one card of the row's type in the hierarchy, alone with Ctrl", () => {
    expect(dropOnCard([b], c, "above", false)).toEqual({
      destination: { kind: "hierarchy", placement: { kind: "above", targetId: 3 }, solo: false },
      converts: false,
    });
    expect(dropOnCard([b], c, "below", true)?.destination).toEqual({ kind: "hierarchy", placement: { kind: "below", targetId: 3 }, solo: true });
  });

  it("puts several cards, or one of another type, under the row's card, converting what differs", () => {
    expect(dropOnCard([a, b], c, "above", false)).toEqual({
      destination: { kind: "parent", parentId: 3, type: "person", allowTypeChange: false },
      converts: false,
    });
    expect(dropOnCard([a, place], c, "below", false)).toEqual({
      destination: { kind: "parent", parentId: 3, type: "person", allowTypeChange: true },
      converts: true,
    });
    expect(dropOnCard([place], c, "below", false)?.converts).toBe(true);
  });

  it("on a dragged card itself does nothing", () => {
    expect(dropOnCard([a, b], b, "below", false)).toBeNull();
  });

  it("outside the rows takes one card out of its hierarchy and several to the top", () => {
    expect(dropOnTop([b], true)).toEqual({ kind: "hierarchy", placement: { kind: "remove" }, solo: true });
    expect(dropOnTop([a, b], false)).toEqual({ kind: "top" });
  });
});

const answer = (movedIds: number[], undo: Record<string, unknown> | null, extra: Partial<EntityMoveResult> = {}): EntityMoveResult => ({
  movedIds,
  changedTypes: 0,
  backlinksRemoved: 0,
  undo,
  ...extra,
});

describe("the move history", () => {
  const hierarchy = { kind: "hierarchy" as const, placement: { kind: "below" as const, targetId: 3 }, solo: false };
  const entry = (tag: string): MoveEntry => entryOf([{ id: 2, type: "person" }], hierarchy, answer([2], { tag }, { canSwitchMode: true }), new Map([[2, 1]]))!;

  it("keeps only answers that moved something with a record", () => {
    expect(entryOf([], hierarchy, answer([], null), new Map())).toBeNull();
    expect(entryOf([], hierarchy, answer([], { members: [] }), new Map())).toBeNull();
    expect(entry("x")).toMatchObject({ undo: { tag: "x" }, canSwitchMode: true });
    expect(entryOf([], { kind: "top" }, answer([2], { tag: "y" }), new Map())?.canSwitchMode).toBe(false);
  });

  it("undoes newest first, redoes with the new record, and a new move drops the redo side", () => {
    const history = new MoveHistory("book");
    const [first, second] = [entry("1"), entry("2")];
    history.moved(first);
    history.moved(second);
    history.undone(second);
    expect(history.newestUndo()).toBe(first);
    expect(history.newestRedo()).toBe(second);
    const again = entry("2 again");
    history.redone(second, again);
    expect(history.newestUndo()).toBe(again);
    expect(history.canRedo).toBe(false);
    history.undone(again);
    history.moved(entry("3"));
    expect(history.canRedo).toBe(false);
  });

  it("ignores an undo or redo of an entry that is no longer the newest", () => {
    const history = new MoveHistory("book");
    const [first, second] = [entry("1"), entry("2")];
    history.moved(first);
    history.moved(second);
    history.undone(first);
    expect(history.newestUndo()).toBe(second);
    history.redone(first, entry("x"));
    expect(history.canRedo).toBe(false);
  });

  it("a mode switch replaces the newest entry", () => {
    const history = new MoveHistory("book");
    history.moved(entry("1"));
    const switched = entry("switched");
    history.switched(switched);
    history.undone(switched);
    expect(history.canUndo).toBe(false);
    expect(history.newestRedo()).toBe(switched);
    expect(switchedDestination(hierarchy)).toEqual({ ...hierarchy, solo: true });
    expect(switchedDestination({ kind: "top" })).toBeNull();
  });
});

describe("the parents an undo opens up", () => {
  it("are those the cards it put back had before the move, children of another type included", () => {
    const child = card(5, "item", "玉佩", 4);
    const before = parentsBefore([{ id: 4, type: "place" }], [a, b, c, place, child, card(6, "place", "后山", 4)]);
    expect([...before]).toEqual([
      [4, null],
      [5, 4],
      [6, 4],
    ]);
    const entry = entryOf([{ id: 4, type: "place" }], { kind: "type", type: "person" }, answer([4], {}), before)!;
    expect(parentsOf(entry, [4, 5, 6, 99])).toEqual([4]);
  });
});

describe("the notice of a move", () => {
  const names = new Map([a, b, c, place].map((x) => [x.id, x.name]));
  const name = (id: number) => names.get(id) ?? "";
  const one = [{ id: 2, type: "person" }];
  const two = [
    { id: 1, type: "person" },
    { id: 4, type: "place" },
  ];
  it.each([
    [one, { kind: "hierarchy", placement: { kind: "below", targetId: 3 }, solo: false }, 0, "已把「沈砚」连同下级移为「顾寒」的下级"],
    [one, { kind: "hierarchy", placement: { kind: "above", targetId: 3 }, solo: true }, 0, "已把「沈砚」移为「顾寒」的上级"],
    [one, { kind: "hierarchy", placement: { kind: "remove" }, solo: true }, 0, "已把「沈砚」移出层级，下级留在原处"],
    [two, { kind: "parent", parentId: 3, type: "person", allowTypeChange: true }, 0, "已把 2 个设定放到「顾寒」下"],
    [two, { kind: "top" }, 0, "已把 2 个设定移到列表顶层"],
    [one, { kind: "type", type: "place" }, 2, "已把「沈砚」改成地点，别的设定指向它的 2 条关联已去掉"],
  ] as const)("%j to %j", (sources, destination, backlinks, text) => {
    expect(movedText({ sources: [...sources], destination }, answer([2], {}, { backlinksRemoved: backlinks }), name, typeLabel)).toBe(text);
  });
});
