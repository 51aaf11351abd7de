import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { BeatLink, Document, Fact } from "../model/types";
import { mountFrame, type Mounted, weave } from "../test/frameFixture";
import { type BookEvent, readSceneBook } from "./book";
import { layoutEvent, type LayoutInput, resizePlan, wireCounts } from "./layout";
import { mountEventPage } from "./mount";
import { routeWires, type WireEnds } from "./relwires";

const fact = (id: string, start: number, end: number, beats: string[], parentId: string | null = "e"): Fact => ({
  id,
  parentId,
  title: id,
  track: "t",
  start,
  end,
  startClock: true,
  endClock: true,
  note: "",
  beats: beats.map((b) => ({ id: b, text: b })),
});
const link = (id: string, from: [string, string], to: [string, string]): BeatLink => ({
  id,
  from: { event: "e", scene: from[0], beat: from[1] },
  to: { event: "e", scene: to[0], beat: to[1] },
});

/** Event e (a day unless said) with three one-hour scenes a, b, c (minutes 0, 120, 240) and the given links. */
function eventWith(links: BeatLink[], minutes = 1440): BookEvent {
  const doc: Document = {
    version: 1,
    tracks: [{ id: "t", title: "主线", color: 0, hidden: false }],
    facts: [
      fact("e", 0, minutes, [], null),
      fact("a", 0, 60, ["a1", "a2"]),
      fact("b", 120, 180, ["b1"]),
      fact(
        "c",
        240,
        300,
        Array.from({ length: 9 }, (_, i) => `c${i}`),
      ),
    ],
    parts: [],
    beatLinks: links,
  };
  return readSceneBook(doc).events.get("e")!;
}

const lay = (e: BookEvent, over: Partial<LayoutInput> = {}) =>
  layoutEvent(e, { viewport: 1200, expanded: new Set(), plan: null, wires: wireCounts(e), ...over });

describe("closed and expanded scene widths", () => {
  const nine = Array.from({ length: 9 }, (_, i) => link(`n${i}`, ["c", `c${i}`], ["a", "a1"]));
  const cases: [string, BeatLink[], string, number][] = [
    ["a scene without relations", [], "b", 108],
    ["a relation to itself adds 24 to the closed minimum", [link("s", ["b", "b1"], ["b", "b1"])], "b", 122],
    ["nine relations to another scene need 32 + 10 × 8", nine, "c", 112],
    ["the same scene with a relation to itself as well", [...nine, link("s", ["c", "c0"], ["c", "c1"])], "c", 136],
  ];
  it.each(cases)("%s", (_name, links, scene, width) => {
    expect(lay(eventWith(links)).byKey.get(scene)!.w).toBe(width);
  });

  it("gives an expanded scene channels for the wire ends on either side", () => {
    const e = eventWith([link("l1", ["a", "a1"], ["b", "b1"]), link("l2", ["a", "a2"], ["b", "b1"]), link("l3", ["b", "b1"], ["c", "c0"])]);
    expect(wireCounts(e).get("b")).toEqual({ left: 2, right: 1, others: 3, self: false });
    // Channels 29 and 19, two rails of 108 and 8, and the text column of 310.
    expect(lay(e, { expanded: new Set(["b"]) }).byKey.get("b")!.w).toBe(29 + 19 + 2 * 108 + 8 + 310);
  });
});

