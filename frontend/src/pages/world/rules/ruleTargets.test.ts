import { describe, expect, it } from "vitest";
import { counter, testBoard, testCards, tie } from "../fixtures";
import { type Feature, tiesInForce } from "../model/document";
import { changeRule, rulesOn, targetAt, targetTitle, targetsOfRule } from "./ruleTargets";

const cards = new Map(
  testCards([
    [1, "place", "京城"],
    [2, "place", "渡口"],
    [3, "faction", "青云门"],
    [7, "rule", "禁刀令"],
    [9, "place", "旧港"],
  ]).map((c) => [c.id, c]),
);
const marsh: Feature = {
  id: "m",
  shape: "area",
  role: "wetland",
  points: [
    [400, 400],
    [600, 400],
    [600, 600],
  ],
  name: "",
  since: "e1",
};
function board() {
  const doc = testBoard(["e1", "e2", "e3"], { 1: [100, 100], 2: [300, 100] }, [tie("r", "links", 1, 2, { mode: "road", carries: [] })]);
  doc.features.push(
    {
      id: "line",
      shape: "line",
      role: "route",
      points: [
        [100, 100],
        [300, 100],
      ],
      name: "",
      since: "e1",
      ref: { tie: "r" },
    },
    marsh,
  );
  doc.features.push({ id: "p9", shape: "point", role: "place", points: [[700, 100]], name: "", since: "e1", until: "e2", ref: { entity: 9 } });
  return doc;
}

describe("rules on the map", () => {
  it("a rule on a route that began earlier splits it at the era; only the later row lists it", () => {
    const doc = changeRule(board(), "e3", 7, { kind: "route", tie: "r" }, cards, false, counter());
    const rows = doc.ties.filter((t) => t.kind === "links").map((t) => [t.id, t.origin ?? null, t.since, t.until ?? null, t.rules ?? []]);
    expect(rows).toEqual([
      ["r", null, "e3", null, [7]],
      ["n1", "r", "e1", "e3", []],
    ]);
    const lines = doc.features.filter((f) => f.role === "route").map((f) => [f.ref, f.since, f.until ?? null]);
    expect(lines).toEqual([
      [{ tie: "r" }, "e3", null],
      [{ tie: "n1" }, "e1", "e3"],
    ]);
    expect(rulesOn(doc, "e2", { kind: "route", tie: "n1" })).toEqual([]);
    const lifted = changeRule(doc, "e3", 7, { kind: "route", tie: "r" }, cards, true);
    expect(lifted.ties.find((t) => t.id === "r")).not.toHaveProperty("rules");
  });

  it("a rule on a card is an applies tie, lifted by ending it", () => {
    const doc = changeRule(board(), "e2", 7, { kind: "card", id: 3 }, cards, false);
    expect(tiesInForce(doc, "e2").find((t) => t.kind === "applies")).toMatchObject({ from: 7, to: 3, target: "faction", since: "e2" });
    expect(targetsOfRule(doc, "e2", 7, cards).map((t) => t.title)).toEqual(["青云门"]);
    const lifted = changeRule(doc, "e2", 7, { kind: "card", id: 3 }, cards, true);
    expect(tiesInForce(lifted, "e2").some((t) => t.kind === "applies")).toBe(false);
  });

  it.each([
    ["a target that already has the rule", { kind: "shape", feature: "m" } as const, "「沼泽」已有这条规矩，未更改。"],
    ["a place hidden in the era", { kind: "card", id: 9 } as const, "目标或规矩已变化，请重新选择。"],
    ["a route no longer in force", { kind: "route", tie: "n1" } as const, "这条路线已变化，请重新选择。"],
  ])("refuses %s", (_, target, text) => {
    const split = changeRule(
      changeRule(board(), "e2", 7, { kind: "shape", feature: "m" }, cards, false),
      "e3",
      7,
      { kind: "route", tie: "r" },
      cards,
      false,
      counter(),
    );
    const doc = { ...split, ties: split.ties.map((t) => (t.id === "n1" ? { ...t, until: "e2" } : t)) };
    expect(() => changeRule(doc, "e3", 7, target, cards, false)).toThrow(text);
  });

  it("finds the target under a position, marks before areas", () => {
    const doc = board();
    const none = () => null;
    expect(targetAt(doc, "e1", [102, 98], 8, none)).toEqual({ kind: "card", id: 1 });
    expect(targetAt(doc, "e1", [560, 450], 8, none)).toEqual({ kind: "shape", feature: "m" });
    expect(targetAt(doc, "e1", [200, 100], 8, () => "r")).toEqual({ kind: "route", tie: "r" });
    expect(targetAt(doc, "e1", [900, 600], 8, none)).toBeNull();
    expect(targetTitle(doc, "e1", { kind: "route", tie: "r" }, cards)).toBe("京城 — 渡口 · 陆路");
  });
});
