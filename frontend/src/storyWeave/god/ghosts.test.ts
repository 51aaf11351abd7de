import { describe, expect, it } from "vitest";
import { changeChoice, type Ghost, makeGhost, settle, withGhosts } from "./ghosts";
import { forgetAfter, layoutRoute, type Placed } from "./map";
import { mapMemory } from "./memory";
import { firstDifference } from "./roads";
import type { Placement } from "./radial";
import { archive, choose, type Route } from "./route";

const ghost = (archive: number, count: number, fork = 2, from = "2-0"): Ghost => ({
  fork,
  from,
  archive,
  nodes: Array.from({ length: count }, (_, i) => ({ key: `old-${archive}-${fork + 1 + i}`, n: fork + 1 + i, x: 100 * i, y: 50, title: `旧${i}`, summary: "" })),
});
const found = (view: number): Placement => ({ points: [], labels: [], radius: 150, spacing: 72, view, score: 0 });

describe("old roads giving room", () => {
  /** Runs settle with an attempt that fits only when `fits` says so, recording what the old roads were each time. */
  function run(ghosts: Ghost[], fits: (far: boolean, shape: string) => Placement | null) {
    const seen: string[] = [];
    const shape = () => ghosts.map((g) => `${g.archive}:${g.nodes.length}${g.short ? "s" : ""}`).join(",") || "none";
    const result = settle(ghosts, (far) => {
      seen.push(`${far ? "far" : "near"} ${shape()}`);
      return fits(far, shape());
    });
    return { seen, result };
  }

  it.each([
    [
      "a crowded map cuts the oldest road to two nodes, then removes it, before far rings",
      [ghost(0, 4), ghost(3, 3)],
      (far: boolean) => (far ? found(120) : null),
      ["near 0:4,3:3", "near 0:2s,3:3", "near 3:3", "near 3:2s", "far none"],
    ],
    [
      "a short road that gives enough room is kept",
      [ghost(0, 4), ghost(3, 3)],
      (_far: boolean, shape: string) => (shape.startsWith("0:2s") ? found(60) : found(30)),
      ["near 0:4,3:3", "near 0:2s,3:3"],
    ],
    ["a road of two nodes is removed at once", [ghost(1, 2)], (far: boolean) => (far ? found(50) : null), ["near 1:2", "far none"]],
    ["without old roads far rings are allowed at once", [], () => found(10), ["far none"]],
  ])("%s", (_name, ghosts, fits, want) => {
    const { seen, result } = run(ghosts, fits);
    expect(seen).toEqual(want);
    expect(result).not.toBeNull();
  });
});

const items = (n: number, p = "走向") => ({ items: [0, 1, 2, 3, 4].map((i) => ({ title: `第${n}拍${p}${i}`, summary: `梗概${i}` })) });
const route = (): Route => ({
  config: { total: 5, start: "起", end: "终", pins: [{ at: 4, text: "定" }], loose: false },
  frames: { "2": items(2) },
  chosen: {},
});

describe("making old roads", () => {
  it("keeps the continuation after the changed beat, hanging from the old choice; nothing when it had none", () => {
    const r = route();
    const placed: Placed = new Map();
    choose(r, 2, 0);
    r.frames["3"] = items(3);
    choose(r, 3, 2);
    layoutRoute(r, placed);
    const g = makeGhost(r, placed, 2, 7)!;
    expect(g.from).toBe("2-0");
    expect(g.nodes.map((n) => [n.key, n.title, n.summary])).toEqual([
      ["old-7-3", "第3拍走向2", "梗概2"],
      ["old-7-4", "定", ""],
      ["old-7-5", "终", ""],
    ]);
    expect(g.nodes[0]).toMatchObject({ x: placed.get("3-2")!.x, y: placed.get("3-2")!.y });
    expect(makeGhost(r, placed, 5, 7)).toBeNull();
    const open = route();
    choose(open, 2, 0);
    layoutRoute(open, new Map());
    expect(makeGhost(open, placed, 2, 0)).toBeNull();
    // Its nodes and lines are obstacles for later groups.
    const w = withGhosts({ nodes: [], lines: [], boxes: [] }, [g], placed);
    expect(w.nodes.map((n) => [n.key, n.r])).toEqual([
      ["old-7-3", 8],
      ["old-7-4", 8],
      ["old-7-5", 8],
    ]);
    expect(w.lines).toHaveLength(3);
  });

  it("drops roads forked later and the road hanging from the newly chosen node", () => {
    const roads = [ghost(0, 2, 2, "2-0"), ghost(1, 2, 3, "3-1"), ghost(2, 2, 2, "2-3")];
    expect(changeChoice(roads, 2, "2-3", ghost(5, 1, 2, "2-1")).map((g) => g.archive)).toEqual([0, 5]);
    expect(changeChoice(roads, 3, "3-0", null).map((g) => g.archive)).toEqual([0, 1, 2]);
  });
});

