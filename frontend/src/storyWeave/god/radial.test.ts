import { describe, expect, it } from "vitest";
import { forgetAfter, layoutRoute, type Placed } from "./map";
import { column, place, shortName, textWidth, type World } from "./radial";
import { choose, type Route } from "./route";

const empty = (): World => ({ nodes: [], lines: [], boxes: [] });
const dist = (a: { x: number; y: number }, b: { x: number; y: number }) => Math.hypot(a.x - b.x, a.y - b.y);
const angle = (p: { x: number; y: number }) => (Math.atan2(p.y, p.x) * 180) / Math.PI;

/** A wall of nodes on the right half around the centre, 60 pixels apart. */
function rightWall(): World {
  const w = empty();
  for (let y = -400; y <= 400; y += 60) for (let x = 60; x <= 460; x += 60) w.nodes.push({ key: `n${x}_${y}`, x, y, r: 10 });
  return w;
}

describe("placing a group on the route map", () => {
  it("spreads five candidates evenly on the first ring of an empty map", () => {
    const p = place({ x: 0, y: 0 }, [60, 60, 60, 60, 60], empty())!;
    expect(p.radius).toBe(150);
    expect(p.spacing).toBe(72);
    for (const pt of p.points) expect(dist(pt, { x: 0, y: 0 })).toBeCloseTo(150, 5);
    const gaps = p.points.map((pt, i) => (angle(p.points[(i + 1) % 5]) - angle(pt) + 360) % 360);
    for (const g of gaps) expect(g).toBeCloseTo(72, 5);
  });

  it("keeps clear of placed nodes and never moves them", () => {
    const world = rightWall();
    const before = JSON.stringify(world);
    const p = place({ x: 0, y: 0 }, [60, 60, 60], world)!;
    expect(p).not.toBeNull();
    for (const pt of p.points) for (const n of world.nodes) expect(dist(pt, n)).toBeGreaterThanOrEqual(74);
    expect(JSON.stringify(world)).toBe(before);
  });

  it("falls back to a column right of everything when asked", () => {
    const c = column(rightWall(), 3, { x: 0, y: 0 });
    expect(c.points.map((p) => p.x)).toEqual([660, 660, 660]);
    expect(c.points[1].y - c.points[0].y).toBe(115);
  });

  const widths: [string, number][] = [
    ["abc", Math.ceil(3 * 0.62 * 13) + 6],
    ["城门", Math.ceil(2 * 1.02 * 13) + 6],
  ];
  it.each(widths)("estimates the width of %s from its code points", (text, w) => {
    expect(textWidth(text)).toBe(w);
  });

  it("cuts short names longer than eight characters", () => {
    expect(shortName("一二三四五六七八九")).toBe("一二三四五六七…");
    expect(shortName("一二三四五六七八")).toBe("一二三四五六七八");
  });
});

describe("the route as a map", () => {
  const items = (n: number) => ({ items: [0, 1, 2, 3, 4].map((i) => ({ title: `第${n}拍走向${i}`, summary: "" })) });
  const route = (): Route => ({ config: { total: 5, start: "起", end: "终", pins: [], loose: false }, frames: { "2": items(2) }, chosen: {} });

  it("places a group once; a re-chosen candidate brings the next group back where it was", () => {
    const r = route();
    const placed: Placed = new Map();
    const first = layoutRoute(r, placed);
    expect(first.nodes.filter((n) => n.kind === "next")).toHaveLength(5);
    choose(r, 2, 1);
    r.frames["3"] = items(3);
    const grown = layoutRoute(r, placed);
    const again = layoutRoute(r, placed);
    expect(again.nodes.map((n) => [n.key, n.x, n.y])).toEqual(grown.nodes.map((n) => [n.key, n.x, n.y]));
    const spot = grown.nodes.filter((n) => n.n === 3).map((n) => [n.x, n.y]);
    forgetAfter(placed, 2);
    expect(
      layoutRoute(r, placed)
        .nodes.filter((n) => n.n === 3)
        .map((n) => [n.x, n.y]),
    ).toEqual(spot);
  });

  it("lays a two-beat route side by side", () => {
    const r: Route = { config: { total: 2, start: "起", end: "终", pins: [], loose: true }, frames: {}, chosen: {} };
    const map = layoutRoute(r, new Map());
    expect(map.nodes.map((n) => [n.x, n.y])).toEqual([
      [-150, 0],
      [150, 0],
    ]);
  });
});
