import { describe, expect, it } from "vitest";
import { rulerTicks, type RulerInput } from "./ruler";

const DAY = 1440;
// 2024-01-01 00:00 in minutes since 1970.
const JAN1 = Date.UTC(2024, 0, 1) / 60000;

const input = (over: Partial<RulerInput>): RulerInput => ({
  start: JAN1,
  end: JAN1 + DAY,
  clocked: false,
  boundaries: 2,
  endClock: false,
  startClock: false,
  ...over,
});

describe("rulerTicks", () => {
  it("reads the clock alone inside one day shorter than a day", () => {
    const ticks = rulerTicks(input({ start: JAN1 + 480, end: JAN1 + 720, clocked: true, endClock: true, startClock: true }));
    // Half-hour steps; 08:30 and 11:30 lie within 13.5 % of the ends.
    expect(ticks.map((t) => t.label)).toEqual(["08:00", "09:00", "09:30", "10:00", "10:30", "11:00", "12:00"]);
  });

  it("marks an instant once in the middle with its day and clock", () => {
    expect(rulerTicks(input({ start: JAN1 + 600, end: JAN1 + 600 }))).toEqual([{ at: JAN1 + 600, fraction: 0.5, label: "2024-01-01 10:00" }]);
  });

  it("shows hours for a day-long event whose scenes have clocks", () => {
    const ticks = rulerTicks(input({ clocked: true, boundaries: 4 }));
    // A step of 360 minutes (the first at least an eighth of the span); the end has no clock.
    expect(ticks.map((t) => t.label)).toEqual(["2024-01-01 00:00", "01-01 06:00", "01-01 12:00", "01-01 18:00", "2024-01-01 24:00"]);
  });

  it("puts month ticks every two months on an event of 200 days without clocks", () => {
    const ticks = rulerTicks(input({ end: JAN1 + 200 * DAY }));
    expect(ticks.map((t) => t.label)).toEqual(["2024-01-01", "2024-03-01", "2024-05-01", "2024-07-18"]);
  });

  it("uses two-day steps on whole multiples for a week without clocks, the end read as the day before", () => {
    const ticks = rulerTicks(input({ end: JAN1 + 7 * DAY }));
    expect(ticks.map((t) => t.label)).toEqual(["2024-01-01", "2024-01-02", "2024-01-04", "2024-01-06", "2024-01-07"]);
  });
});
