import { describe, expect, it } from "vitest";
import type { Document, Fact } from "../model/types";
import { checkPageDocument } from "../page/check";
import { type BookEvent, readSceneBook, sceneOrder, workingBeatId } from "./book";
import { addBeat, deleteBeat, linkBeats, moveBeat } from "./beats";
import {
  addScene,
  deleteScene,
  editEventInfo,
  editSceneInfo,
  gaps,
  moveSceneEnd,
  reorderScenes,
  setEventDuration,
  setSceneDuration,
  splitScene,
  TEXTS,
} from "./scenes";
import { dropOrder } from "./sort";
import { writeBook } from "./write";

const DAY = 86400;
let counter = 0;
const allocate = (kind: string) => `${kind}-n${++counter}`;

const fact = (id: string, over: Partial<Fact>): Fact => ({
  id,
  title: id,
  track: "t",
  start: 0,
  end: 0,
  startClock: true,
  endClock: true,
  note: "",
  beats: [],
  ...over,
});

/** An event of two days with scenes at [0, 1 h) and [2 h, 3 h) (in minutes), the first with three beats. */
function weave(): Document {
  return {
    version: 1,
    tracks: [{ id: "t", title: "", color: 5, hidden: false }],
    facts: [
      fact("e", { title: "", start: 0, end: 2880, startClock: false, endClock: false }),
      fact("s1", {
        parentId: "e",
        start: 0,
        end: 60,
        beats: [
          { id: "a", text: "一" },
          { id: "b", text: "二" },
          { id: "c", text: "三" },
        ],
      }),
      fact("s2", { parentId: "e", start: 120, end: 180, beats: [{ id: "a", text: "四" }] }),
      fact("f", { start: 0, end: 1440, startClock: false, endClock: false }),
    ],
    beatLinks: [{ id: "l1", from: { event: "e", scene: "s1", beat: "a" }, to: { event: "f", scene: null, beat: "p1" } }],
    parts: [{ id: "p", title: "一", chapters: 10, units: [], occurrences: [{ id: "o", factId: "s2", unitId: null, from: 0, span: 1, note: "", beats: [] }] }],
  };
}

const open = () => {
  const doc = weave();
  const book = readSceneBook(doc);
  return { doc, book, e: book.events.get("e")! };
};
const times = (e: BookEvent) => sceneOrder(e).map((s) => [s.id, s.start, s.end]);

describe("the working copy", () => {
  it("reads events, working beat ids, pending beats and untitled names, and writes back unchanged", () => {
    const { doc, book, e } = open();
    expect(e.title).toBe("未命名事件");
    expect(book.tracks[0]).toEqual({ id: "t", title: "未命名故事线", tone: 1 });
    expect(e.scenes[1].beats[0].id).toBe(workingBeatId("s2", "a"));
    expect(book.events.get("f")!.inbox.map((b) => b.id)).toEqual([workingBeatId("", "p1")]);
    expect(book.xlinks).toHaveLength(1);
    expect(writeBook(book, doc, allocate, "e")).toEqual(doc);
  });

  it("widens an event over its scenes and keeps the stored difference on a pure shift", () => {
    const doc = weave();
    doc.facts[0].start = 60;
    const book = readSceneBook(doc);
    const e = book.events.get("e")!;
    expect(e.start).toBe(0);
    for (const s of e.scenes) [s.start, s.end] = [s.start + 600, s.end + 600];
    [e.start, e.end] = [e.start + 600, e.end + 600];
    const out = writeBook(book, doc, allocate, "e");
    expect(out.facts[0]).toMatchObject({ start: 70, end: 2890, startClock: true, endClock: true });
  });

  it("gives a repeated stored beat id a new id once when it moves, and its link follows", () => {
    const { doc, book, e } = open();
    moveBeat(e, workingBeatId("s1", "a"), "s2", 0);
    const first = writeBook(book, doc, allocate, "e");
    const again = writeBook(book, doc, allocate, "e");
    const moved = first.facts[2].beats[0].id;
    expect(moved).not.toBe("a");
    expect(again.facts[2].beats[0].id).toBe(moved);
    expect(first.beatLinks![0].from).toEqual({ event: "e", scene: "s2", beat: moved });
    expect(checkPageDocument(first)).toBe(true);
  });

  it("writes a provisional scene only for the edited event or once it holds beats", () => {
    const { doc, book } = open();
    const f = book.events.get("f")!;
    f.scenes.push({ id: "scene-x", name: "场景 1", note: "", opening: null, ending: null, start: 0, end: DAY, beats: [], entered: null, provisional: true });
    expect(writeBook(book, doc, allocate, "e").facts.some((x) => x.id === "scene-x")).toBe(false);
    addBeat(f, "scene-x", allocate);
    const out = writeBook(book, doc, allocate, "e");
    expect(out.facts.find((x) => x.id === "scene-x")).toMatchObject({ parentId: "f", start: 0, end: 1440, startClock: false, endClock: false });
  });

  it("deleting a scene re-points its tellings to the event and drops its departing links", () => {
    const { doc, book, e } = open();
    deleteScene(book, e, "s2");
    deleteScene(book, e, "s1");
    const out = writeBook(book, doc, allocate, "e");
    expect(out.parts[0].occurrences[0].factId).toBe("e");
    expect(out.beatLinks).toEqual([]);
    expect(checkPageDocument(out)).toBe(true);
  });
});

