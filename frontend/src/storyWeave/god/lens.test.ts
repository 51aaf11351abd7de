import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { inSight, toWorld } from "./camera";
import { MapCamera } from "./lens";
import type { MapNode, RouteMap } from "./map";

const SIZE = { w: 800, h: 460 };
const node = (key: string, x: number, y: number, kind: MapNode["kind"], parent: string | null = null): MapNode => ({
  key,
  n: Number(key.split("-")[0]),
  slot: 0,
  x,
  y,
  parent,
  label: { x: x - 20, y: y + 22, w: 40, h: 20 },
  text: key,
  kind,
});
const map = (...nodes: MapNode[]): RouteMap => ({ nodes, lines: [], ghosts: [], notes: [], causes: [] });
/** A group of three next candidates around `parent` at (x, y). */
const group = (parent: string, x: number, y: number) => [0, 1, 2].map((i) => node(`9-${i}`, x + 150, y + (i - 1) * 80, "next", parent));
const centreOfView = (c: MapCamera) => toWorld(c.view, { x: SIZE.w / 2, y: SIZE.h / 2 });

let media: typeof window.matchMedia;
beforeEach(() => {
  media = window.matchMedia;
  // Reduced motion: moves jump, so each step can be read at once.
  window.matchMedia = ((q: string) => ({ matches: q.includes("reduce") })) as typeof window.matchMedia;
});
afterEach(() => {
  window.matchMedia = media;
});

describe("the camera following the route", () => {
  it("centres beat 1 at the first group, stays while a later group is in sight, moves when it is not", () => {
    const c = new MapCamera();
    const one = node("1-pin", 40, -30, "fixed");
    c.follow(map(one, ...group("1-pin", 40, -30)), false);
    expect(centreOfView(c)).toEqual({ x: 40, y: -30 });
    const near = map(one, node("2-0", 150, 0, "chosen", "1-pin"), ...group("2-0", 150, 0).map((n) => ({ ...n, key: `3-${n.key}` })));
    const before = { ...c.view };
    c.follow(near, false);
    expect(c.view).toEqual(before);
    const far = map(one, node("2-0", 900, 0, "chosen", "1-pin"), ...group("2-0", 900, 0).map((n) => ({ ...n, key: `4-${n.key}` })));
    c.follow(far, false);
    expect(c.view.s).toBe(1);
    const shown = far.nodes.filter((n) => n.kind === "next" || n.key === "2-0");
    expect(inSight({ x0: Math.min(...shown.map((n) => n.x)), y0: -100, x1: Math.max(...shown.map((n) => n.x)), y1: 100 }, c.view, SIZE)).toBe(true);
    // Redrawing the same group after the author panned leaves the view alone.
    c.panBy(-300, 0);
    const panned = { ...c.view };
    c.follow(far, false);
    expect(c.view).toEqual(panned);
  });

  it("fits a whole route at most at 100 %, and the current group at most at the larger of 100 % and the author's zoom", () => {
    const c = new MapCamera();
    const spread = map(node("1-pin", 0, 0, "fixed"), node("2-0", 3000, 0, "chosen", "1-pin"), node("3-pin", 3000, 900, "fixed", "2-0"));
    c.follow(spread, true);
    expect(c.view.s).toBeLessThan(0.8);
    const small = map(node("1-pin", 0, 0, "fixed"), ...group("1-pin", 0, 0));
    const d = new MapCamera();
    d.follow(small, true);
    expect(d.view.s).toBe(1);
    d.zoomAt(null, 2.5);
    expect(d.view.s).toBe(2.5);
    d.attach(null, small);
    d.current();
    // The group fits at about 192 %: above 100 %, since the author chose 250 %.
    // Its discs reach 100 above beat 1 and its lowest label 122 below.
    expect(d.view.s).toBeCloseTo((460 - 33) / 222, 9);
    d.zoomAt(null, 0.25 / d.view.s);
    expect(d.view.s).toBe(0.25);
    d.current();
    expect(d.view.s).toBe(1);
  });

  it("zooms around a point within 14 % and 280 %", () => {
    const c = new MapCamera();
    const p = { x: 100, y: 50 };
    const at = toWorld(c.view, p);
    c.zoomAt(p, 100);
    expect(c.view.s).toBe(2.8);
    expect(toWorld(c.view, p).x).toBeCloseTo(at.x, 9);
    c.zoomAt(p, 0.001);
    expect(c.view.s).toBe(0.14);
    c.step(1);
    expect(c.view.s).toBeCloseTo(0.29, 9);
  });
});
