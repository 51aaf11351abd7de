import { describe, expect, it } from "vitest";
import { type Tie, type WorldDocument, tieKey, tiesInForce } from "./document";
import { END_BEFORE_START, applyOperation, applyOperations } from "./rows";
import type { SetTie } from "./steps";

const base = (ties: Tie[] = []): WorldDocument => ({
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } },
  eras: ["e1", "e2", "e3", "e4"].map((id) => ({ id, title: id, weaveFactIds: [] })),
  ties,
  features: [1, 2].map((place) => ({
    id: `p${place}`,
    shape: "point" as const,
    role: "place",
    points: [[place * 100, 50]],
    name: "",
    since: "e1",
    ref: { entity: place },
  })),
  versions: [],
});
const ids = () => {
  let n = 0;
  return () => `n${++n}`;
};
const stance: SetTie = { kind: "stance", from: 3, to: 7, source: "author", label: "敌对" };
const road: SetTie = { kind: "links", from: 1, to: 2, source: "author", mode: "road", carries: [] };
const spans = (doc: WorldDocument) => doc.ties.map((t) => [t.id, t.since, t.until ?? null]);

describe("rows over eras", () => {
  it("adding and then removing a relation in one era leaves nothing in force there or later", () => {
    const set = applyOperation(base(), "e2", { op: "set", tie: stance }, ids());
    expect(spans(set)).toEqual([["n1", "e2", null]]);
    const ended = applyOperation(set, "e2", { op: "end", key: "stance:3-7" });
    expect(ended.ties).toEqual([]);
  });

  it("a change in a later era splits the row there and keeps its end", () => {
    const doc = base([{ id: "t1", ...stance, since: "e1", until: "e4" }]);
    const next = applyOperation(doc, "e2", { op: "set", tie: { ...stance, label: "盟友" } }, ids());
    expect(spans(next)).toEqual([
      ["t1", "e1", "e2"],
      ["n1", "e2", "e4"],
    ]);
    expect(tiesInForce(next, "e3")[0].label).toBe("盟友");
    expect(doc.ties[0].until).toBe("e4");
  });

  it("a change in the era a row began keeps the row's id", () => {
    const doc = base([{ id: "t1", ...stance, since: "e2" }]);
    expect(spans(applyOperation(doc, "e2", { op: "set", tie: { ...stance, label: "中立" } }))).toEqual([["t1", "e2", null]]);
  });

  it("a new row stops at the next later row of the same relation", () => {
    const doc = base([{ id: "t9", ...stance, since: "e3" }]);
    expect(spans(applyOperation(doc, "e1", { op: "set", tie: stance }, ids()))).toEqual([
      ["t9", "e3", null],
      ["n1", "e1", "e3"],
    ]);
    expect(spans(applyOperation(doc, "e1", { op: "set", tie: stance, until: "e4" }, ids()))[1]).toEqual(["n1", "e1", "e3"]);
  });

  it("refuses a reopening era that is not after the start", () => {
    const cut: SetTie = { kind: "cut", from: 1, to: 2, source: "author", mode: "road", span: [0, 1] };
    for (const until of ["e2", "e1"]) {
      expect(() => applyOperation(base(), "e2", { op: "set", tie: cut, until })).toThrow(END_BEFORE_START);
    }
  });

  it("a new road gets a straight route line between its places with the same span", () => {
    const next = applyOperation(base(), "e2", { op: "set", tie: road, until: "e3" }, ids());
    expect(next.features.at(-1)).toEqual({
      id: "n2",
      shape: "line",
      role: "route",
      points: [
        [100, 50],
        [200, 50],
      ],
      name: "",
      since: "e2",
      until: "e3",
      ref: { tie: "n1" },
    });
  });

  it("a re-set road keeps its bends; ending it ends its line and its cut", () => {
    const fresh = ids();
    const drawn = applyOperation(base(), "e1", { op: "set", tie: road }, fresh);
    drawn.features.at(-1)!.points.splice(1, 0, [150, 300]);
    const cut: SetTie = { kind: "cut", from: 2, to: 1, source: "author", mode: "road", span: [0, 1] };
    const changed = applyOperations(
      drawn,
      "e2",
      [
        { op: "set", tie: { ...road, carries: [4] } },
        { op: "set", tie: cut },
      ],
      fresh,
    );
    const lines = changed.features.filter((f) => f.role === "route");
    expect(lines.map((l) => [l.since, l.until ?? null, l.points.length])).toEqual([
      ["e1", "e2", 3],
      ["e2", null, 3],
    ]);
    const ended = applyOperation(changed, "e3", { op: "end", key: tieKey(road) });
    expect(tiesInForce(ended, "e3")).toEqual([]);
    expect(tiesInForce(ended, "e2").map((t) => t.kind)).toEqual(["links", "cut"]);
    expect(ended.features.filter((f) => f.role === "route").map((l) => l.until)).toEqual(["e2", "e3"]);
  });
});
