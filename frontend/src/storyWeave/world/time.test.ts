import { describe, expect, it } from "vitest";
import { CALENDAR_MAX, CALENDAR_MIN } from "../model/types";
import { civilFromDays, daysFromCivil, dayText, durationText, minuteOfDate, parseClock, parseDate, rangeText, windowText } from "./time";

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => minuteOfDate(y, mo, d) + h * 60 + mi;

describe("calendar arithmetic", () => {
  it.each([
    [1970, 1, 1, 0],
    [2000, 3, 1, 11017],
    [1, 1, 1, CALENDAR_MIN / 1440],
    [10000, 1, 1, CALENDAR_MAX / 1440],
    [1969, 12, 31, -1],
  ])("%i-%i-%i is day %i and back", (y, m, d, days) => {
    expect(daysFromCivil(y, m, d)).toBe(days);
    expect(civilFromDays(days)).toEqual({ year: y, month: m, day: d });
  });
});

describe("time texts", () => {
  it.each([
    ["clocked on one day", { start: at(2024, 3, 5, 9), end: at(2024, 3, 5, 17), startClock: true, endClock: true }, "2024-03-05 09:00 至 17:00"],
    ["whole days", { start: at(2024, 3, 5), end: at(2024, 3, 7), startClock: false, endClock: false }, "2024-03-05 至 2024-03-06"],
    ["one whole day", { start: at(2024, 3, 5), end: at(2024, 3, 6), startClock: false, endClock: false }, "2024-03-05"],
    ["an instant", { start: at(2024, 3, 5, 8, 30), end: at(2024, 3, 5, 8, 30), startClock: true, endClock: true }, "2024-03-05 08:30"],
    ["clocked over two days", { start: at(2024, 3, 5, 22), end: at(2024, 3, 6, 2), startClock: true, endClock: true }, "2024-03-05 22:00 至 2024-03-06 02:00"],
    ["day start, clocked end", { start: at(2024, 3, 5), end: at(2024, 3, 5, 12), startClock: false, endClock: true }, "2024-03-05 至 12:00"],
    ["early year padded", { start: at(12, 1, 2), end: at(12, 1, 3), startClock: false, endClock: false }, "0012-01-02"],
  ])("%s", (_name, timing, text) => {
    expect(rangeText(timing)).toBe(text);
  });

  it.each([
    [0, "0 分钟"],
    [90, "1 小时 30 分钟"],
    [1440 * 3 + 5, "3 天 5 分钟"],
    [1 + 30 / 60, "1 分钟 30 秒"],
  ])("duration of %f minutes reads %s", (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });

  it.each([
    [at(2024, 1, 1), 60 * 1440, "浏览 2024-01-01 至 2024-02-29"],
    [at(2024, 1, 1), 10 * 1440, "浏览 2024-01-01 至 2024-01-10 · 约10天"],
    [at(2024, 1, 1, 6), 300, "浏览 2024-01-01 06:00 至 2024-01-01 11:00"],
  ])("window from %i for %i minutes", (start, span, text) => {
    expect(windowText(start, span)).toBe(text);
  });
});

describe("typed dates and clocks", () => {
  it.each([
    ["2024-02-29", at(2024, 2, 29)],
    ["0001-01-01", CALENDAR_MIN],
    ["9999-12-31", at(9999, 12, 31)],
    ["2023-02-29", null],
    ["2024-13-01", null],
    ["0000-12-31", null],
    ["24-1-1", null],
    ["", null],
  ])("%s", (text, minute) => {
    expect(parseDate(text)).toBe(minute);
  });

  it.each([
    ["00:00", 0],
    ["23:59", 1439],
    ["24:00", null],
    ["9:30", null],
  ])("clock %s", (text, minutes) => {
    expect(parseClock(text)).toBe(minutes);
  });

  it("a day text shows the day of a fractional minute", () => {
    expect(dayText(at(2024, 3, 5) - 0.5)).toBe("2024-03-04");
  });
});
