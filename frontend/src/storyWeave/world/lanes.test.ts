import { describe, expect, it } from "vitest";
import type { WorkingFact } from "../model/types";
import { geometry } from "./axis";
import { fact } from "./split/facts.fixture";
import { coverage, coverageText, eventColor, fnv1a, newEventColor, PRESETS, tellingCounts } from "./events";
import { sceneAt } from "./hits";
import { buildIndex, layoutLane, roughMeasure, summedMeasure, type Card } from "./lanes";

const DAY = 1440;
const eventsOf = (list: [string, Partial<WorkingFact>][]) => new Map(list.map(([id, f]) => [id, fact(f)]));
const home = { start: 0, end: 10 * DAY };
const g = geometry({ scrollerWidth: 1140, narrow: false, folds: [], home, view: null, level: 0 });
const lane = (events: Map<string, WorkingFact>, titles = true) => {
  const index = buildIndex(events);
  return layoutLane({
    g,
    cards: index.cardsByTrack.get("t1") ?? [],
    hidden: false,
    measure: roughMeasure,
    label: (c: Card) => ({ title: titles ? events.get(c.id)!.title || "未命名事件" : "", caption: "" }),
  });
};

describe("timeline index", () => {
  it("widens an event by its scenes and gives a scene on another line a bar of its own", () => {
    const events = eventsOf([
      ["e", { start: DAY, end: 2 * DAY }],
      ["s1", { parentId: "e", start: 0, end: DAY }],
      ["s2", { parentId: "e", start: 2 * DAY, end: 3 * DAY, endClock: true }],
      ["s3", { parentId: "e", track: "t2", start: DAY, end: 2 * DAY }],
    ]);
    const index = buildIndex(events);
    const card = index.cards.get("e")!;
    expect([card.start, card.end, card.endClock]).toEqual([0, 3 * DAY, true]);
    expect(card.cuts).toEqual([DAY, 2 * DAY]);
    expect(card.scenes).toEqual(["s1", "s2"]);
    expect(index.scenesByEvent.get("e")).toEqual(["s1", "s3", "s2"]);
    expect(index.cardsByTrack.get("t2")!.map((c) => c.id)).toEqual(["s3"]);
  });
});

describe("lane rows", () => {
  it.each([
    [
      "touching spans share a row and join",
      [
        ["a", { start: 0, end: DAY }],
        ["b", { start: DAY, end: 2 * DAY }],
      ],
      [0, 0],
      [false, true],
    ],
    [
      "overlapping spans take two rows",
      [
        ["a", { start: 0, end: 2 * DAY }],
        ["b", { start: DAY, end: 3 * DAY }],
      ],
      [0, 1],
      [false, false],
    ],
    [
      "an instant and a span at its minute take two rows",
      [
        ["a", { start: DAY, end: DAY, startClock: true, endClock: true }],
        ["b", { start: DAY, end: 2 * DAY }],
      ],
      [0, 1],
      [false, false],
    ],
  ] as const)("%s", (_name, list, rows, joined) => {
    const layout = lane(eventsOf(list as unknown as [string, Partial<WorkingFact>][]));
    const byId = new Map(layout.cards.map((p) => [p.card.id, p]));
    expect(["a", "b"].map((id) => byId.get(id)!.row)).toEqual(rows);
    expect(["a", "b"].map((id) => byId.get(id)!.joined)).toEqual(joined);
  });

  it("puts a name that fits inside, a long one in a bubble, and hides one with no room", () => {
    const long = "一个很长很长很长很长很长很长的事件名称";
    const layout = lane(
      eventsOf([
        ["wide", { title: "开场", start: 0, end: 3 * DAY }],
        ["n1", { title: long, start: 5 * DAY, end: 5 * DAY + 60, startClock: true, endClock: true }],
        ["n2", { title: long, start: 5 * DAY + 120, end: 5 * DAY + 180, startClock: true, endClock: true }],
      ]),
    );
    const byId = new Map(layout.cards.map((p) => [p.card.id, p]));
    expect(byId.get("wide")!.label).toBe("inside");
    expect(byId.get("n1")!.label).toBe("bubble");
    expect(byId.get("n2")!.label).toBe("hidden");
    expect(layout.rows[0].height).toBe(57);
  });

  it("draws no bars on a hidden lane and keeps its head thin", () => {
    const index = buildIndex(eventsOf([["a", {}]]));
    expect(layoutLane({ g, cards: index.cardsByTrack.get("t1")!, hidden: true, measure: roughMeasure, label: () => ({ title: "", caption: "" }) })).toEqual({
      cards: [],
      rows: [],
      height: 28,
    });
  });
});

