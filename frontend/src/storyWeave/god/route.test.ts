import { describe, expect, it } from "vitest";
import type { Document, Fact } from "../model/types";
import { checkPageDocument } from "../page/check";
import { MERGE_TEXTS, routeUpdate } from "./merge";
import { addCause, causeProblem, choose, nextOpen, pinSlot, readRoute, type Route, routeKey, routeRows, setup, suggestRequest, UNREADABLE } from "./route";

const item = (title: string, extra = {}) => ({ title, summary: "", ...extra });
const five = (n: number) => ({ items: [1, 2, 3, 4, 5].map((i) => item(`${n}-${i}`)) });

/** A route of four beats: 1 and 4 fixed, 2 chosen, 3 with candidates. */
function route(): Route {
  return {
    config: { total: 4, start: "出城", end: "入城", pins: [], loose: false },
    frames: { "2": five(2), "3": five(3) },
    chosen: { "2": { ...item("2-2"), slot: 1 } },
  };
}

const draftOf = (r: Route) => ({ version: 1, active: true, draft: r.config, archives: [], ...r });

describe("reading a stored route draft", () => {
  const broken: [string, (d: ReturnType<typeof draftOf>) => unknown][] = [
    ["an unknown version", (d) => ({ ...d, version: 2 })],
    ["a total above 40", (d) => ({ ...d, draft: { ...d.draft, total: 41 } })],
    ["a pin at the end", (d) => ({ ...d, draft: { ...d.draft, pins: [{ at: 4, text: "" }] } })],
    [
      "two pins on one beat",
      (d) => ({
        ...d,
        draft: {
          ...d.draft,
          pins: [
            { at: 2, text: "" },
            { at: 2, text: "" },
          ],
        },
      }),
    ],
    ["a frame past an open beat without a choice", (d) => ({ ...d, frames: { ...d.frames, "3": five(3) }, chosen: {} })],
    ["a choice naming no candidate", (d) => ({ ...d, chosen: { "2": { ...item("x"), slot: 7 } } })],
    ["a frame on a fixed beat", (d) => ({ ...d, frames: { ...d.frames, "4": five(4) } })],
    ["a non-canonical key", (d) => ({ ...d, frames: { "02": five(2) } })],
    ["loose on a route of four", (d) => ({ ...d, config: { ...d.config, loose: true } })],
    ["a text that is not JSON", () => "{"],
    ["an archive that is not a route", (d) => ({ ...d, archives: [{ label: "选拍前", at: 2 }] })],
  ];
  it.each(broken)("refuses %s and says the original is kept", (_name, make) => {
    expect(() => readRoute(make(draftOf(route())))).toThrow(UNREADABLE);
  });

  it("reads none as null and a valid draft (object or text) whole", () => {
    expect(readRoute(null)).toBeNull();
    expect(readRoute("")).toBeNull();
    const d = draftOf(route());
    expect(readRoute(d)).toEqual(d);
    expect(readRoute(JSON.stringify(d))).toEqual(d);
  });
});

describe("route steps", () => {
  it("keys drafts by scene, or by event for the provisional scene", () => {
    expect(routeKey({ sceneId: "s1" })).toBe("god:scene:s1");
    expect(routeKey({ eventId: "e1" })).toBe("god:event:e1");
  });

  it("changing the choice at a beat drops later candidates, choices and links", () => {
    const r = route();
    r.chosen["3"] = { ...item("3-1"), slot: 0 };
    expect(nextOpen(r)).toBeNull();
    expect(choose(r, 2, 3)).toBeNull();
    expect(r.frames["3"]).toBeUndefined();
    expect(r.chosen["3"]).toBeUndefined();
    expect(nextOpen(r)).toBe(3);
    expect(choose(r, 2, 3)).toBe("已选这一拍");
  });

  it("adds a pin at the middle open position", () => {
    expect(pinSlot(setup())).toBe(4);
    expect(pinSlot({ ...setup(), total: 3, pins: [{ at: 2, text: "x" }] })).toBeNull();
  });

  const causes: [number, number, string | null][] = [
    [1, 1, "不能连回同一拍"],
    [1, 3, "请先选定两端的节拍"],
    [1, 2, "两拍已经直接相连"],
    [2, 1, "两拍已经直接相连"],
    [4, 2, "请从较早的一拍拖向后面"],
    [2, 4, null],
  ];
  it.each(causes)("a forced cause from %i to %i: %s", (lo, hi, text) => {
    expect(causeProblem(route(), lo, hi)).toBe(text);
  });

  it("a forced cause keeps the beats it bypasses and the draft still reads", () => {
    const r = route();
    r.chosen["3"] = { ...item("3-1"), slot: 0 };
    const link = addCause(r, 2, 4, "暗流", ["伏笔"], 0);
    expect(link).toMatchObject({ id: 1, a: "2-1", b: "4-pin", removed: [{ n: 3, title: "3-1", summary: "" }] });
    expect(routeRows(r)).toEqual(["出城", "2-2", "入城"]);
    expect(readRoute(draftOf(r))).not.toBeNull();
    expect(causeProblem(r, 1, 3)).toBe("请先选定两端的节拍");
  });

  it("asks for a beat with the scene, the route before it and every fixed beat", () => {
    const r = route();
    r.chosen["2"].need = "伏笔";
    const request = suggestRequest(r, "x".repeat(1200), 3);
    expect(request).toEqual({
      scene: "x".repeat(1000),
      total: 4,
      at: 3,
      path: [
        { at: 1, text: "出城" },
        { at: 2, text: "2-2。待补：伏笔" },
      ],
      pins: [
        { at: 1, text: "出城" },
        { at: 4, text: "入城" },
      ],
    });
  });
});

