import { describe, expect, it } from "vitest";
import type { Tie, WorldDocument } from "./document";
import type { TieKind } from "../../../bridge/wireWorld";
import { applyOperation } from "./rows";
import { cardWording, tieDescription, wordingChanges } from "./wording";

const cards: Record<number, string> = { 1: "京城", 2: "渡口", 3: "青云门", 4: "盐", 7: "天剑宗" };
const names = (id: number) => cards[id];
const t = (id: string, kind: TieKind, from: number, to: number, more: Partial<Tie> = {}): Tie => ({
  id,
  kind,
  from,
  to,
  source: "author",
  since: "e1",
  ...more,
});
const doc = (ties: Tie[]): WorldDocument => ({
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } },
  eras: [{ id: "e1", title: "甲", weaveFactIds: [] }],
  ties,
  features: [],
  versions: [],
});

describe("wording relations", () => {
  it("describes a tie by its parts, naming deleted cards", () => {
    expect(tieDescription(t("a", "links", 1, 2, { mode: "water", carries: [4, 99] }), names)).toBe("京城 · 渡口 · 水路 · 盐、设定已删");
    expect(tieDescription(t("b", "cut", 1, 2, { mode: "road", label: "山崩", span: [0.25, 1] }), names)).toBe("京城 · 渡口 · 陆路 · 山崩 · 25%–100%");
  });

  it("groups a card's relations by label with sorted names, leaving out deleted cards and cuts of no road", () => {
    const board = doc([
      t("a", "holds", 3, 2),
      t("b", "holds", 3, 1),
      t("c", "stance", 7, 3, { label: "敌对" }),
      t("d", "has", 3, 99),
      t("e", "cut", 1, 2, { mode: "road", label: "大雪" }),
    ]);
    expect([...cardWording(board, "e1", 3, names)]).toEqual([
      ["管着", "京城、渡口"],
      ["来往", "天剑宗 · 敌对"],
    ]);
    expect([...cardWording(board, "e1", 1, names)]).toEqual([["归谁管", "青云门"]]);
  });

  it("lists what a change makes read differently, with 没写 for a missing side", () => {
    const before = doc([t("a", "holds", 3, 1)]);
    const after = applyOperation(before, "e1", { op: "set", tie: { kind: "holds", from: 7, to: 1, source: "ai" } });
    expect(wordingChanges(before, after, "e1", names)).toEqual([
      { card: 1, label: "归谁管", was: "青云门", now: "天剑宗" },
      { card: 3, label: "管着", was: "京城", now: "没写" },
      { card: 7, label: "管着", was: "没写", now: "京城" },
    ]);
    expect(wordingChanges(before, before, "e1", names)).toEqual([]);
  });
});
