import { describe, expect, it } from "vitest";
import { CALENDAR_MAX, CALENDAR_MIN } from "../model/types";
import { STEPS } from "./axis";
import { fieldsOf, fieldsRefusal, timingOf } from "./fields";
import { makeProjection } from "./folds";
import { snapEdge } from "./snap";
import { INVALID_DATE } from "./time";
import { edgeBounds, projectEdge, projectTiming, resizePlan, type SceneTiming } from "./timing";

const DAY = 1440;
const days = (start: number, end: number) => ({ start: start * DAY, end: end * DAY, startClock: false, endClock: false });
const scene = (id: string, start: number, end: number): SceneTiming => ({ id, ...days(start, end) });
const dayStep = STEPS.find((s) => s.unit === "day" && s.count === 1)!;
const hourStep = STEPS.find((s) => s.unit === "hour" && s.count === 1)!;

describe("resize planner", () => {
  const scenes = [scene("a", 0, 2), scene("b", 2, 5), scene("c", 8, 10)];

  it("shrinks a ten-day event with three scenes to five days on a day grid, keeping order and a day each", () => {
    const plan = resizePlan(days(0, 10), scenes, true);
    expect(plan.days).toBe(true);
    const out = projectEdge(plan, "end", 5 * DAY);
    expect(out.source).toMatchObject({ start: 0, end: 5 * DAY });
    const placed = out.scenes.map((s) => [s.start / DAY, s.end / DAY]);
    expect(placed[0][0]).toBe(0);
    for (const [s, e] of placed) {
      expect(Number.isInteger(s) && Number.isInteger(e)).toBe(true);
      expect(e - s).toBeGreaterThanOrEqual(1);
    }
    expect(placed.map(([s]) => s)).toEqual([...placed.map(([s]) => s)].sort((x, y) => x - y));
    expect(placed[2][1]).toBe(5);
  });

  it("stops an event with five boundaries at four units", () => {
    const plan = resizePlan(days(0, 10), scenes, true);
    expect(plan.boundaries).toHaveLength(5);
    expect(edgeBounds(plan, "end").min).toBe(4 * DAY);
    expect(projectEdge(plan, "end", DAY).source.end).toBe(4 * DAY);
    const fields = projectTiming(plan, days(0, 2), "end")!;
    expect(fields.limit).toBe("minimum");
    expect(fields.source.end).toBe(4 * DAY);
  });

  it("scales to minutes when the new range has clocks, and keeps the initial timings when the edge does not move", () => {
    const plan = resizePlan(days(0, 10), scenes, true);
    const out = projectEdge(plan, "end", 10 * DAY);
    expect(out.scenes).toEqual(scenes);
    const clocked = projectEdge(plan, "end", 5 * DAY + 30);
    expect(clocked.source.endClock).toBe(true);
    expect(clocked.scenes[2].end).toBe(5 * DAY + 30);
    expect(clocked.scenes[1].start).toBe(Math.round((2 * (5 * DAY + 30)) / 10));
  });

  it("works in seconds when a boundary lies on one", () => {
    const plan = resizePlan({ start: 0, end: 10, startClock: true, endClock: true }, [{ id: "s", start: 0, end: 5.5, startClock: true, endClock: true }]);
    expect(plan.unit).toBeCloseTo(1 / 60);
    const out = projectEdge(plan, "end", 20);
    expect(out.scenes[0].end).toBeCloseTo(11);
  });

  it("moves every boundary of an instant envelope to the edge that stayed", () => {
    const t = { start: 100, end: 100, startClock: true, endClock: true };
    const plan = resizePlan(t, [{ id: "s", ...t }]);
    const out = projectTiming(plan, { ...t, start: 40 }, "start")!;
    expect(out.scenes[0]).toMatchObject({ start: 100, end: 100 });
  });

  it.each([
    ["without scenes, unchanged", [], days(3, 5), "start", { limit: null, end: 5 * DAY }],
    ["without scenes, end before start", [], { ...days(5, 3) }, "end", null],
    ["outside the calendar", [], { ...days(0, 1), start: CALENDAR_MIN - 1 }, "start", null],
    ["past the calendar with scenes", [scene("a", 0, 5), scene("b", 5, 10)], { ...days(0, 10), end: CALENDAR_MAX + DAY }, "end", null],
  ] as const)("fields: %s", (_name, sc, proposed, edge, expected) => {
    const out = projectTiming(resizePlan(days(0, 10), [...sc]), proposed, edge);
    if (expected === null) expect(out).toBeNull();
    else expect(out).toMatchObject({ limit: expected.limit, source: { end: expected.end } });
  });
});

