import { describe, expect, it } from "vitest";
import type { Tie, WorldDocument } from "./document";
import type { TieKind } from "../../../bridge/wireWorld";
import { CLEARANCE, cellPoint, layOutPlaces } from "./layout";
import { type Branch, type Step, SUGGESTION_BROKEN, toggleStep } from "./steps";
import { findPath, supplyOf } from "./supply";

const eras = [
  { id: "e1", title: "甲", weaveFactIds: [] },
  { id: "e2", title: "乙", weaveFactIds: [] },
];
let next = 0;
const tie = (kind: TieKind, from: number, to: number, more: Partial<Tie> = {}): Tie => ({
  id: `t${++next}`,
  kind,
  from,
  to,
  source: "author",
  since: "e1",
  ...more,
});
const board = (ties: Tie[]): WorldDocument => ({
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } },
  eras,
  ties,
  features: [],
  versions: [],
});

// 10 faction needing 4 iron; 1 mine yields it, linked to 2 a town that 10 holds.
const IRON = 4;
const supplied = () => [tie("needs", 10, IRON), tie("yields", 1, IRON), tie("links", 1, 2, { mode: "road", carries: [IRON] }), tie("holds", 10, 2)];

describe("supply of a needed item", () => {
  it.each([
    ["a road carrying it to a held town", supplied(), "能运到"],
    ["the faction holds it", [...supplied(), tie("has", 10, IRON)], "手里有"],
    ["no producing place", supplied().filter((t) => t.kind !== "yields"), "没写产地"],
    ["the road is cut", [...supplied(), tie("cut", 2, 1, { mode: "road", span: [0, 1], label: "山崩" })], "断供"],
    ["a cut of the water way leaves the road", [...supplied(), tie("cut", 1, 2, { mode: "water" })], "能运到"],
    ["the road carries other goods", [...supplied().slice(0, 2), tie("links", 1, 2, { mode: "road", carries: [9] }), tie("holds", 10, 2)], "断供"],
    ["a hostile faction holds the mine", [...supplied(), tie("holds", 11, 1), tie("stance", 11, 10, { label: "敌对" })], "断供"],
    ["a friendly faction holds the mine", [...supplied(), tie("holds", 11, 1), tie("stance", 11, 10, { label: "盟友" })], "能运到"],
    ["the mine itself is held", [tie("yields", 1, IRON), tie("holds", 10, 1)], "能运到"],
    [
      "a road that ended before the era",
      [...supplied().filter((t) => t.kind !== "links"), tie("links", 1, 2, { mode: "road", carries: [IRON], until: "e2" })],
      "断供",
    ],
  ])("%s", (_what, ties, expected) => {
    expect(supplyOf(board(ties), "e2", 10, IRON)).toBe(expected);
  });

  it("finds a way round a cut through a third place, and none without it", () => {
    const ties = [
      tie("links", 1, 2, { mode: "road" }),
      tie("cut", 1, 2, { mode: "road" }),
      tie("links", 1, 3, { mode: "water" }),
      tie("links", 3, 2, { mode: "road" }),
    ];
    expect(findPath(ties, [1], (p) => p === 2)).toEqual([1, 3, 2]);
    expect(findPath(ties.slice(0, 2), [1], (p) => p === 2)).toBeNull();
  });
});

describe("laying out places from their cells", () => {
  it("puts a lone place at its cell", () => {
    expect(cellPoint({ column: 3, row: 5 })).toEqual([175, 293]);
    expect(layOutPlaces([{ column: 3, row: 5 }])).toEqual([[175, 293]]);
  });

  it("moves a second place of the same cell out along the spiral until it is clear", () => {
    const [first, second] = layOutPlaces([
      { column: 4, row: 4 },
      { column: 4, row: 4 },
    ]);
    expect(first).toEqual([225, 240]);
    expect(Math.hypot(second[0] - first[0], second[1] - first[1])).toBeGreaterThanOrEqual(CLEARANCE);
    // k = 1 and 2 land 28 and 39.6 away, too close; k = 3 is the first turn far enough.
    expect(second[0]).toBeCloseTo(225 + Math.cos(7.2) * 28 * Math.sqrt(3), 9);
    expect(second[1]).toBeCloseTo(240 + Math.sin(7.2) * 28 * Math.sqrt(3), 9);
  });

  it("keeps spiralled points on the map and every point clear of the others in a crowded cell", () => {
    const points = layOutPlaces(Array.from({ length: 12 }, () => ({ column: 0, row: 0 })));
    for (const [x, y] of points.slice(1)) {
      expect(x).toBeGreaterThanOrEqual(24);
      expect(x).toBeLessThanOrEqual(976);
      expect(y).toBeGreaterThanOrEqual(22);
      expect(y).toBeLessThanOrEqual(605);
    }
    points.forEach((p, i) => points.slice(0, i).forEach((q) => expect(Math.hypot(p[0] - q[0], p[1] - q[1])).toBeGreaterThanOrEqual(CLEARANCE)));
  });
});

const step = (id: string, keys: string[], needs: string[] = []): Step => ({
  id,
  text: id,
  leap: null,
  basis: [],
  needs,
  ops: keys.map((key) => ({ op: "end", key })),
});
const branch = (id: string, steps: Step[]): Branch => ({ id, title: id, gist: "", steps, questions: [] });

describe("ticking the steps of a draft", () => {
  const branches = [
    branch("b1", [step("a", ["holds:1"]), step("b", ["has:3-4"]), step("c", ["needs:3-4"], ["a", "b"])]),
    branch("b2", [step("x", ["holds:1"]), step("y", ["yields:1-4"], ["x"])]),
  ];

  it("brings along the steps a step needs", () => {
    expect(toggleStep(branches, [], "c")).toEqual(["a", "b", "c"]);
  });

  it("unticks the steps that need an unticked one", () => {
    expect(toggleStep(branches, ["a", "b", "c"], "a")).toEqual(["b"]);
  });

  it("displaces a step of another branch that changes the same relation, with its dependents", () => {
    expect(toggleStep(branches, ["a", "b", "c"], "x")).toEqual(["b", "x"]);
    expect(toggleStep(branches, ["a", "b"], "y")).toEqual(["b", "x", "y"]);
  });

  it("re-adds a needed step that was ticked already after the others", () => {
    expect(toggleStep(branches, ["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggleStep(branches, ["b", "a"], "c")).toEqual(["a", "b", "c"]);
  });

  it("refuses a tick whose needs displace each other, or name no step", () => {
    const clash = [branch("b", [step("p", ["k"]), step("q", ["k"]), step("r", ["z"], ["p", "q"])])];
    expect(() => toggleStep(clash, [], "r")).toThrow(SUGGESTION_BROKEN);
    expect(() => toggleStep([branch("b", [step("s", ["k"], ["ghost"])])], [], "s")).toThrow(SUGGESTION_BROKEN);
  });
});