describe("colours", () => {
  it("hashes the id with FNV-1a for an event without a colour, on every load alike", () => {
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    const events = eventsOf([
      ["fact-x", {}],
      ["s", { parentId: "fact-x" }],
      ["c", { color: "#abcdef" }],
    ]);
    expect(eventColor(events, "fact-x")).toBe(PRESETS[fnv1a("fact-x") % 8][1]);
    expect(eventColor(events, "s")).toBe(eventColor(events, "fact-x"));
    expect(eventColor(events, "c")).toBe("#ABCDEF");
  });

  it("with all eight presets used in the book but two on the lane, takes one of the other six", () => {
    const list: [string, Partial<WorkingFact>][] = PRESETS.map(([, c], i) => [`e${i}`, { color: c, track: i < 2 ? "t1" : "t2" }]);
    const events = eventsOf(list);
    for (let r = 0; r < 8; r++) {
      const color = newEventColor(events, "t1", undefined, () => r / 8);
      expect([PRESETS[0][1], PRESETS[1][1]]).not.toContain(color);
    }
    expect(newEventColor(eventsOf([["a", { color: PRESETS[0][1] }]]), "t1", undefined, () => 0)).toBe(PRESETS[1][1]);
  });
});

describe("coverage", () => {
  const parts = (ids: string[]) => [
    {
      id: "p",
      title: "",
      chapters: 50,
      units: [],
      occurrences: ids.map((factId, i) => ({ id: `o${i}`, factId, unitId: null, from: 0, span: 1, note: "", beats: [] })),
    },
  ];
  const events = eventsOf([
    ["e", {}],
    ["s1", { parentId: "e" }],
    ["s2", { parentId: "e" }],
  ]);
  it.each([
    ["one scene twice, the other never", ["s1", "s1"], "1/2 · 局部重复"],
    ["both scenes twice", ["s1", "s1", "s2", "s2"], "已呈现2次"],
    ["the event once and the first scene once", ["e", "s1"], "局部重复"],
    ["one scene once", ["s1"], "已呈现1/2个子事件"],
    ["the event once", ["e"], "已呈现1次"],
    ["nothing", [], "未呈现"],
  ])("%s reads %s", (_name, told, text) => {
    expect(coverageText(coverage(events, ["s1", "s2"], tellingCounts(parts(told)), "e"))).toBe(text);
  });

  it("counts a scene's uses with its event's and the extra tellings", () => {
    const counts = tellingCounts(parts(["e", "s1", "s1"]));
    expect(coverage(events, [], counts, "s1")).toMatchObject({ type: "repeated", uses: 3, extra: 2 });
    expect(coverage(events, ["s1", "s2"], counts, "e")).toMatchObject({ uses: 1, extra: 2 });
  });
});

describe("scene under the pointer", () => {
  const events = eventsOf([
    ["e", { start: 0, end: 4 * DAY }],
    ["span", { parentId: "e", start: 0, end: 2 * DAY }],
    ["dot", { parentId: "e", start: 2 * DAY, end: 2 * DAY, startClock: true, endClock: true }],
    ["late", { parentId: "e", start: 3 * DAY, end: 4 * DAY }],
  ]);
  const scenes = ["span", "dot", "late"].map((id) => ({ id, ...events.get(id)! }));
  const bar = { x: g.x(0), width: g.x(4 * DAY) - g.x(0), top: 0, height: 24, start: 0, end: 4 * DAY };
  it.each([
    ["on the instant's pixel", g.x(2 * DAY), "dot"],
    ["1 px beside the instant that touches a span", g.x(2 * DAY) - 1, "span"],
    ["inside the late scene", g.x(3.5 * DAY), "late"],
    ["at the bar's right edge", bar.x + bar.width, "late"],
    ["in a gap", g.x(2.5 * DAY), null],
  ])("%s", (_name, px, hit) => {
    expect(sceneAt(g, bar, scenes, [], px, 5)).toBe(hit);
  });

  it("lets the nearest marker win in the bottom strip and finds nothing outside the box", () => {
    const markers = [
      { id: "span", left: 10, width: 30, centre: 20 },
      { id: "late", left: 10, width: 30, centre: 35 },
    ];
    expect(sceneAt(g, bar, scenes, markers, 33, 20)).toBe("late");
    expect(sceneAt(g, bar, scenes, markers, 33, 30)).toBeNull();
  });
});

describe("the canvas measurer", () => {
  it("measures each character once per font and sums a text's widths", () => {
    const measured: string[] = [];
    const fonts: string[] = [];
    const context = {
      font: "",
      measureText(text: string) {
        measured.push(text);
        fonts.push(this.font);
        return { width: text === "事" ? 14 : 8 };
      },
    };
    const measure = summedMeasure(context, "sans-serif");
    const titles = Array.from({ length: 1000 }, (_, i) => `事${i}`);
    const widths = titles.map((t) => measure(t, 14, 650));
    expect(widths[0]).toBe(22);
    expect(widths[999]).toBe(14 + 3 * 8);
    // Ten digits and one character: eleven measurements for a thousand titles.
    expect(measured).toHaveLength(11);
    expect(new Set(fonts)).toEqual(new Set(["650 14px sans-serif"]));
    expect(measure("事", 11, 600)).toBe(14);
    expect(measured).toHaveLength(12);
    expect(fonts[11]).toBe("600 11px sans-serif");
  });
});