describe("merging a route into its scene", () => {
  const scene = (beats: string[]): Fact => ({
    id: "s1",
    parentId: "e1",
    title: "夜渡",
    track: "t",
    start: 0,
    end: 60,
    startClock: true,
    endClock: true,
    note: "",
    beats: beats.map((text, i) => ({ id: `b${i}`, text })),
  });
  const doc = (beats: string[]): Document => ({
    version: 1,
    tracks: [{ id: "t", title: "主线", color: 0, hidden: false }],
    facts: [{ id: "e1", title: "渡河", track: "t", start: 0, end: 1440, startClock: false, endClock: false, note: "", beats: [] }, scene(beats)],
    parts: [],
  });
  const complete = () => {
    const r = route();
    r.chosen["3"] = { ...item("3-1"), slot: 0 };
    return r;
  };
  let n = 0;
  const allocate = (k: string) => `${k}-m${++n}`;

  const cases: [string, string[], string[], number][] = [
    ["into an empty scene", [], ["出城", "2-2", "3-1", "入城"], 4],
    ["reusing equal beats in order, new ones before the next reused", ["出城", "旧拍", "入城"], ["出城", "旧拍", "2-2", "3-1", "入城"], 2],
    ["adding nothing when the rows are the beats", ["出城", "2-2", "3-1", "入城"], ["出城", "2-2", "3-1", "入城"], 0],
    ["after all existing beats past the last reused one", ["出城", "尾声"], ["出城", "尾声", "2-2", "3-1", "入城"], 3],
  ];
  it.each(cases)("merges %s", (_name, existing, after, added) => {
    const d = doc(existing);
    const merged = routeUpdate(d, { eventId: "e1", sceneId: "s1", sceneName: "夜渡", stored: d.facts[1] }, complete(), allocate);
    if (typeof merged === "string") throw new Error(merged);
    expect(merged.document.facts[1].beats.map((b) => b.text)).toEqual(after);
    expect(merged.added).toBe(added);
    expect(checkPageDocument(merged.document)).toBe(true);
  });

  it("turns a forced cause into a beat link between the rows of its ends", () => {
    const r = complete();
    r.config.links = [{ id: 1, a: "1-pin", b: "3-0", lo: 1, hi: 3, rev: 0, story: "暗流", gaps: [], removed: [{ n: 2, title: "2-2", summary: "" }] }];
    expect(routeRows(r)).toEqual(["出城", "3-1", "入城"]);
    const d = doc([]);
    const merged = routeUpdate(d, { eventId: "e1", sceneId: "s1", sceneName: "夜渡", stored: d.facts[1] }, r, allocate);
    if (typeof merged === "string") throw new Error(merged);
    const [b1, b2] = merged.document.facts[1].beats;
    expect(merged.document.beatLinks).toEqual([
      { id: expect.any(String), from: { event: "e1", scene: "s1", beat: b1.id }, to: { event: "e1", scene: "s1", beat: b2.id } },
    ]);
    expect(checkPageDocument(merged.document)).toBe(true);
  });

  it("refuses a scene changed since the dialog opened, and a provisional scene once the event has scenes", () => {
    const d = doc(["出城"]);
    const opened = scene([]);
    expect(routeUpdate(d, { eventId: "e1", sceneId: "s1", sceneName: "夜渡", stored: opened }, complete(), allocate)).toBe(MERGE_TEXTS.changed);
    expect(routeUpdate(d, { eventId: "e1", sceneId: "s9", sceneName: "场景 1", stored: null }, complete(), allocate)).toBe(MERGE_TEXTS.reopen);
    const bare = { ...d, facts: [d.facts[0]] };
    const made = routeUpdate(bare, { eventId: "e1", sceneId: "s9", sceneName: "场景 1", stored: null }, complete(), allocate);
    expect(typeof made === "object" && made.document.facts[1]).toMatchObject({ id: "s9", parentId: "e1", start: 0, end: 1440, note: "" });
  });
});