describe("the width plan of a resize", () => {
  // Over five hours the pieces are wide: an hour is about 231 pixels.
  const e = eventWith([], 300);
  const before = lay(e);
  // b's start dragged 40 pixels left, 10 minutes at 4 pixels a minute, into the gap before it.
  const preview = new Map([["b", { start: 110 * 60, end: 180 * 60 }]]);
  const fresh = lay(e, { preview });
  const plan = resizePlan(before, fresh, "b", "start", 40, 4 / 60);
  const right = (l: ReturnType<typeof lay>, key: string) => l.byKey.get(key)!.x + l.byKey.get(key)!.w;

  it("grows the dragged scene by the pointer's travel out of the gap beside it, keeping its other edge and the rest in place", () => {
    const planned = lay(e, { preview, plan });
    expect(planned.byKey.get("b")!.w).toBe(before.byKey.get("b")!.w + 40);
    expect(planned.byKey.get("gap-a-b")!.w).toBe(before.byKey.get("gap-a-b")!.w - 40);
    expect(right(planned, "b")).toBeCloseTo(right(before, "b"), 9);
    for (const key of ["a", "gap-b-c", "c"]) expect(planned.byKey.get(key)!.w).toBe(before.byKey.get(key)!.w);
  });

  it("gives a gap opened by a shrinking end the pixels the bar gave up", () => {
    const shrunk = new Map([["a", { start: 0, end: 50 * 60 }]]);
    const own = resizePlan(before, lay(e, { preview: shrunk }), "a", "end", -40, 4 / 60);
    const planned = lay(e, { preview: shrunk, plan: own });
    expect(planned.byKey.get("a")!.w).toBe(before.byKey.get("a")!.w - 40);
    expect(planned.byKey.get("b")!.x).toBeCloseTo(before.byKey.get("b")!.x, 9);
  });

  it("is ignored in a narrower window and after the ranges change", () => {
    const narrowed = lay(e, { preview, plan, viewport: 1000 });
    expect(narrowed.byKey.get("b")!.w).toBe(lay(e, { preview, viewport: 1000 }).byKey.get("b")!.w);
    expect(lay(e, { plan }).byKey.get("b")!.w).toBe(before.byKey.get("b")!.w);
  });
});

describe("routing the wires to closed scenes", () => {
  const summary = (x1: number, x2: number): WireEnds => ({ x1, y1: 80, x2, summary: true, low: 80 });
  const runs = (wires: WireEnds[]) => routeWires(wires, 80);

  it("keeps overlapping summary runs at least 29 pixels apart and lays the shortest first", () => {
    const [long, short, apart] = runs([summary(40, 600), summary(100, 300), summary(700, 900)]);
    expect(short.run).toBe(80 + 34);
    expect(long.run - short.run).toBeGreaterThanOrEqual(29);
    // A run that overlaps nothing stays at the top.
    expect(apart.run).toBe(80 + 34);
  });

  it("moves a badge off a wire that crosses its run's middle", () => {
    // A beat's own wire drops from deep in an expanded scene to a socket at x 500, across the summary's run.
    const own: WireEnds = { x1: 190, y1: 300, x2: 500, summary: false, low: 80 };
    const [down, across] = runs([own, summary(300, 700)]);
    expect(down.points.at(-1)).toEqual([500, 80]);
    expect(across.badge).toEqual({ x: 488, y: 114 });
  });
});

describe("a resize on the event page", () => {
  let m: Mounted;
  beforeEach(() => {
    m = mountFrame();
    mountEventPage(m.page);
    m.init({ state: weave() });
    m.page.openEvent("fact-e1");
  });
  afterEach(() => document.body.replaceChildren());

  it("keeps the widths of the preview after the change", () => {
    const app = document.getElementById("weave-event-page")!;
    const width = (id: string) => parseFloat(app.querySelector<HTMLElement>(`[data-scene="${id}"]`)!.style.width);
    const [first, second] = [width("fact-s1"), width("fact-s2")];
    const edge = app.querySelector(`[data-scene="fact-s2"] [data-edge="start"]`)!;
    const at = (type: string, clientX: number) => edge.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX }));
    at("pointerdown", 300);
    at("pointermove", 280);
    const shown = width("fact-s2");
    at("pointerup", 280);
    expect(shown).toBe(second + 20);
    expect([width("fact-s1"), width("fact-s2")]).toEqual([first, shown]);
    const s2 = JSON.parse(m.page.documentText()).facts.find((f: Fact) => f.id === "fact-s2") as Fact;
    expect([s2.start, s2.startSecond]).toEqual([60, 10]);
  });
});
