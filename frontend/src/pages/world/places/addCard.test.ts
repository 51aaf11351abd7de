import { describe, expect, it } from "vitest";
import { testBoard, testCards } from "../fixtures";
import { pointHint, recordCard } from "./addCard";

const cards = testCards([
  [1, "place", "渡口"],
  [2, "faction", "北军"],
]);

describe("recording a card from the board", () => {
  it("places a new place at the chosen spot and sends it as a new card", () => {
    const doc = testBoard(["e1", "e2"]);
    const made = recordCard(doc, cards, 9, "place", "  青石镇 ", [120, 80], "e2");
    expect(made).toMatchObject({ kind: "save", card: 9, create: [{ id: 9, type: "place", name: "青石镇" }], notice: "设定已记下" });
    if (made.kind !== "save") throw new Error("saved");
    // A place that never had a point stands from the first era.
    expect(made.world.features).toMatchObject([{ role: "place", ref: { entity: 9 }, points: [[120, 80]], since: "e1" }]);
  });

  it("records without a place: only the new card, the document as it was", () => {
    const doc = testBoard(["e1"]);
    const made = recordCard(doc, cards, 9, "rule", "宵禁", null, "e1");
    expect(made).toMatchObject({ kind: "save", card: 9, create: [{ id: 9, type: "rule", name: "宵禁" }], notice: "设定已记下" });
    if (made.kind === "save") expect(made.world).toBe(doc);
  });

  it("reuses a card of the same name: opened without a spot, placed at one", () => {
    const doc = testBoard(["e1"]);
    expect(recordCard(doc, cards, 9, "faction", "北军", null, "e1")).toEqual({ kind: "open", card: 2 });
    const placed = recordCard(doc, cards, 9, "place", "渡口", [5, 5], "e1");
    expect(placed).toMatchObject({ kind: "save", card: 1, create: [], notice: "已使用原来的设定卡" });
  });

  it.each([
    ["", "place", null, "先写一个名字。"],
    ["北军", "place", [5, 5], "已经有同名设定，请直接选用原卡或换一个名字。"],
    ["渡口", "item", null, "已经有同名设定，请直接选用原卡或换一个名字。"],
    ["长".repeat(81), "place", null, "名字最多 80 个字。"],
  ] as const)("refuses %j as a %s", (name, type, spot, text) => {
    const doc = testBoard(["e1"]);
    const before = JSON.stringify(doc);
    expect(() => recordCard(doc, cards, 9, type, name, spot as [number, number] | null, "e1")).toThrow(text);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it("hints at the first place on an empty map", () => {
    expect([pointHint(false), pointHint(true)]).toEqual(["点一下地图，放第一个地点。", "点一下地图，放一个地点。"]);
  });
});
