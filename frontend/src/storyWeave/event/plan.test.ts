import { describe, expect, it } from "vitest";
import type { Document, Fact } from "../model/types";
import { checkPageDocument } from "../page/check";
import { upper } from "../scene/time";
import { readSceneBook, type SceneBook } from "./book";
import { shownSpan } from "./duration";
import { dragTip } from "./dragTip";
import { impactOf } from "./impact";
import { layoutEvent } from "./layout";
import {
  applyPlan,
  dropGapPlan,
  eventDurationPlan,
  eventInfoPlan,
  INFO_TEXTS,
  GAP_TEXTS,
  gapAfter,
  gapPlan,
  gapPlanText,
  sceneDurationPlan,
  type ShiftPlan,
} from "./plan";
import { gaps, TEXTS } from "./scenes";
import { writeBook } from "./write";

const H = 3600;
const DAY = 86400;
const fact = (id: string, start: number, end: number, over: Partial<Fact> = {}): Fact => ({
  id,
  title: id,
  track: "t",
  start,
  end,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
  ...over,
});

/**
 * Event e of two days with scenes at hours [0, 1), [2, 3) and [4, 5); on its
 * story line f starts a day after it and k ends where it starts; g shares
 * f's times on another story line.
 */
function weave(later = true): Document {
  const scene = (id: string, from: number, to: number, parentId = "e") => fact(id, from * 60, to * 60, { parentId, startClock: true, endClock: true });
  return {
    version: 1,
    tracks: [
      { id: "t", title: "主线", color: 0, hidden: false },
      { id: "u", title: "暗线", color: 1, hidden: false },
    ],
    facts: [
      fact("e", 0, 2880),
      scene("s1", 0, 1),
      scene("s2", 2, 3),
      scene("s3", 4, 5),
      ...(later ? [fact("f", 4320, 5760), scene("f1", 72, 73, "f")] : []),
      fact("g", 4320, 5760, { track: "u" }),
      fact("k", -1440, 0),
    ],
    parts: [],
  };
}

const bookOf = (later = true) => {
  const doc = weave(later);
  const book = readSceneBook(doc);
  return { doc, book, e: book.events.get("e")! };
};
type Build = (b: SceneBook) => ShiftPlan | string;
const e = (b: SceneBook) => b.events.get("e")!;
const gapAt = (b: SceneBook, start: number) => gaps(e(b)).find((g) => g.start === start)!;

