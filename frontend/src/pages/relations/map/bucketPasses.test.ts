import { describe, expect, it } from "vitest";
import { heroOf, placeHero, swapInBuckets, type Buckets } from "./bucketPasses";

/** Buckets from lists of members and the lines between everyone. */
function bucketsOf(groups: string[][], lines: [string, string][]): Buckets {
  const order = groups.flat();
  const near = new Map(order.map((k) => [k, new Set<string>()]));
  for (const [a, b] of lines) {
    near.get(a)!.add(b);
    near.get(b)!.add(a);
  }
  const group = new Map<string, number>();
  groups.forEach((g, i) => g.forEach((k) => group.set(k, i)));
  return { groups, group, near, order };
}

describe("the bucketed map's last passes", () => {
  it.each([
    {
      name: "most buckets wins over most links",
      lines: [
        ["a", "c"],
        ["a", "d"],
        ["a", "e"],
        ["b", "d"],
        ["b", "d2"],
        ["b", "a2"],
        ["b", "c"],
      ],
      hero: "a",
    },
    {
      name: "then most links",
      lines: [
        ["a", "c"],
        ["b", "c"],
        ["b", "d"],
        ["a", "d"],
        ["a", "a2"],
      ],
      hero: "a",
    },
    {
      name: "then person order",
      lines: [
        ["a", "c"],
        ["b", "d"],
      ],
      hero: "a",
    },
  ] as { name: string; lines: [string, string][]; hero: string }[])("picks the hero: $name", ({ lines, hero }) => {
    expect(heroOf(bucketsOf([["a", "a2", "b"], ["c", "d2"], ["d"], ["e"]], lines))).toBe(hero);
  });

  // Four cells of 598 × 315; the hero sits in the top-left cell, linked into all three others.
  const grid = () => {
    const groups = [
      ["h", "a1"],
      ["b1", "b2"],
      ["c1", "c2"],
      ["d1", "d2"],
    ];
    const positions = new Map([
      ["h", { x: 213, y: 158 }],
      ["a1", { x: 385, y: 158 }],
      ["b1", { x: 811, y: 158 }],
      ["b2", { x: 983, y: 158 }],
      ["c1", { x: 213, y: 473 }],
      ["c2", { x: 385, y: 473 }],
      ["d1", { x: 811, y: 473 }],
      ["d2", { x: 983, y: 473 }],
    ]);
    return { groups, positions };
  };

  it("moves a hero that bridges three buckets to the free junction nearest its neighbours", () => {
    const { groups, positions } = grid();
    const lines: [string, string][] = [
      ["h", "a1"],
      ["h", "b1"],
      ["h", "c2"],
      ["h", "d1"],
      ["b1", "b2"],
      ["c1", "c2"],
      ["d1", "d2"],
      ["a1", "b1"],
      ["a1", "c2"],
      ["b2", "d2"],
      ["c1", "d1"],
      ["c2", "d1"],
    ];
    const hero = placeHero(bucketsOf(groups, lines), positions, 2, 2, 598, 315);
    expect(hero).toBe("h");
    // The cross of the two inner lines is free and nearest to all four neighbours.
    expect(positions.get("h")).toStrictEqual({ x: 598, y: 315 });
  });

  it("leaves the hero where it is on a sparse map", () => {
    const { groups, positions } = grid();
    placeHero(
      bucketsOf(groups, [
        ["h", "b1"],
        ["h", "c1"],
        ["h", "d1"],
      ]),
      positions,
      2,
      2,
      598,
      315,
    );
    expect(positions.get("h")).toStrictEqual({ x: 213, y: 158 });
  });

  it("trades two members of a bucket whose outside lines cross, and keeps a bridging hero in place", () => {
    const groups = [["l", "r"], ["far-left"], ["far-right"]];
    const at = () =>
      new Map([
        ["l", { x: 514, y: 300 }],
        ["r", { x: 686, y: 300 }],
        ["far-left", { x: 100, y: 600 }],
        ["far-right", { x: 1100, y: 600 }],
      ]);
    // l reaches right and r reaches left: their lines cross until they trade.
    const crossed: [string, string][] = [
      ["l", "far-right"],
      ["r", "far-left"],
    ];
    const positions = at();
    expect(swapInBuckets(bucketsOf(groups, crossed), positions, null)).toBe(1);
    expect(positions.get("l")).toStrictEqual({ x: 686, y: 300 });
    const kept = at();
    // Linked into three buckets, l is a bridging hero and stays.
    const withHero = bucketsOf([...groups, ["extra"]], [...crossed, ["l", "far-left"], ["l", "extra"]]);
    kept.set("extra", { x: 600, y: 0 });
    expect(swapInBuckets(withHero, kept, "l")).toBe(0);
    expect(kept.get("l")).toStrictEqual({ x: 514, y: 300 });
  });

  // Buckets of up to eight around the centres of a grid of cells, jittered,
  // most lines inside a bucket, some across the map.
  function randomMap(seed: number, people: number) {
    let s = seed >>> 0;
    const r = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    const groups: string[][] = [];
    const positions = new Map<string, { x: number; y: number }>();
    for (let i = 0; i < people;) {
      const size = Math.min(people - i, 2 + Math.floor(r() * 7));
      const g = groups.length;
      const [cx, cy] = [(0.5 + (g % 5)) * 598, (0.5 + Math.floor(g / 5)) * 315];
      groups.push(Array.from({ length: size }, (_, j) => "p" + (i + j)));
      for (let j = 0; j < size; j++) positions.set("p" + (i + j), { x: cx + (j % 3) * 160 - 160 + r() * 30, y: cy + Math.floor(j / 3) * 95 - 95 + r() * 20 });
      i += size;
    }
    const bucketOf = new Map(groups.flatMap((g, i) => g.map((k) => [k, i] as const)));
    const lines: [string, string][] = [];
    const seen = new Set<string>();
    while (lines.length < people * 2.5) {
      const a = "p" + Math.floor(r() * people);
      const mates = groups[bucketOf.get(a)!];
      const b = r() < 0.7 ? mates[Math.floor(r() * mates.length)] : "p" + Math.floor(r() * people);
      const id = [a, b].sort().join(" ");
      if (a === b || seen.has(id)) continue;
      seen.add(id);
      lines.push([a, b]);
    }
    return { buckets: bucketsOf(groups, lines), positions };
  }

  it.each([20, 80, 160].flatMap((people) => [1, 2, 3].flatMap((seed) => [null, "p3"].map((hero) => ({ people, seed, hero })))))(
    "reading lines from the grid ends as reading every line does: $people people, seed $seed, hero $hero",
    ({ people, seed, hero }) => {
      const ends = (scan: "grid" | "every") => {
        const m = randomMap(seed, people);
        const swaps = swapInBuckets(m.buckets, m.positions, hero, scan);
        return { swaps, places: [...m.positions] };
      };
      const grid = ends("grid");
      expect(grid.swaps).toBeGreaterThan(0);
      expect(grid).toEqual(ends("every"));
    },
  );
});