describe("edge snapping", () => {
  it.each([
    ["nearest tick", 2.4 * DAY, { initial: 5 * DAY, min: 0, max: 10 * DAY }, 2 * DAY],
    ["a tie goes towards the initial minute's side (left)", 2.5 * DAY, { initial: 5 * DAY, min: 0, max: 10 * DAY }, 2 * DAY],
    ["a tie right of the initial minute goes right", 2.5 * DAY, { initial: DAY, min: 0, max: 10 * DAY }, 3 * DAY],
    ["below the bound takes the tick after", 1.2 * DAY, { initial: 5 * DAY, min: 1.5 * DAY, max: 10 * DAY }, 2 * DAY],
    ["step +1", 0, { initial: 5 * DAY, min: 0, max: 10 * DAY, direction: 1 }, 6 * DAY],
    ["step −1 from a tick", 0, { initial: 5 * DAY, min: 0, max: 10 * DAY, direction: -1 }, 4 * DAY],
    ["step +1 at the bound stays", 0, { initial: 10 * DAY, min: 0, max: 10 * DAY, direction: 1 }, 10 * DAY],
  ] as const)("%s", (_name, candidate, options, snapped) => {
    expect(snapEdge(dayStep, candidate, options)).toBe(snapped);
  });

  it("lands an edge dragged into a collapsed fold on the fold's nearer edge", () => {
    const projection = makeProjection([{ start: 10 * 60, end: 20 * 60, collapsed: true }], DAY);
    const o = { initial: 5 * 60, min: 0, max: DAY, projection, x: (m: number) => projection.forward(m) };
    expect(snapEdge(hourStep, 11 * 60, o)).toBe(10 * 60);
    expect(snapEdge(hourStep, 19.2 * 60, o)).toBe(20 * 60);
  });
});

describe("date and time fields", () => {
  it.each([
    ["a span of whole days", days(5, 7)],
    ["a clocked span", { start: 5 * DAY + 540, end: 6 * DAY + 60, startClock: true, endClock: true }],
    ["an instant", { start: 5 * DAY + 90, end: 5 * DAY + 90, startClock: true, endClock: true }],
    ["a day start with a clocked end", { start: 5 * DAY, end: 5 * DAY + 600, startClock: false, endClock: true }],
  ])("%s reads back the same", (_name, t) => {
    expect(timingOf(fieldsOf(t))).toEqual(t);
  });

  it("shows the last day of a whole-day span and empty end fields for an instant", () => {
    expect(fieldsOf(days(0, 2))).toEqual({ startDate: "1970-01-01", startTime: "", endDate: "1970-01-02", endTime: "" });
    expect(fieldsOf({ start: 60, end: 60, startClock: true, endClock: true })).toMatchObject({ endDate: "", endTime: "" });
  });

  it.each([
    ["an impossible day", { startDate: "2024-02-30", startTime: "", endDate: "", endTime: "" }, false, INVALID_DATE],
    ["a year past 9999", { startDate: "2024-02-01", startTime: "", endDate: "10000-01-01", endTime: "" }, false, INVALID_DATE],
    ["an end day before the start", { startDate: "2024-02-05", startTime: "", endDate: "2024-02-01", endTime: "" }, false, "结束日期或时间须在开始之后。"],
    [
      "an end clock before the start clock",
      { startDate: "2024-02-05", startTime: "10:00", endDate: "2024-02-05", endTime: "09:00" },
      false,
      "结束日期或时间须在开始之后。",
    ],
    [
      "the same with scenes, which the planner keeps apart",
      { startDate: "2024-02-05", startTime: "10:00", endDate: "2024-02-05", endTime: "09:00" },
      true,
      null,
    ],
    ["a bad clock", { startDate: "2024-02-05", startTime: "25:00", endDate: "", endTime: "" }, false, "结束日期或时间须在开始之后。"],
    ["valid", { startDate: "2024-02-05", startTime: "", endDate: "2024-02-06", endTime: "" }, false, null],
  ])("refuses %s", (_name, fields, hasScenes, refusal) => {
    expect(fieldsRefusal(fields, hasScenes)).toBe(refusal);
  });
});
