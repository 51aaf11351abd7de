import { describe, expect, it } from "vitest";
import { layoutRoute, type Placed } from "./map";
import { mapMemory } from "./memory";
import { type Notes, placeNote } from "./notes";
import { boxDist, segDist, type World } from "./radial";
import type { Route } from "./route";

const node = { key: "3-0", x: 0, y: 0, r: 17 };
const reach = (n: ReturnType<typeof placeNote>) => Math.hypot(n.tip.x - n.from.x, n.tip.y - n.from.y);
const angle = (n: ReturnType<typeof placeNote>) => (Math.round((Math.atan2(n.tip.y, n.tip.x) * 180) / Math.PI) + 360) % 360;

describe("placing a note of missing groundwork", () => {
  const worlds: [string, World][] = [
    ["an empty map", { nodes: [node], lines: [], boxes: [] }],
    [
      "a parent to the left and a group to the right",
      {
        nodes: [
          node,
          { key: "2-0", x: -150, y: 0, r: 17 },
          ...[-60, -30, 0, 30, 60].map((a, i) => ({ key: `4-${i}`, x: 150 * Math.cos((a * Math.PI) / 180), y: 150 * Math.sin((a * Math.PI) / 180), r: 19 })),
        ],
        lines: [
          { a: { x: -150, y: 0 }, b: { x: 0, y: 0 } },
          ...[-60, -30, 0, 30, 60].map((a) => ({ a: { x: 0, y: 0 }, b: { x: 150 * Math.cos((a * Math.PI) / 180), y: 150 * Math.sin((a * Math.PI) / 180) } })),
        ],
        boxes: [{ x: 25, y: -10, w: 60, h: 20 }],
      },
    ],
  ];
  it.each(worlds)("on %s keeps the arrow and badge clear, on the 15° and reach grid", (_name, world) => {
    const note = placeNote(node, world);
    expect([30, 42, 56, 74]).toContain(Math.round(reach(note)));
    expect(angle(note) % 15).toBe(0);
    expect(note.badge).toMatchObject({ w: 78, h: 26 });
    // The tip touches the badge: the badge lies beyond it.
    expect(boxDist(note.tip, note.badge)).toBeLessThan(0.01);
    for (const n of world.nodes.filter((n) => n.key !== node.key)) {
      expect(segDist(n, note.from, note.tip)).toBeGreaterThanOrEqual(n.r + 8);
      expect(boxDist(n, note.badge)).toBeGreaterThanOrEqual(n.r + 8);
    }
    for (const l of world.lines) {
      const out = l.a.x === 0 && l.a.y === 0 ? l.b : l.b.x === 0 && l.b.y === 0 ? l.a : null;
      if (out) expect(Math.abs((((Math.atan2(out.y, out.x) * 180) / Math.PI - angle(note) + 540) % 360) - 180)).toBeGreaterThanOrEqual(20);
    }
  });

  it("stays off the side its next group can still take, leaning into the closed side", () => {
    // A column of small nodes closes the directions on the left: the badge goes there, though
    // the right is nearer in the order directions are tried.
    const column = [-120, -80, -40, 0, 40, 80, 120].map((y, i) => ({ key: `c${i}`, x: -140, y, r: 8 }));
    const note = placeNote(node, { nodes: [node, ...column], lines: [], boxes: [] });
    expect(note.badge.x + note.badge.w / 2).toBeLessThan(0);
  });

  it("sits beside the node when nothing is clear", () => {
    const ring = Array.from({ length: 36 }, (_, i) => ({ key: `x${i}`, x: 50 * Math.cos((i * Math.PI) / 18), y: 50 * Math.sin((i * Math.PI) / 18), r: 10 }));
    const note = placeNote(node, { nodes: [node, ...ring], lines: [], boxes: [] });
    expect(note.badge).toEqual({ x: 64 - 39, y: 32 - 13, w: 78, h: 26 });
  });
});

describe("notes on the route map", () => {
  const five = (n: number) => ({ items: [0, 1, 2, 3, 4].map((i) => ({ title: `第${n}拍${i}`, summary: "" })) });
  const route = (): Route => ({
    config: { total: 5, start: "出城", end: "入城", pins: [], loose: false },
    frames: { 2: five(2), 3: five(3) },
    chosen: { 2: { title: "第2拍1", summary: "", need: "先写渡口", slot: 1 } },
  });

  it("places a chosen beat's note once and keeps the next group clear of it", () => {
    const placed: Placed = new Map();
    const notes: Notes = new Map();
    const map = layoutRoute(route(), placed, mapMemory(), notes);
    expect(map.notes.map((n) => [n.key, n.kept])).toEqual([["2-1", false]]);
    const badge = map.notes[0].note.badge;
    for (const n of map.nodes.filter((n) => n.n === 3)) expect(boxDist(n, badge)).toBeGreaterThan(10);
    const again = layoutRoute({ ...route(), chosen: { 2: { ...route().chosen[2], kept: true } } }, placed, mapMemory(), notes);
    expect(again.notes).toEqual([{ key: "2-1", note: map.notes[0].note, kept: true }]);
    const gone = route();
    delete gone.chosen[2].need;
    expect(layoutRoute(gone, placed, mapMemory(), notes).notes).toEqual([]);
    expect(notes.size).toBe(0);
  });
});

describe("a candidate written into a placed group", () => {
  it("is placed on its own and moves none of the others", () => {
    const five = { items: [0, 1, 2, 3, 4].map((i) => ({ title: `第2拍${i}`, summary: "" })) };
    const route: Route = { config: { total: 4, start: "出城", end: "入城", pins: [], loose: false }, frames: { 2: five }, chosen: {} };
    const placed: Placed = new Map();
    const before = layoutRoute(route, placed).nodes.map((n) => [n.key, n.x, n.y]);
    route.frames[2].items.push({ title: "手写", summary: "", written: true } as never);
    const after = layoutRoute(route, placed).nodes;
    expect(after.filter((n) => n.key !== "2-5").map((n) => [n.key, n.x, n.y])).toEqual(before);
    const added = after.find((n) => n.key === "2-5")!;
    for (const n of after.filter((n) => n.key !== "2-5")) expect(Math.hypot(n.x - added.x, n.y - added.y)).toBeGreaterThan(30);
  });
});