describe("remembered group placements", () => {
  /** A route chosen at beat 2, with beat 3's candidates, laid out once. */
  function grown() {
    const r = route();
    const placed: Placed = new Map();
    const memory = mapMemory();
    layoutRoute(r, placed, memory);
    choose(r, 2, 1);
    r.frames["3"] = items(3);
    const map = layoutRoute(r, placed, memory);
    return { r, placed, memory, spot: map.nodes.filter((n) => n.n === 3).map((n) => [n.key, n.x, n.y]) };
  }

  it("puts the next group back where it was when the earlier choice is taken again", () => {
    const { r, placed, memory, spot } = grown();
    const before = archive(r, "改选前", 2);
    choose(r, 2, 3);
    memory.ghosts = changeChoice(memory.ghosts, 2, "2-3", makeGhost(before, placed, 2, 0));
    forgetAfter(placed, 2);
    r.frames["3"] = items(3, "别路");
    layoutRoute(r, placed, memory);
    const back = archive(r, "改选前", 2);
    choose(r, 2, 1);
    memory.ghosts = changeChoice(memory.ghosts, 2, "2-1", makeGhost(back, placed, 2, 1));
    forgetAfter(placed, 2);
    r.frames["3"] = items(3);
    const again = layoutRoute(r, placed, memory);
    expect(again.nodes.filter((n) => n.n === 3).map((n) => [n.key, n.x, n.y])).toEqual(spot);
  });

  it("uses a remembered placement only while it is clear of the current world", () => {
    const { r, placed, memory, spot } = grown();
    const third = (m: ReturnType<typeof layoutRoute>) => m.nodes.filter((n) => n.n === 3).map((n) => [n.key, n.x, n.y]);
    const block = (x: number, y: number) => placed.set("9-pin", { x, y, label: { x: x - 5, y: y + 25, w: 10, h: 20 } });
    // With something standing where the group went, it goes elsewhere, and that is remembered.
    forgetAfter(placed, 2);
    block(spot[2][1] as number, spot[2][2] as number);
    const elsewhere = third(layoutRoute(r, placed, memory));
    expect(elsewhere).not.toEqual(spot);
    // Cleared again, the remembered spot is still free and is used, not the first one.
    placed.delete("9-pin");
    forgetAfter(placed, 2);
    expect(third(layoutRoute(r, placed, memory))).toEqual(elsewhere);
    // Something now stands on a remembered spot: the group is placed afresh.
    forgetAfter(placed, 2);
    block(elsewhere[1][1] as number, elsewhere[1][2] as number);
    expect(third(layoutRoute(r, placed, memory))).not.toEqual(elsewhere);
  });
});

describe("where two routes part", () => {
  const base = (): Route => {
    const r = route();
    choose(r, 2, 0);
    r.frames["3"] = items(3);
    return r;
  };
  it.each([
    ["the same route", () => base(), null],
    [
      "another choice at beat 2",
      () => {
        const r = base();
        r.chosen["2"] = { ...r.frames["2"].items[3], slot: 3 };
        return r;
      },
      { n: 2, sameFrame: true },
    ],
    [
      "other candidates at beat 3",
      () => {
        const r = base();
        r.frames["3"] = items(3, "别路");
        return r;
      },
      { n: 3, sameFrame: false },
    ],
    ["other fixed beats", () => ({ ...base(), config: { ...base().config, pins: [] } }), { n: 1, sameFrame: false }],
  ] as [string, () => Route, ReturnType<typeof firstDifference>][])("%s", (_name, other, want) => expect(firstDifference(base(), other())).toEqual(want));
});
