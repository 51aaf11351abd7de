import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RelationCastEntry } from "../../bridge/wireRelations";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { fakeRouteWorker } from "./map/fakeRouteWorker";
import { resetRouteWorker } from "./map/offThreadRoutes";
import { OFF_THREAD_LINES } from "./map/useLineRoutes";
import { RelationMap, type RelationMapProps } from "./RelationMap";
import type { MapPair } from "./relationModel";

const person = (n: number): RelationCastEntry => ({ key: `person:${n}`, entityId: n, name: `人物${n}`, storyRole: "配角" });
const pair = (a: RelationCastEntry, b: RelationCastEntry): MapPair => ({
  pair: { key: `${a.key}|${b.key}`, a, b, changes: [], authorEdits: [] },
  identities: [{ kind: "朋友", firstKey: null, from: 0, until: null, source: "设定" }],
  said: [],
  newest: 0,
});

const people = [1, 2, 3, 4, 5].map(person);
const shown = [pair(people[0], people[1]), pair(people[1], people[2]), pair(people[2], people[3]), pair(people[3], people[4])];
const props = (over: Partial<RelationMapProps> = {}): RelationMapProps => ({
  people,
  allLines: shown.map((p) => [p.pair.a.key, p.pair.b.key]),
  shown,
  layout: "auto",
  lineStyle: "line",
  manual: new Map(),
  factions: new Map(),
  width: 1000,
  height: 600,
  compact: 0,
  selectedPair: null,
  focusKey: null,
  ordinal: 1,
  unit: "章",
  chapters: new Map(),
  onPickPair: () => {},
  onPickPerson: () => {},
  onOpenPair: () => {},
  onEditPair: () => {},
  onOpenCard: () => {},
  onMoved: () => {},
  ...over,
});

/** The mutations inside the map's cards and lines while `act` runs, as "target: attribute". */
function changesDuring(container: HTMLElement, run: () => void): string[] {
  const seen = new MutationObserver(() => {});
  const targets = [...container.querySelectorAll(".relmap-card, .relmap-line")];
  for (const t of targets) seen.observe(t, { attributes: true, childList: true, subtree: true, characterData: true });
  act(run);
  return seen.takeRecords().map((r) => `${(r.target as Element).className ?? r.target.nodeName}: ${r.attributeName ?? r.type}`);
}

