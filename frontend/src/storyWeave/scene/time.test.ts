import { describe, expect, it } from "vitest";
import { clock, elapsed, full, iso, lastDay, measure, md, options, plus, sceneRangeText, span, upper, validTime, lower } from "./time";

const at = (text: string) => Date.parse(text + "Z") / 1000;

describe("scene time arithmetic", () => {
  it.each([
    ["one month from January 31 lands on February's last day", at("2023-01-31T00:00:00"), 1, "mo", at("2023-02-28T00:00:00")],
    ["one month from January 31 of a leap year", at("2024-01-31T10:00:00"), 1, "mo", at("2024-02-29T10:00:00")],
    ["a year from February 29", at("2024-02-29T00:00:00"), 1, "y", at("2025-02-28T00:00:00")],
    ["minus one month across a year", at("2024-01-15T00:00:00"), -1, "mo", at("2023-12-15T00:00:00")],
    ["ninety minutes", at("2024-01-01T23:00:00"), 90, "m", at("2024-01-02T00:30:00")],
    ["a day before the year 2", at("0002-01-01T00:00:00"), -1, "d", at("0001-12-31T00:00:00")],
  ] as const)("plus: %s", (_what, t, n, unit, expected) => {
    expect(plus(t, n, unit)).toBe(expected);
  });

  it.each([
    ["equal", at("2024-01-01T00:00:00"), at("2024-01-01T00:00:00"), { value: 0, unit: "s" }],
    ["two calendar months", at("2024-01-31T00:00:00"), at("2024-03-31T00:00:00"), { value: 2, unit: "mo" }],
    ["two years", at("2022-03-01T00:00:00"), at("2024-03-01T00:00:00"), { value: 2, unit: "y" }],
    ["thirty days that are not a month", at("2024-01-05T00:00:00"), at("2024-02-04T00:00:00"), { value: 30, unit: "d" }],
    ["three hours", at("2024-01-01T00:00:00"), at("2024-01-01T03:00:00"), { value: 3, unit: "h" }],
    ["ninety seconds", at("2024-01-01T00:00:00"), at("2024-01-01T00:01:30"), { value: 90, unit: "s" }],
  ] as const)("measure: %s", (_what, a, b, expected) => {
    expect(measure(a, b)).toEqual(expected);
  });

  it.each([
    [0, "0 秒"],
    [90061, "1 天 1 小时 1 分 1 秒"],
    [3600, "1 小时"],
    [86400 + 5, "1 天 5 秒"],
  ])("elapsed %i reads %s", (n, text) => {
    expect(elapsed(n)).toBe(text);
  });

  it("spans read months and years, else the elapsed time", () => {
    expect(span(at("2024-01-31T00:00:00"), at("2024-03-31T00:00:00"))).toBe("2 个月");
    expect(span(at("2020-05-01T00:00:00"), at("2024-05-01T00:00:00"))).toBe("4 年");
    expect(span(at("2024-01-01T00:00:00"), at("2024-01-01T01:30:00"))).toBe("1 小时 30 分");
  });
});

describe("scene time texts", () => {
  it("writes dates, clocks and full times", () => {
    const t = at("0987-06-05T04:03:02");
    expect([iso(t), clock(t), md(t), full(t)]).toEqual(["0987-06-05", "04:03:02", "06-05", "0987-06-05 04:03:02"]);
    expect(full(at("2024-02-03T00:00:00"))).toBe("2024-02-03");
    expect(iso(upper)).toBe("10000-01-01");
    expect(iso(lower)).toBe("0001-01-01");
  });

  it.each([
    ["an instant", at("2024-01-01T08:00:00"), at("2024-01-01T08:00:00"), "2024-01-01 08:00:00 · 瞬间"],
    ["whole days", at("2024-01-01T00:00:00"), at("2024-01-04T00:00:00"), "2024-01-01 至 2024-01-03"],
    ["one day", at("2024-01-01T00:00:00"), at("2024-01-02T00:00:00"), "2024-01-01 至 2024-01-01"],
    ["hours of one day", at("2024-01-01T08:00:00"), at("2024-01-01T09:30:00"), "2024-01-01 08:00:00 → 09:30:00"],
    ["across midnight", at("2024-01-01T22:00:00"), at("2024-01-02T00:00:00"), "2024-01-01 22:00:00 → 2024-01-02 00:00:00"],
  ])("scene range of %s", (_what, a, b, text) => {
    expect(sceneRangeText(a, b)).toBe(text);
  });

  it("bounds times to the calendar and lists the units", () => {
    expect([validTime(lower), validTime(upper), validTime(lower - 1), validTime(upper + 1), validTime(1.5)]).toEqual([true, true, false, false, false]);
    expect(lastDay(10, 20)).toBe(19);
    expect(lastDay(10, 10)).toBe(10);
    expect(options("h").map((o) => [o.label, o.selected])).toEqual([
      ["秒", false],
      ["分", false],
      ["小时", true],
      ["天", false],
      ["月", false],
      ["年", false],
    ]);
  });
});
