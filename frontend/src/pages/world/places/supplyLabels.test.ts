import { describe, expect, it } from "vitest";
import { testBoard, tie } from "../fixtures";
import { offersSupply, supplyLabels } from "./supplyLabels";

const NAMES: Record<number, string> = { 1: "铁山", 2: "盐城", 3: "渡口", 10: "北军", 20: "铁", 21: "盐", 22: "马" };
const names = (id: number) => NAMES[id];

describe("faction and resource labels", () => {
  it("is offered with three placed places or a holding, not before", () => {
    expect(offersSupply(testBoard(["e1"], { 1: [0, 0], 2: [50, 0] }), "e1")).toBe(false);
    expect(offersSupply(testBoard(["e1"], { 1: [0, 0], 2: [50, 0], 3: [90, 0] }), "e1")).toBe(true);
    expect(offersSupply(testBoard(["e1"], {}, [tie("h", "holds", 10, 1)]), "e1")).toBe(true);
    expect(offersSupply(testBoard(["e1", "e2"], {}, [tie("h", "holds", 10, 1, { until: "e2" })]), "e2")).toBe(false);
  });

  it("lists what a place yields and what its holder has, only for the era's ties", () => {
    const doc = testBoard(["e1", "e2"], { 1: [0, 0], 2: [50, 0], 3: [90, 0] }, [
      tie("y", "yields", 1, 20),
      tie("h", "holds", 10, 2),
      tie("h1", "has", 10, 22),
      tie("h2", "has", 10, 21, { since: "e2" }),
    ]);
    expect([...supplyLabels(doc, "e1", names)]).toEqual([
      [1, "◆ 铁"],
      [2, "◇ 马"],
    ]);
    expect(supplyLabels(doc, "e2", names).get(2)).toBe("◇ 盐、马");
  });
});
