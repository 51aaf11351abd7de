import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { groupArcs } from "./arcs";
import { toWorld } from "./camera";
import { MapCards } from "./cards";
import { MapCamera } from "./lens";
import { layoutRoute, type MapNode, type RouteMap } from "./map";
import { addCause, type Route } from "./route";
import { reseat, smallBadge } from "./small";
import { workPage } from "./views";

const DEG = Math.PI / 180;
const on = (angle: number, r = 150) => ({ x: r * Math.cos(angle * DEG), y: r * Math.sin(angle * DEG) });
const O = { x: 0, y: 0 };

describe("the faint ring of the next group", () => {
  const cases: [string, number[], { x: number; y: number; w: number; h: number }[], number][] = [
    ["five candidates all round close the ring", [0, 72, 144, 216, 288], [], 5],
    ["gaps over 90° stay open", [0, 40, 200], [], 1],
    ["a label on the ring breaks it", [0, 40], [{ x: on(20).x - 10, y: on(20).y - 10, w: 20, h: 20 }], 2],
  ];
  it.each(cases)("%s", (_name, angles, labels, pieces) => {
    const arcs = groupArcs(
      O,
      angles.map((a) => on(a)),
      labels,
    );
    expect(arcs).toHaveLength(pieces);
    for (const p of arcs) expect(Math.hypot(p.from.x, p.from.y)).toBeCloseTo(150, 6);
  });

  it("is drawn around the beat the candidates continue", () => {
    const route: Route = {
      config: { total: 4, start: "出城", end: "入城", pins: [], loose: false },
      frames: { "2": { items: [1, 2, 3, 4, 5].map((i) => ({ title: `走向${i}`, summary: "" })) } },
      chosen: {},
    };
    const map = layoutRoute(route, new Map());
    const html = workPage({
      route,
      map,
      reading: null,
      running: null,
      causing: false,
      failure: null,
      aiOn: true,
      archives: 0,
      writing: false,
      form: "",
      panels: "",
    });
    expect(html.match(/class="gm-arc"/g)?.length).toBeGreaterThan(0);
  });
});

/** A complete route of four beats whose beats 2 and 4 are joined by a cause that bypasses beat 3. */
function caused(): { route: Route; map: RouteMap } {
  const item = (title: string) => ({ title, summary: "" });
  const route: Route = {
    config: { total: 5, start: "出城", end: "入城", pins: [], loose: false },
    frames: { "2": { items: [item("甲"), item("乙")] }, "3": { items: [item("丙"), item("丁")] }, "4": { items: [item("戊"), item("己")] } },
    chosen: { "2": { ...item("甲"), slot: 0 }, "3": { ...item("丙"), slot: 0 }, "4": { ...item("己"), slot: 1 } },
  };
  addCause(route, 2, 4, "风雪封路", ["旧伤"], 1);
  return { route, map: layoutRoute(route, new Map()) };
}

describe("forced causes on the map", () => {
  it("stand in for the line into the beat they end, which shows only its chosen candidate", () => {
    const { map } = caused();
    expect(map.causes).toEqual([{ id: expect.any(Number), from: "2-0", to: "4-1", gaps: 1 }]);
    expect(map.lines.some((l) => l.to.startsWith("4-"))).toBe(false);
    expect(map.nodes.filter((n) => n.n === 4).map((n) => n.key)).toEqual(["4-1"]);
  });
});

describe("what a detail card pays for crossing", () => {
  const fixed = (key: string, x: number): MapNode => ({
    key,
    n: Number(key[0]),
    slot: -1,
    x,
    y: 0,
    parent: null,
    label: { x, y: -300, w: 1, h: 1 },
    text: key,
    kind: "fixed",
  });
  // A long summary gives beat 1 a full card, 84 pixels high.
  const summaries = { "1": "城门外风雪正紧，守军换岗之际，一行人借着夜色悄悄出城。" };
  const route: Route = { config: { total: 3, start: "出城", end: "入城", pins: [], loose: false, summaries }, frames: {}, chosen: {} };
  const note = { from: { x: 0, y: 0 }, tip: { x: 70, y: 0 }, badge: { x: 400, y: 400, w: 78, h: 26 } };
  const cases: [string, Partial<RouteMap>, boolean][] = [
    ["nothing beside the node", {}, true],
    ["a cause arc leaving it to the right", { causes: [{ id: 1, from: "1-pin", to: "3-pin", gaps: 0 }] }, false],
    ["a note's arrow to the right", { notes: [{ key: "1-pin", note, kept: false }] }, false],
  ];
  it.each(cases)("%s", (_name, extra, right) => {
    const stage = document.createElement("div");
    stage.innerHTML = `<div data-gm-cards-layer></div>`;
    const map: RouteMap = { nodes: [fixed("1-pin", 0), fixed("3-pin", 300)], lines: [], ghosts: [], notes: [], causes: [], ...extra };
    const cards = new MapCards();
    cards.mode = "show";
    cards.draw(stage, map, route, { x: 0, y: 0, s: 1 }, () => 17);
    const card = stage.querySelector<HTMLElement>('[data-card="1-pin"]')!;
    expect(parseFloat(card.style.left) > 0).toBe(right);
  });
});