describe("shift plans", () => {
  const cases: [string, Build, Partial<ShiftPlan> | string][] = [
    [
      "an event grown to 3 days moves the later event on its line",
      (b) => eventDurationPlan(b, e(b), 3, "d"),
      { extra: DAY, shift: DAY, moved: 0, end: 3 * DAY, later: ["f"] },
    ],
    ["an event shrunk to 5 hours", (b) => eventDurationPlan(b, e(b), 5, "h"), { extra: 5 * H - 2 * DAY, moved: 0, end: 5 * H, later: ["f"] }],
    ["an event shrunk below its last scene", (b) => eventDurationPlan(b, e(b), 4, "h"), "会截断「s3」。请先调整场景，或保留至少 5 小时。"],
    [
      "a scene grown past the gap on its right",
      (b) => sceneDurationPlan(b, e(b), "s1", 4, "h"),
      { extra: 2 * H, shift: 2 * H, used: H, moved: 2, gapped: 1, end: 2 * DAY + 2 * H, later: ["f"] },
    ],
    ["a scene grown inside the gap on its right", (b) => sceneDurationPlan(b, e(b), "s1", 2, "h"), { extra: 0, moved: 0, later: [] }],
    ["a scene shrunk leaves a gap", (b) => sceneDurationPlan(b, e(b), "s1", 30, "m"), { extra: 0, scenes: [{ id: "s1", start: 0, end: 1800 }], later: [] }],
    ["a scene of no length", (b) => sceneDurationPlan(b, e(b), "s1", 0, "h"), TEXTS.sceneDuration],
    [
      "an inner gap grown past the event's end",
      (b) => gapPlan(b, e(b), gapAt(b, H), 2, "d"),
      { shift: 2 * DAY - H, extra: 4 * H, moved: 2, gapped: 1, later: ["f"] },
    ],
    ["an inner gap grown inside the tail", (b) => gapPlan(b, e(b), gapAt(b, H), 3, "h"), { shift: 2 * H, extra: 0, moved: 2, later: [] }],
    [
      "the tail gap shortened to a day",
      (b) => gapPlan(b, e(b), gapAt(b, 5 * H), 1, "d"),
      { shift: -19 * H, extra: -19 * H, moved: 0, end: 29 * H, later: ["f"] },
    ],
    [
      "a gap left after the last scene of a full event",
      (b) => ((e(b).end = 5 * H), gapPlan(b, e(b), gapAfter(e(b), "s3"), 1, "d")),
      { extra: DAY, end: 29 * H },
    ],
    ["deleting an inner gap keeps the event's end", (b) => dropGapPlan(b, e(b), gapAt(b, H)), { shift: -H, extra: 0, end: 2 * DAY, moved: 2, later: [] }],
    ["deleting the tail gap", (b) => dropGapPlan(b, e(b), gapAt(b, 5 * H)), GAP_TEXTS.keepTail],
    [
      "the details form with a later end",
      (b) => eventInfoPlan(b, e(b), { title: "新名", start: 0, end: 3 * DAY, note: "注" }),
      { kind: "info", extra: DAY, later: ["f"], info: { title: "新名", start: 0, note: "注" } },
    ],
    ["the details form no longer covering a scene", (b) => eventInfoPlan(b, e(b), { title: "新名", start: 0, end: 4 * H, note: "" }), TEXTS.cover],
    [
      "a later event pushed out of the calendar",
      (b) => {
        const f = b.events.get("f")!;
        [f.start, f.end, f.scenes[0].start, f.scenes[0].end] = [upper - 2 * H, upper - H, upper - 2 * H, upper - H];
        return eventDurationPlan(b, e(b), 3, "d");
      },
      TEXTS.eventDuration,
    ],
    [
      "a details form pushing a later event out of the calendar",
      (b) => {
        const f = b.events.get("f")!;
        [f.start, f.end, f.scenes[0].start, f.scenes[0].end] = [upper - 2 * H, upper - H, upper - 2 * H, upper - H];
        return eventInfoPlan(b, e(b), { title: "e", start: 0, end: 3 * DAY, note: "" });
      },
      INFO_TEXTS.calendar,
    ],
  ];
  it.each(cases)("%s", (_name, build, expected) => {
    const got = build(bookOf().book);
    if (typeof expected === "string") expect(got).toBe(expected);
    else expect(got).toMatchObject(expected);
  });

  it("one month from 31 January ends on the last day of February and reads as typed", () => {
    const { book } = bookOf(false);
    const event = e(book);
    const jan31 = Date.UTC(2025, 0, 31) / 1000;
    Object.assign(event, { start: jan31, end: jan31 + 90 * DAY });
    event.scenes = [{ ...event.scenes[0], start: jan31, end: jan31 + DAY }];
    const p = sceneDurationPlan(book, event, "s1", 1, "mo") as ShiftPlan;
    expect(p.scenes[0].end).toBe(Date.UTC(2025, 1, 28) / 1000);
    applyPlan(book, event, p);
    const s = event.scenes[0];
    expect([p.notice, shownSpan(s.start, s.end, s.entered)]).toEqual(["已调整「s1」 · 1 个月", "1 个月"]);
    // A typed duration that no longer matches reads by the interval.
    s.end += DAY;
    expect(shownSpan(s.start, s.end, s.entered)).toBe("29 天");
  });

  it("the gap form's plan line", () => {
    const { book } = bookOf();
    const ev = e(book);
    const inner = gapAt(book, H);
    const tail = gapAt(book, 5 * H);
    expect(gapPlanText(ev, inner, gapPlan(book, ev, inner, 2, "d") as ShiftPlan)).toBe("2 个场景顺延 1 天 23 小时，事件延长 4 小时");
    expect(gapPlanText(ev, inner, dropGapPlan(book, ev, inner) as ShiftPlan)).toBe("2 个场景提前 1 小时");
    expect(gapPlanText(ev, tail, gapPlan(book, ev, tail, 1, "d") as ShiftPlan)).toBe(GAP_TEXTS.tail);
  });

  it("applying moves the later events of the line and all their scenes, and writes a valid document", () => {
    const { doc, book } = bookOf();
    const ev = e(book);
    applyPlan(book, ev, sceneDurationPlan(book, ev, "s1", 4, "h") as ShiftPlan);
    expect([ev.end, ev.scenes[0].entered]).toEqual([2 * DAY + 2 * H, { value: 4, unit: "h" }]);
    const out = writeBook(book, doc, () => "x", "e");
    const at = (id: string) => out.facts.find((x) => x.id === id)!;
    expect([at("f").start, at("f").end, at("f1").start, at("g").start, at("k").start, at("s3").start]).toEqual([4440, 5880, 4440, 4320, -1440, 360]);
    expect(checkPageDocument(out)).toBe(true);
  });
});