describe("RelationMap", () => {
  let container: HTMLElement;
  let root: Root;
  beforeEach(() => ({ container, root } = attachRoot()));
  afterEach(() => detachRoot(root, container));

  it("zooms by moving its two layers, touching no card or line until their detail changes", () => {
    act(() => root.render(<RelationMap {...props()} />));
    const map = container.querySelector("svg.relmap")!;
    const layer = container.querySelector<HTMLElement>(".relmap-cards")!;
    const world = container.querySelector(".relmap-world")!;
    const fit = Number(map.getAttribute("data-scale"));
    expect(container.querySelectorAll(".relmap-card")).toHaveLength(5);
    const zoomIn = container.querySelector<HTMLButtonElement>('button[aria-label="放大"]')!;
    const zoomOut = container.querySelector<HTMLButtonElement>('button[aria-label="缩小"]')!;
    // Five people fit at 1.15, where the cards show names and roles already: zooming in changes no face.
    expect(fit).toBeGreaterThanOrEqual(0.79);
    expect(changesDuring(container, () => zoomIn.click())).toEqual([]);
    const scale = Number(map.getAttribute("data-scale"));
    expect(scale).toBeCloseTo(fit * 1.2, 2);
    // Both layers carry the same view.
    const worldScale = /scale\(([\d.]+)\)/.exec(world.getAttribute("transform")!)![1];
    expect(Number(worldScale)).toBeCloseTo(scale, 3);
    expect(layer.style.transform).toContain(`scale(${worldScale})`);
    act(() => zoomOut.click());
    expect(Number(map.getAttribute("data-scale"))).toBeCloseTo(fit, 3);
  });

  it("redraws the cards when a zoom changes their detail", () => {
    // A crowd fits small, so cards show names without roles; zooming in far enough brings the roles.
    const crowd = Array.from({ length: 40 }, (_, i) => person(i + 1));
    const lines = crowd.slice(1).map((p, i) => pair(crowd[i], p));
    act(() =>
      root.render(
        <RelationMap {...props({ people: crowd, shown: lines, allLines: lines.map((p) => [p.pair.a.key, p.pair.b.key]), width: 700, height: 420 })} />,
      ),
    );
    expect(container.querySelectorAll(".relmap-role")).toHaveLength(0);
    const zoomIn = container.querySelector<HTMLButtonElement>('button[aria-label="放大"]')!;
    for (let i = 0; i < 20; i++) act(() => zoomIn.click());
    expect(container.querySelector("svg.relmap")!.getAttribute("data-scale")).toBe("3.200");
    expect(container.querySelectorAll(".relmap-role")).toHaveLength(40);
  });

  it("zooms a pinch by the whole spread when both fingers move before the map redraws", () => {
    act(() => root.render(<RelationMap {...props()} />));
    const map = container.querySelector("svg.relmap")!;
    const stage = container.querySelector<HTMLElement>(".relmap-stage")!;
    const fit = Number(map.getAttribute("data-scale"));
    // jsdom has no PointerEvent: a mouse event carrying the pointer's members stands in.
    const finger = (type: string, pointerId: number, clientX: number) =>
      stage.dispatchEvent(Object.assign(new MouseEvent(type, { bubbles: true, clientX, clientY: 300, button: 0 }), { pointerId, pointerType: "touch" }));
    act(() => {
      finger("pointerdown", 1, 400);
      finger("pointerdown", 2, 500);
    });
    // Both moves land in one frame: the second must zoom from the view the first left, not the one last drawn.
    act(() => {
      finger("pointermove", 1, 350);
      finger("pointermove", 2, 550);
    });
    expect(Number(map.getAttribute("data-scale"))).toBeCloseTo(fit * 2, 2);
    act(() => {
      finger("pointerup", 1, 350);
      finger("pointerup", 2, 550);
    });
  });

  it("previews a hovered card, leaving the cards and lines as they are, and drops the preview when the pointer leaves", () => {
    act(() => root.render(<RelationMap {...props()} />));
    const card = container.querySelector<HTMLElement>('[data-person="person:2"]')!;
    const changes = changesDuring(container, () => card.dispatchEvent(new MouseEvent("pointerover", { bubbles: true })));
    expect(changes).toEqual([]);
    const preview = container.querySelector('[aria-label="人物速览"]');
    expect(preview?.textContent).toContain("人物2");
    expect(preview?.textContent).toContain("2 条直连");
    act(() => card.dispatchEvent(new MouseEvent("pointerout", { bubbles: true })));
    expect(container.querySelector('[aria-label="人物速览"]')).toBeNull();
  });

  it("draws a large map's cards at once and its lines when the worker answers, then routes changes on the page", async () => {
    const fake = fakeRouteWorker("answers");
    vi.stubGlobal("Worker", fake.FakeWorker);
    const crowd = Array.from({ length: 80 }, (_, i) => person(i + 1));
    const many = crowd.flatMap((p, i) => [pair(p, crowd[(i + 1) % 80]), pair(p, crowd[(i + 7) % 80]), pair(p, crowd[(i + 31) % 80])]);
    expect(many.length).toBeGreaterThanOrEqual(OFF_THREAD_LINES);
    const big = (over: Partial<RelationMapProps> = {}) =>
      props({ people: crowd, shown: many, allLines: many.map((p) => [p.pair.a.key, p.pair.b.key]), layout: "degree", ...over });
    const routes = () => [...container.querySelectorAll(".relmap-line .relmap-hit")].map((p) => p.getAttribute("d"));
    const start = { manual: new Map([["person:1", { x: 300, y: 90 }]]) };
    try {
      act(() => root.render(<RelationMap {...big(start)} />));
      expect(container.querySelectorAll(".relmap-card")).toHaveLength(80);
      expect(routes()).toEqual([]);
      await act(async () => fake.flush());
      const fromWorker = routes();
      expect(fromWorker).toHaveLength(many.length);
      // A change after the first lines routes on the page, in the same frame as the cards.
      act(() => root.render(<RelationMap {...big({ manual: new Map([["person:1", { x: 320, y: 90 }]]) })} />));
      expect(fake.queued).toHaveLength(0);
      expect(routes()).toHaveLength(many.length);
      expect(routes()).not.toEqual(fromWorker);
      // A map with nothing kept and no worker draws the same lines the worker gave.
      act(() => root.render(<div />));
      vi.unstubAllGlobals();
      resetRouteWorker();
      vi.resetModules();
      const fresh = await import("./RelationMap");
      act(() => root.render(<fresh.RelationMap {...big(start)} />));
      expect(routes()).toEqual(fromWorker);
    } finally {
      resetRouteWorker();
    }
  });

  it("draws runs of plain lines as one path each, in the lines' order, and gives an arrowed, selected or focused line its own stroke", () => {
    const arrowed = { ...shown[2], identities: [{ ...shown[2].identities[0], firstKey: people[3].key }] };
    const four = [shown[0], shown[1], arrowed, shown[3]];
    act(() => root.render(<RelationMap {...props({ shown: four, selectedPair: shown[0].pair.key })} />));
    const d = (p: MapPair) => container.querySelector(`[data-pair="${p.pair.key}"] .relmap-hit`)!.getAttribute("d")!;
    // Every stroke in painting order: a line's own by its pair, a run by its path.
    const strokes = () =>
      [...container.querySelectorAll(".relmap-stroke")].map((p) => p.closest("[data-pair]")?.getAttribute("data-pair") ?? "run " + p.getAttribute("d"));
    expect(strokes()).toEqual([shown[0].pair.key, "run " + d(shown[1]), arrowed.pair.key, "run " + d(shown[3])]);
    expect(container.querySelector(`[data-pair="${arrowed.pair.key}"] .relmap-stroke`)!.getAttribute("marker-end")).toBe("url(#relmap-arrow)");
    act(() => container.querySelector<SVGGElement>(`[data-pair="${shown[1].pair.key}"]`)!.focus());
    expect(strokes()).toEqual([shown[0].pair.key, shown[1].pair.key, arrowed.pair.key, "run " + d(shown[3])]);
    act(() => root.render(<RelationMap {...props({ shown: four, selectedPair: null })} />));
    expect(strokes()).toEqual(["run " + d(shown[0]), shown[1].pair.key, arrowed.pair.key, "run " + d(shown[3])]);
    act(() => container.querySelector<SVGGElement>(`[data-pair="${shown[1].pair.key}"]`)!.blur());
    expect(strokes()).toEqual(["run " + d(shown[0]) + d(shown[1]), arrowed.pair.key, "run " + d(shown[3])]);
  });

  it("labels every line in the map's drawing, one pill each under its words, and the selected pair's alone", () => {
    const long = { ...shown[3], identities: "甲乙丙丁戊己".split("").map((k) => ({ ...shown[3].identities[0], kind: k + "友" })) };
    const four = [shown[0], shown[1], shown[2], long];
    act(() => root.render(<RelationMap {...props({ shown: four })} />));
    const labels = () => [...container.querySelectorAll("svg .relmap-labels text.relmap-label")];
    const pills = () => (container.querySelector(".relmap-label-fill")?.getAttribute("d") ?? "").split("M").length - 1;
    expect(labels().map((t) => t.getAttribute("data-label"))).toEqual(four.map((p) => p.pair.key));
    expect(labels().map((t) => t.textContent)).toEqual(["朋友", "朋友", "朋友", "甲友 · 乙友 · 丙…"]);
    expect(container.querySelector(".relmap-label-edge")!.getAttribute("d")).toBe(container.querySelector(".relmap-label-fill")!.getAttribute("d"));
    expect(pills()).toBe(4);
    expect(container.querySelector(".relmap-cards .relmap-label")).toBeNull();
    act(() => root.render(<RelationMap {...props({ shown: four, selectedPair: shown[1].pair.key })} />));
    expect(labels().map((t) => t.getAttribute("data-label"))).toEqual([shown[1].pair.key]);
    expect(pills()).toBe(1);
  });
});
