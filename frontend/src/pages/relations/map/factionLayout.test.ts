import { describe, expect, it } from "vitest";
import { CARD_H, CARD_W, layoutMap, type LinePair } from "../mapLayout";
import { clampToRegion, swapImprove, UNASSIGNED, type Faction } from "./factionLayout";

const people = (n: number) => Array.from({ length: n }, (_, i) => `person:${i + 1}`);
const inside = (p: { x: number; y: number }, r: { x: number; y: number; w: number; h: number }) =>
  p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
const overlapping = (ps: { x: number; y: number }[]) =>
  ps.some((a, i) => ps.some((b, j) => j > i && Math.abs(a.x - b.x) < CARD_W && Math.abs(a.y - b.y) < CARD_H));

describe("the faction layout", () => {
  const sect: Faction = { id: 7, name: "青云门" };
  const court: Faction = { id: 3, name: "朝廷" };
  const factions = new Map<string, Faction>([
    ["person:1", sect],
    ["person:2", sect],
    ["person:3", court],
    ["person:5", sect],
  ]);
  const lines: LinePair[] = [
    ["person:1", "person:2"],
    ["person:2", "person:4"],
    ["person:3", "person:5"],
  ];
  const layout = layoutMap({ kind: "faction", people: people(5), lines, compact: 0, factions });

  it("stands everyone in the region of the first faction, ordered by faction id, the unassigned last and to the right", () => {
    expect(layout.regions!.map((r) => [r.id, r.name])).toStrictEqual([
      [3, "朝廷"],
      [7, "青云门"],
      [null, UNASSIGNED],
    ]);
    const regionName = (k: string) => layout.regions![layout.regionOf!.get(k)!].name;
    expect(people(5).map(regionName)).toStrictEqual(["青云门", "青云门", "朝廷", UNASSIGNED, "青云门"]);
    for (const k of people(5)) expect(inside(layout.positions.get(k)!, layout.regions![layout.regionOf!.get(k)!])).toBe(true);
    expect(overlapping([...layout.positions.values()])).toBe(false);
  });

  it.each([
    { name: "fewer than 10 people sit in seats of 211 × 146", n: 6, compact: 0 as const, seat: [211, 146], heading: 78 },
    { name: "more people in wide classes sit in seats of 178 × 107", n: 30, compact: 1 as const, seat: [178, 107], heading: 78 },
    { name: "class 2 uses seats of 161 × 121 and a taller heading", n: 30, compact: 2 as const, seat: [161, 121], heading: 114 },
    { name: "more than 60 people in class 2 use seats of 161 × 119", n: 61, compact: 2 as const, seat: [161, 119], heading: 114 },
  ])("$name", ({ n, compact, seat, heading }) => {
    const f = new Map(people(n).map((k, i) => [k, { id: (i % 3) + 1, name: `势力${(i % 3) + 1}` }]));
    const placed = layoutMap({ kind: "faction", people: people(n), lines: [], compact, factions: f });
    const r = placed.regions![0];
    expect([r.seatW, r.seatH]).toStrictEqual(seat);
    expect(r.seatTop - r.y).toBe(heading);
    expect(overlapping([...placed.positions.values()])).toBe(false);
  });

  it("keeps a dragged card inside its own region", () => {
    const r = layout.regions![1];
    const far = clampToRegion({ x: -500, y: 99999 }, r, CARD_W, CARD_H);
    expect(far).toStrictEqual({ x: r.x + CARD_W / 2, y: r.y + r.h - CARD_H / 2 });
    const under = clampToRegion({ x: r.x + 100, y: r.y }, r, CARD_W, CARD_H);
    expect(under.y).toBe(r.seatTop + CARD_H / 2);
  });

  it("keeps a stored position in its region, and moves one from another region to a free seat of its own", () => {
    const sectRegion = layout.regions![1];
    const courtRegion = layout.regions![0];
    const inSect = { x: sectRegion.x + sectRegion.w / 2, y: sectRegion.seatTop + 40 };
    const manual = new Map([
      ["person:1", inSect],
      ["person:2", { x: courtRegion.x + 60, y: courtRegion.seatTop + 60 }],
    ]);
    const placed = layoutMap({ kind: "faction", people: people(5), lines, compact: 0, factions, manual });
    expect(placed.positions.get("person:1")).toStrictEqual(inSect);
    expect(placed.moved).toStrictEqual(["person:2"]);
    expect(inside(placed.positions.get("person:2")!, sectRegion)).toBe(true);
    expect(overlapping([...placed.positions.values()])).toBe(false);
  });

  it("moves people only when their membership changes, not on a new but equal map", () => {
    const again = layoutMap({ kind: "faction", people: people(5), lines, compact: 0, factions: new Map(factions) });
    expect(again.positions).toStrictEqual(layout.positions);
    const moved = layoutMap({ kind: "faction", people: people(5), lines, compact: 0, factions: new Map([...factions, ["person:4", court]]) });
    expect(moved.regions!.map((r) => r.name)).toStrictEqual(["朝廷", "青云门"]);
  });

  it("swaps people in a region so linked ones sit closer", () => {
    // A chain across one region: the ends of the chain should not both sit beside the hub.
    const f = new Map(people(9).map((k) => [k, sect]));
    const chain: LinePair[] = people(8).map((k, i) => [k, `person:${i + 2}`]);
    const placed = layoutMap({ kind: "faction", people: people(9), lines: chain, compact: 0, factions: f });
    const d = (a: string, b: string) => {
      const [p, q] = [placed.positions.get(a)!, placed.positions.get(b)!];
      return Math.hypot((p.x - q.x) / 211, (p.y - q.y) / 146);
    };
    const total = chain.reduce((s, [a, b]) => s + d(a, b), 0);
    expect(total).toBeLessThan(8 * 1.6);
  });
});

describe("the swap improvement's partners", () => {
  // a's line to d shortens when a takes b's place, next to d.
  it.each([
    ["one kind shared", [[0, 0, 0]], 900],
    ["a kind below 0 shared", [[-1, -1, 5]], 0],
    ["kinds that differ", [[0, 1, 0]], 0],
    [
      "the second kind shared",
      [
        [-1, -1, -1],
        [2, 2, 5],
      ],
      900,
    ],
  ])("%s", (_, kinds, ax) => {
    const order = ["a", "b", "d"];
    const near = new Map([
      ["a", new Set(["d"])],
      ["b", new Set<string>()],
      ["d", new Set(["a"])],
    ]);
    const positions = new Map([
      ["a", { x: 0, y: 0 }],
      ["b", { x: 900, y: 0 }],
      ["d", { x: 1000, y: 0 }],
    ]);
    swapImprove(
      order,
      near,
      positions,
      kinds.map((k) => Int32Array.from(k)),
      178,
      107,
    );
    expect(positions.get("a")!.x).toBe(ax);
  });
});
