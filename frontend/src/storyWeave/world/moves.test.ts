import { describe, expect, it } from "vitest";
import type { WorkingFact } from "../model/types";
import { CALENDAR_MIN } from "../model/types";
import { geometry } from "./axis";
import { fact } from "./split/facts.fixture";
import { applyGroupShift, applyLaneDrop, groupDelta, groupMembers, laneTarget, movingSet, newEventTiming } from "./drops";
import { buildIndex } from "./lanes";
import { groupPlacer, place, shiftTiming } from "./moves";

const DAY = 1440;
const SECOND = 1 / 60;
const eventsOf = (list: [string, Partial<WorkingFact>][]) => new Map(list.map(([id, f]) => [id, fact(f)]));
const geo = (start: number, end: number) => geometry({ scrollerWidth: 1140, narrow: false, folds: [], home: { start, end }, view: null, level: 0 });

describe("placement", () => {
  const base = { bounds: { min: 0, max: 100 * DAY }, window: { start: 0, end: 30 * DAY }, x: (m: number) => m / 100, grab: 0, direction: 0 as const };
  it.each([
    ["a free spot stays", 5 * DAY, [{ start: 10 * DAY, end: 12 * DAY }], 5 * DAY],
    ["a clash goes after when that is nearer", 11 * DAY + 600, [{ start: 10 * DAY, end: 12 * DAY }], 12 * DAY],
    ["a clash goes before when that is nearer", 9.5 * DAY, [{ start: 10 * DAY, end: 12 * DAY }], 8 * DAY],
    ["a visible spot beats a nearer hidden one", 28 * DAY, [{ start: 27 * DAY, end: 31 * DAY }], 25 * DAY],
    ["touching is allowed", 8 * DAY, [{ start: 10 * DAY, end: 12 * DAY }], 8 * DAY],
  ])("%s", (_name, wanted, blockers, start) => {
    expect(place({ ...base, wanted, duration: 2 * DAY, blockers })).toBe(start);
  });

  it("keeps two instants a second apart and lets an instant sit at a span's end", () => {
    const instant = { start: 500, end: 501, instant: true };
    const got = place({ ...base, wanted: 500, duration: 0, blockers: [instant], instant: true, direction: 1 })!;
    expect(Math.abs(got - 500)).toBeGreaterThanOrEqual(SECOND);
    expect(place({ ...base, wanted: DAY, duration: 0, blockers: [{ start: 0, end: DAY }], instant: true })).toBe(DAY);
  });

  it("finds no spot for a duration longer than the bounds", () => {
    expect(place({ ...base, wanted: 0, duration: 200 * DAY, blockers: [] })).toBeNull();
  });
});

describe("dragging onto a lane", () => {
  const g = geo(0, 30 * DAY);
  it("places an event before or after the one it would overlap", () => {
    const events = eventsOf([
      ["a", { start: 2 * DAY, end: 4 * DAY }],
      ["b", { track: "t2", start: 10 * DAY, end: 14 * DAY }],
    ]);
    const index = buildIndex(events);
    const target = laneTarget(g, index, events, { id: "a", track: "t2", grab: 3 * DAY, travel: 8 * DAY, direction: 1 })!;
    expect(target.start).toBe(8 * DAY);
    const later = laneTarget(g, index, events, { id: "a", track: "t2", grab: 3 * DAY, travel: 11 * DAY, direction: 1 })!;
    expect(later.delta).toBe(12 * DAY);
    expect(later.start).toBe(14 * DAY);
  });

  it("takes a top event's scenes on its old line along and leaves one on a third line", () => {
    const events = eventsOf([
      ["e", { start: 0, end: 4 * DAY }],
      ["s1", { parentId: "e", start: 0, end: 2 * DAY }],
      ["s3", { parentId: "e", track: "t3", start: 2 * DAY, end: 4 * DAY }],
    ]);
    const index = buildIndex(events);
    applyLaneDrop(events, index, { id: "e", track: "t2", delta: DAY, start: DAY });
    expect([events.get("e")!.track, events.get("s1")!.track, events.get("s3")!.track]).toEqual(["t2", "t2", "t3"]);
    expect([events.get("s1")!.start, events.get("s3")!.start]).toEqual([DAY, 3 * DAY]);
  });

  it("answers no target for the same start on the same line", () => {
    const events = eventsOf([["a", { start: 2 * DAY, end: 4 * DAY }]]);
    expect(laneTarget(g, buildIndex(events), events, { id: "a", track: "t1", grab: 3 * DAY, travel: 100, direction: 1 })).toBeNull();
  });
});

describe("group moves", () => {
  it("moves a selected event and its selected scene once", () => {
    const events = eventsOf([
      ["e", { start: 0, end: 2 * DAY }],
      ["s", { parentId: "e", start: 0, end: DAY }],
    ]);
    const index = buildIndex(events);
    const { roots, moving } = movingSet(index, events, ["e", "s"]);
    expect(roots).toEqual(["e"]);
    applyGroupShift(events, moving, 3 * DAY);
    expect([events.get("e")!.start, events.get("s")!.start]).toEqual([3 * DAY, 3 * DAY]);
  });

  it("stops where one member reaches the calendar's first minute", () => {
    const events = eventsOf([
      ["a", { start: CALENDAR_MIN + 2 * DAY, end: CALENDAR_MIN + 3 * DAY }],
      ["b", { start: CALENDAR_MIN + 10 * DAY, end: CALENDAR_MIN + 11 * DAY }],
    ]);
    const index = buildIndex(events);
    const { moving } = movingSet(index, events, ["a", "b"]);
    const g = geo(CALENDAR_MIN, CALENDAR_MIN + 60 * DAY);
    expect(groupDelta(g, groupMembers(index, events, moving), CALENDAR_MIN + 2 * DAY, -20 * DAY)).toBe(-2 * DAY);
  });

  it("skips the deltas where a member would overlap a blocker", () => {
    const placer = groupPlacer([{ start: 0, end: 10, instant: false, blockers: [{ start: 20, end: 30 }] }]);
    expect(placer.forbidden).toEqual([{ lo: 10, hi: 30 }]);
    expect(placer.place(25, 1)).toBe(30);
    expect(placer.place(12, 1)).toBe(10);
    expect(placer.place(-15, 1)).toBe(0);
    expect(groupPlacer([{ start: 0, end: 10, instant: false, blockers: [{ start: -5, end: 30 }] }]).place(5, 1)).toBe(30);
    expect(placer.allowed(10) && placer.allowed(30) && !placer.allowed(20)).toBe(true);
  });
});

describe("timing shifts and new events", () => {
  it("sets a clock when a boundary leaves midnight", () => {
    expect(shiftTiming({ start: 0, end: DAY, startClock: false, endClock: false }, 30)).toEqual({ start: 30, end: DAY + 30, startClock: true, endClock: true });
  });

  it.each([
    ["a day step: 2 to 30 days, no clocks", geo(0, 60 * DAY), DAY, [2, 30], false],
    ["a 15-minute step: 2 to 8 steps, clocked", geo(0, 200), 15, [2, 8], true],
  ])("%s", (_name, g, step, [lo, hi], clocked) => {
    const t = newEventTiming(g, 300);
    const steps = (t.end - t.start) / step;
    expect(t.start % step).toBe(0);
    expect(steps).toBeGreaterThanOrEqual(lo);
    expect(steps).toBeLessThanOrEqual(hi);
    expect([t.startClock, t.endClock]).toEqual([clocked, clocked]);
  });
});
