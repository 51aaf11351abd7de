import { describe, expect, it } from "vitest";
import { testBoard, tie } from "../fixtures";
import { featuresInForce, tiesInForce } from "../model/document";
import { keepVersion } from "../model/draft";
import { applyOperation } from "../model/rows";
import { laterErasChanged, versionLook } from "./looks";

const names = (id: number) => ({ 1: "京城", 2: "渡口", 3: "青云门" })[id];

describe("looks of an era", () => {
  it("a kept version shows its own relations and route in its era, the board untouched", () => {
    const doc = testBoard(["e1", "e2", "e3"], { 1: [100, 100], 2: [300, 100] }, [tie("r", "links", 1, 2, { mode: "road", carries: [] })]);
    doc.features.push({
      id: "l",
      shape: "line",
      role: "route",
      points: [
        [100, 100],
        [200, 50],
        [300, 100],
      ],
      name: "",
      since: "e1",
      ref: { tie: "r" },
    });
    const version = keepVersion(doc, "e2", null, () => "v1");
    const now = applyOperation(applyOperation(doc, "e2", { op: "end", key: "links:1-2:road" }), "e2", {
      op: "set",
      tie: { kind: "holds", from: 3, to: 1, source: "author" },
    });
    const look = versionLook(now, "e2", version);
    expect(tiesInForce(look, "e2").map((t) => t.kind)).toEqual(["links"]);
    expect(featuresInForce(look, "e2").find((f) => f.role === "route")?.points).toEqual([
      [100, 100],
      [200, 50],
      [300, 100],
    ]);
    expect(tiesInForce(now, "e2").map((t) => t.kind)).toEqual(["holds"]);
  });

  it("names the later eras whose relations an update would change", () => {
    const doc = testBoard(["e1", "e2", "e3"], {}, [tie("s", "stance", 3, 4, { label: "盟友", until: "e3" })]);
    const after = applyOperation(doc, "e1", { op: "set", tie: { kind: "stance", from: 3, to: 4, source: "author", label: "敌对" } });
    doc.eras[1].title = "乙";
    after.eras[1].title = "乙";
    expect(laterErasChanged(doc, after, "e1", names)).toEqual(["乙"]);
  });
});
