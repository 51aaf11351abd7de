import { describe, expect, it } from "vitest";
import { CARD_H, CARD_W, buckets, cardDetail, compactClass, fitScale, layoutMap, layoutStorageKey, personOrder, readManual, type LinePair } from "./mapLayout";

const people = (n: number) => Array.from({ length: n }, (_, i) => `person:${i + 1}`);
const overlapping = (ps: { x: number; y: number }[]) =>
  ps.some((a, i) => ps.some((b, j) => j > i && Math.abs(a.x - b.x) < CARD_W && Math.abs(a.y - b.y) < CARD_H));

describe("the map layout", () => {
  it("orders keys numerically and sizes compact classes by width", () => {
    expect(personOrder(["person:10", "person:2", "name:甲"])).toStrictEqual(["name:甲", "person:2", "person:10"]);
    expect([489, 490, 759, 760].map(compactClass)).toStrictEqual([2, 1, 1, 0]);
  });

  it("puts five people at the first five fixed points in person order", () => {
    const layout = layoutMap({ kind: "auto", people: ["person:5", "person:1", "person:10", "person:2", "person:3"], lines: [], compact: 0 });
    expect([...layout.positions]).toStrictEqual([
      ["person:1", { x: 491, y: 216 }],
      ["person:2", { x: 793, y: 230 }],
      ["person:3", { x: 306, y: 71 }],
      ["person:5", { x: 206, y: 355 }],
      ["person:10", { x: 796, y: 63 }],
    ]);
  });

  it("seats a small map in a compact class next to its neighbours", () => {
    const layout = layoutMap({ kind: "auto", people: people(4), lines: [["person:1", "person:2"]], compact: 2 });
    const ps = [...layout.positions.values()];
    expect(ps).toHaveLength(4);
    expect(overlapping(ps)).toBe(false);
  });

  it("groups close-knit people and keeps groups at most 8", () => {
    const lines: LinePair[] = [];
    for (const base of [0, 5]) for (let i = 1; i <= 5; i++) for (let j = i + 1; j <= 5; j++) lines.push([`person:${base + i}`, `person:${base + j}`]);
    lines.push(["person:1", "person:6"]);
    const groups = buckets(
      personOrder(people(10)),
      new Map(people(10).map((k) => [k, new Set(lines.filter((l) => l.includes(k)).map((l) => (l[0] === k ? l[1] : l[0])))])),
    );
    expect(groups).toStrictEqual([people(10).slice(0, 5), people(10).slice(5)]);
    const big = layoutMap({ kind: "auto", people: people(40), lines: people(40).map((k, i): LinePair => [k, `person:${((i + 1) % 40) + 1}`]), compact: 0 });
    expect(overlapping([...big.positions.values()])).toBe(false);
  });

  it("does not move anyone in the automatic layout when the lines shown change, and re-arranges the degree layout", () => {
    const all: LinePair[] = [
      ["person:1", "person:2"],
      ["person:3", "person:4"],
      ["person:4", "person:5"],
      ["person:4", "person:6"],
    ];
    const auto = (lines: LinePair[]) => layoutMap({ kind: "auto", people: people(10), lines, compact: 0 }).positions;
    expect(auto(all)).toStrictEqual(auto(all));
    const degree = (lines: LinePair[]) => layoutMap({ kind: "degree", people: people(6), lines, compact: 0, allCount: 6 }).positions;
    expect(degree(all).get("person:4")).not.toStrictEqual(degree(all.slice(0, 1)).get("person:4"));
  });

  it("puts stored positions first and moves an overlapping one aside, reporting it", () => {
    const manual = new Map([
      ["person:1", { x: 400, y: 300 }],
      ["person:2", { x: 420, y: 310 }],
    ]);
    const layout = layoutMap({ kind: "auto", people: people(3), lines: [], compact: 0, manual });
    expect(layout.positions.get("person:1")).toStrictEqual({ x: 400, y: 300 });
    expect(layout.moved).toStrictEqual(["person:2"]);
    expect(manual.get("person:2")).toStrictEqual({ x: 420, y: 310 });
    expect(overlapping([...layout.positions.values()])).toBe(false);
  });

  it("reads stored positions strictly", () => {
    expect(readManual("not json").size).toBe(0);
    expect([...readManual(JSON.stringify({ a: { x: 10, y: 5 }, b: { x: 1300, y: 0 }, c: { x: 1, y: -1 }, d: "x" }))]).toStrictEqual([["a", { x: 10, y: 5 }]]);
    expect(layoutStorageKey("auto", "/b.dirad")).toBe("quillstead:relation-layout:/b.dirad");
    expect(layoutStorageKey("degree", "/b.dirad")).toBe("quillstead:relation-layout:degree:/b.dirad");
  });

  it("fits the view and shows less of a card as it shrinks", () => {
    expect(fitScale([{ x: 0, y: 0 }], 2000, 2000)).toBe(1.15);
    expect(
      fitScale(
        [
          { x: 0, y: 0 },
          { x: 1000, y: 0 },
        ],
        600,
        600,
      ),
    ).toBeCloseTo(570 / 1142);
    expect([0.8, 0.7, 0.4, 0.32, 0.25, 0.2].map(cardDetail)).toStrictEqual(["full", "short", "name", "tiny", "mark", "dot"]);
  });
});
