import { describe, expect, it } from "vitest";
import { ticks } from "./ticks";

const at = (text: string) => Date.parse(text + "Z") / 1000;

describe("ruler marks of a scene piece", () => {
  it("reads 瞬间 for an instant", () => {
    expect(ticks(100, 100, 300)).toEqual([{ at: 100, x: 0, label: "瞬间" }]);
  });

  it("marks a short stretch of whole days daily, labelled by month and day", () => {
    const marks = ticks(at("2024-03-01T00:00:00"), at("2024-03-08T00:00:00"), 700);
    expect(marks.map((m) => m.label)).toEqual(["03-01", "03-02", "03-03", "03-04", "03-05", "03-06", "03-07"]);
    expect(marks[1].x).toBe(100);
  });

  it("marks an hour at a fitting interval with clock labels without seconds", () => {
    const a = at("2024-03-01T10:07:00");
    const marks = ticks(a, a + 3600, 660);
    // 3600 s over 10 steps of 66 px: 360 s rounds up to 600 s.
    expect(marks.map((m) => m.at - a)).toEqual([0, 180, 780, 1380, 1980, 2580, 3180]);
    // The mark 33 px in would run into the first label.
    expect(marks.slice(0, 3).map((m) => m.label)).toEqual(["10:07", null, "10:20"]);
  });

  it("keeps seconds in labels under a minute", () => {
    const a = at("2024-03-01T10:00:00");
    expect(
      ticks(a, a + 30, 660)
        .slice(0, 2)
        .map((m) => m.label),
    ).toEqual(["10:00:00", "10:00:05"]);
  });

  it("uses calendar months and years over long stretches", () => {
    const months = ticks(at("2024-01-15T00:00:00"), at("2024-12-15T00:00:00"), 400);
    expect(months.every((m) => m.at === months[0].at || new Date(m.at * 1000).getUTCDate() === 1)).toBe(true);
    const shownMonths = months.map((m) => m.label).filter((l) => l !== null);
    expect(shownMonths.length).toBeGreaterThan(2);
    expect(shownMonths.every((l) => /^2024-\d\d$/.test(l))).toBe(true);
    const years = ticks(at("1900-01-01T00:00:00"), at("2000-01-01T00:00:00"), 600);
    // A century over 600 px: an 11-year step rounds up to 240 months.
    expect(years.slice(1).map((m) => m.label)).toEqual(["1920年", "1940年", "1960年", "1980年"]);
  });

  it("hides a label that would run into the one before or past the end", () => {
    const a = at("2024-03-01T10:00:00");
    const marks = ticks(a, a + 3600, 70);
    expect(marks[0].label).not.toBeNull();
    expect(marks.slice(1).every((m) => m.label === null)).toBe(true);
  });
});