describe("note badges at small scales", () => {
  it("are squares around the node, turning away from what is taken", () => {
    expect(smallBadge(O, 0, [], [])).toEqual({ x: 21, y: -11, w: 22, h: 22 });
    const right = { x: 0, y: -30, w: 100, h: 60 };
    const box = smallBadge(O, 0, [right], []);
    expect(box.w).toBe(22);
    expect(box.x < right.x + right.w && box.y < right.y + right.h && box.y + 22 > right.y && box.x + 22 > right.x).toBe(false);
    const line = { a: O, b: { x: 0, y: 200 }, faint: false };
    expect(smallBadge(O, 90, [], [line]).x).not.toBe(-11);
  });

  it("shrink on the drawn map below 80 % and come back above it", () => {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.innerHTML =
      `<g class="gm-node is-chosen" data-node="2-0"><circle cx="0" cy="0" r="17"/></g>` +
      `<g class="gm-note" data-note="2-0"><line x1="0" y1="0" x2="42" y2="0"/><rect x="42" y="-13" width="78" height="26" rx="6"/><text x="81" y="4">待补铺垫</text></g>`;
    const rect = svg.querySelector("rect")!;
    reseat(svg, { x: 400, y: 200, s: 0.5 }, { w: 800, h: 400 });
    expect([Number(rect.getAttribute("width")) * 0.5, svg.querySelector("text")!.textContent]).toEqual([22, "补"]);
    reseat(svg, { x: 400, y: 200, s: 1 }, { w: 800, h: 400 });
    expect([rect.getAttribute("x"), rect.getAttribute("width"), svg.querySelector("text")!.textContent]).toEqual(["42", "78", "待补铺垫"]);
  });
});

describe("the map's camera after a resize", () => {
  let watched: (() => void) | null = null;
  const saved = globalThis.ResizeObserver;
  beforeEach(() => {
    globalThis.ResizeObserver = class {
      constructor(cb: () => void) {
        watched = cb;
      }
      observe() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
  });
  afterEach(() => {
    globalThis.ResizeObserver = saved;
  });

  it("keeps the middle of the map in the middle, and the group being chosen in sight", () => {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    document.body.append(svg);
    let size = { width: 0, height: 0 };
    svg.getBoundingClientRect = () => DOMRect.fromRect(size);
    const beat: MapNode = { key: "1-pin", n: 1, slot: -1, x: 0, y: 0, parent: null, label: { x: 25, y: -10, w: 40, h: 20 }, text: "出城", kind: "fixed" };
    const next: MapNode = { ...beat, key: "2-0", n: 2, slot: 0, x: 150, kind: "next", parent: "1-pin" };
    const map: RouteMap = { nodes: [beat, next], lines: [], ghosts: [], notes: [], causes: [] };
    const c = new MapCamera();
    c.attach(svg, map);
    // Not laid out yet: beat 1 is centred in the fallback size.
    c.follow(map, false);
    size = { width: 1400, height: 460 };
    watched!();
    expect(toWorld(c.view, { x: 700, y: 230 })).toEqual({ x: 0, y: 0 });
    size = { width: 960, height: 300 };
    watched!();
    expect(toWorld(c.view, { x: 480, y: 150 })).toEqual({ x: 0, y: 0 });
    // Too narrow to hold the group around the same middle: the group being chosen is kept in sight.
    size = { width: 300, height: 300 };
    watched!();
    for (const n of [beat, next]) {
      const x = n.x * c.view.s + c.view.x;
      expect(x > 0 && x < 300).toBe(true);
    }
    expect(c.view.s).toBe(1);
    svg.remove();
  });
});