describe("edit rules", () => {
  const refusals: [string, (e: BookEvent) => string | null | object, string][] = [
    ["two instants in the same second after a reorder", (e) => instants(e), TEXTS.sameSecond],
    ["event info that no longer covers a scene", (e) => editEventInfo(e, { title: "出城", start: 7200, end: 2 * DAY, note: "" }), TEXTS.cover],
    ["event info with an empty title", (e) => editEventInfo(e, { title: " ", start: 0, end: DAY, note: "" }), TEXTS.titleDate],
    ["scene info outside its event", (e) => editSceneInfo(e, "s1", { title: "x", start: 0, end: 3 * DAY, note: "", opening: "", ending: "" }), TEXTS.inside],
    [
      "scene info over another scene",
      (e) => editSceneInfo(e, "s1", { title: "x", start: 0, end: 9000, note: "", opening: "", ending: "" }),
      "会与「s2」（1970-01-01 02:00:00 → 03:00:00）重叠，请调整时间。",
    ],
    ["an event duration below the last scene", (e) => setEventDuration(e, 2, "h"), "会截断「s2」。请先调整场景，或保留至少 3 小时。"],
    ["an event duration of zero", (e) => setEventDuration(e, 0, "d"), TEXTS.eventDuration],
    ["splitting a one-second scene", (e) => (setSceneDuration(e, "s1", 1, "s"), splitScene(e, "s1", 0, allocate)), TEXTS.tooShort],
    ["adding a scene to a full event", (e) => (setEventDuration(e, 3, "h"), moveSceneEnd(e, "s1", 7200), addScene(e, allocate)), TEXTS.full],
  ];
  function instants(e: BookEvent) {
    const [a, b] = e.scenes;
    [a.start, a.end, b.start, b.end] = [0, 0, 0, 0];
    b.start = b.end = 0;
    a.start = a.end = 0;
    return reorderScenes(e, ["s2", "s1"]);
  }
  it.each(refusals)("refuses %s", (_name, change, text) => {
    const { e } = open();
    expect(change(e)).toBe(text);
  });

  it("a scene's end pushes later scenes only past the gap on its right", () => {
    const { e } = open();
    expect(moveSceneEnd(e, "s1", 3 * 3600)).toBeNull();
    expect(times(e)).toEqual([
      ["s1", 0, 10800],
      ["s2", 10800, 14400],
    ]);
  });

  it("one month from 31 January ends on the last day of February", () => {
    const { e } = open();
    const jan31 = Date.UTC(2025, 0, 31) / 1000;
    Object.assign(e, { start: jan31, end: jan31 + 90 * DAY });
    e.scenes = [{ ...e.scenes[0], start: jan31, end: jan31 + DAY }];
    expect(setSceneDuration(e, "s1", 1, "mo")).toBeNull();
    expect(e.scenes[0].end).toBe(Date.UTC(2025, 1, 28) / 1000);
  });

  it("reorders keeping durations and gaps by position", () => {
    const { e } = open();
    expect(reorderScenes(e, ["s2", "s1"])).toBeNull();
    expect(times(e)).toEqual([
      ["s2", 0, 3600],
      ["s1", 7200, 10800],
    ]);
  });

  it("splits a scene's beats by time and hands on its end state", () => {
    const { e } = open();
    e.scenes[0].ending = "天亮";
    const made = splitScene(e, "s1", 1800, allocate);
    expect(typeof made).toBe("object");
    const [first, second] = sceneOrder(e);
    expect([first.beats.length, second.beats.length, second.name, second.ending, first.ending]).toEqual([2, 1, "s1（续）", "天亮", null]);
  });

  it("adds a new scene into the longest gap, five days at most", () => {
    const { e } = open();
    setEventDuration(e, 30, "d");
    const made = addScene(e, allocate);
    expect(made).toMatchObject({ name: "新场景", start: 3 * 3600, end: 3 * 3600 + 5 * DAY });
    expect(gaps(e).map((g) => g.after)).toEqual(["s1", (made as { id: string }).id]);
  });

  it("deleting a beat that receives a cross link leaves a pending beat; links refuse twins and loops", () => {
    const { book } = open();
    const f = book.events.get("f")!;
    const e = book.events.get("e")!;
    const a = workingBeatId("s1", "a");
    const b = workingBeatId("s1", "b");
    expect(linkBeats(book, { event: "e", beat: a }, { event: "e", beat: a }, allocate)).toBe("不能连到同一拍");
    expect(linkBeats(book, { event: "e", beat: a }, { event: "e", beat: b }, allocate)).toBeNull();
    expect(linkBeats(book, { event: "e", beat: a }, { event: "e", beat: b }, allocate)).toBe("两拍已有此方向的关联。");
    f.scenes.push({ id: "g1", name: "g", note: "", opening: null, ending: null, start: 0, end: 60, beats: [], entered: null, provisional: false });
    const target = addBeat(f, "g1", allocate)!;
    linkBeats(book, { event: "e", beat: b }, { event: "f", beat: target.id }, allocate);
    deleteBeat(book, f, target.id);
    expect(f.inbox.some((p) => p.id.startsWith("pending-"))).toBe(true);
    expect(e.links).toHaveLength(1);
  });
});

describe("dropping a dragged scene", () => {
  const centres = new Map([
    ["a", 50],
    ["b", 150],
    ["c", 250],
  ]);
  const cases: [string, number, string[]][] = [
    ["a", 200, ["b", "a", "c"]],
    ["a", 10, ["a", "b", "c"]],
    ["c", 100, ["a", "c", "b"]],
    ["b", 900, ["a", "c", "b"]],
  ];
  it.each(cases)("drops %s at x %i", (id, x, order) => {
    expect(dropOrder(["a", "b", "c"], centres, id, x)).toEqual(order);
  });
});