describe("the impact dialog", () => {
  const cases: [string, Build, boolean, ReturnType<typeof impactOf>][] = [
    [
      "a scene pushing scenes, a gap and a later event",
      (b) => sceneDurationPlan(b, e(b), "s1", 4, "h"),
      true,
      {
        title: "顺延 2 小时？",
        text: "「s1」调整为 4 小时。用完 1 小时 空档后，2 个后续场景、1 段空档、同线 1 个后续事件将顺延 2 小时。事件延长 2 小时。",
        rows: [
          ["事件终点", "1970-01-03 00:00:00", "1970-01-03 02:00:00"],
          ["f", "1970-01-04", "1970-01-04 02:00:00"],
        ],
        cancel: "取消",
        confirm: "确认顺延",
      },
    ],
    [
      "the event's duration form",
      (b) => eventDurationPlan(b, e(b), 3, "d"),
      true,
      {
        title: "事件总时长改为 3 天？",
        text: "尾部补入 1 天空档，现有场景不变。同线 1 个后续事件将顺延 1 天。",
        rows: [
          ["结束日", "1970-01-02", "1970-01-03"],
          ["f", "1970-01-04", "1970-01-05"],
        ],
        cancel: "取消",
        confirm: "确认顺延",
      },
    ],
    [
      "an inner gap moving the scenes further than the later events",
      (b) => gapPlan(b, e(b), gapAt(b, H), 2, "d"),
      true,
      {
        title: "顺延 1 天 23 小时？",
        text: "2 个后续场景、1 段空档将顺延 1 天 23 小时，同线 1 个后续事件顺延 4 小时。事件延长 4 小时。",
        rows: [
          ["事件终点", "1970-01-03 00:00:00", "1970-01-03 04:00:00"],
          ["f", "1970-01-04", "1970-01-04 04:00:00"],
        ],
        cancel: "取消",
        confirm: "确认顺延",
      },
    ],
    [
      "the details form moving the end a day later",
      (b) => eventInfoPlan(b, e(b), { title: "e", start: 0, end: 3 * DAY, note: "" }),
      true,
      {
        title: "顺延 1 天？",
        text: "同线 1 个后续事件将顺延 1 天。事件延长 1 天。",
        rows: [
          ["结束日", "1970-01-02", "1970-01-03"],
          ["f", "1970-01-04", "1970-01-05"],
        ],
        cancel: "取消",
        confirm: "确认顺延",
      },
    ],
    [
      "the last scene growing the event with nothing after it",
      (b) => sceneDurationPlan(b, e(b), "s3", 2, "d"),
      false,
      {
        title: "延长事件 4 小时？",
        text: "「s3」调整为 2 天。用完 1 天 19 小时 空档后，事件延长 4 小时。",
        rows: [["事件终点", "1970-01-03 00:00:00", "1970-01-03 04:00:00"]],
        cancel: "取消",
        confirm: "确认延长",
      },
    ],
    [
      "the tail gap shortened with nothing after the event",
      (b) => gapPlan(b, e(b), gapAt(b, 5 * H), 1, "d"),
      false,
      {
        title: "缩短事件 19 小时？",
        text: "尾部扣除 19 小时空档，现有场景不变。事件缩短 19 小时。",
        rows: [["事件终点", "1970-01-03 00:00:00", "1970-01-02 05:00:00"]],
        cancel: "取消",
        confirm: "确认缩短",
      },
    ],
  ];
  it.each(cases)("%s", (_name, build, later, expected) => {
    const { book } = bookOf(later);
    expect(impactOf(book, e(book), build(book) as ShiftPlan)).toEqual(expected);
  });
});

describe("the tip of an edge drag", () => {
  const cases: [string, "start" | "end", string, number, number, string][] = [
    ["the last scene's end past the event", "end", "s3", 4 * H, 52 * H, "1970-01-01 04:00:00 → 1970-01-03 04:00:00 · 2 天 · 将顺延 4 小时"],
    ["an end inside the gap", "end", "s1", 0, 90 * 60, "1970-01-01 00:00:00 → 01:30:00 · 1 小时 30 分"],
    ["a start at the scene before", "start", "s2", H, 3 * H, "1970-01-01 01:00:00 → 03:00:00 · 2 小时 · 已到边界"],
    ["a start inside the gap", "start", "s2", 90 * 60, 3 * H, "1970-01-01 01:30:00 → 03:00:00 · 1 小时 30 分"],
  ];
  it.each(cases)("%s", (_name, side, id, start, end, tip) => {
    const { book } = bookOf();
    const ev = e(book);
    const layout = layoutEvent(ev, {
      viewport: 1200,
      expanded: new Set(),
      plan: null,
      preview: new Map([[id, { start, end }]]),
      previewEnd: Math.max(ev.end, end),
    });
    expect(dragTip(ev, id, side, layout)).toBe(tip);
  });
});
