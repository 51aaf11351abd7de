import { describe, expect, it } from "vitest";
import { CALENDAR_MAX, CALENDAR_MIN } from "../model/types";
import { applyFoldAction, FOLD_OVERLAP, foldMarkerText, foldsValid, makeProjection } from "./folds";

const YEAR = 365.25 * 1440;

describe("fold validity", () => {
  it.each([
    ["empty", [], true],
    [
      "touching folds",
      [
        { start: 0, end: 10, collapsed: true },
        { start: 10, end: 20, collapsed: false },
      ],
      true,
    ],
    [
      "overlapping by a minute",
      [
        { start: 0, end: 11, collapsed: true },
        { start: 10, end: 20, collapsed: false },
      ],
      false,
    ],
    [
      "unsorted",
      [
        { start: 10, end: 20, collapsed: true },
        { start: 0, end: 5, collapsed: true },
      ],
      false,
    ],
    ["empty stretch", [{ start: 10, end: 10, collapsed: true }], false],
    ["before the calendar", [{ start: CALENDAR_MIN - 1, end: 0, collapsed: true }], false],
    ["past the calendar", [{ start: 0, end: CALENDAR_MAX + 1, collapsed: true }], false],
    ["not a list", null, false],
    ["collapsed missing", [{ start: 0, end: 1 }], false],
  ])("%s", (_name, folds, valid) => {
    expect(foldsValid(folds)).toBe(valid);
  });
});

describe("projection", () => {
  it("gives a ten-year fold in a twelve-year window 0.032 of the window, and a 60-minute fold 10 minutes", () => {
    const reference = 12 * YEAR;
    const long = makeProjection([{ start: 0, end: 10 * YEAR, collapsed: true }], reference);
    expect(long.forward(10 * YEAR) - long.forward(0)).toBeCloseTo(0.032 * reference);
    const short = makeProjection([{ start: 100, end: 160, collapsed: true }], reference);
    expect(short.forward(160) - short.forward(100)).toBeCloseTo(10);
    expect(short.forward(200)).toBeCloseTo(150);
  });

  it("maps both ways through several folds, inside them too; expanded folds do not project", () => {
    const p = makeProjection(
      [
        { start: 1000, end: 2000, collapsed: true },
        { start: 3000, end: 3600, collapsed: false },
        { start: 5000, end: 9000, collapsed: true },
      ],
      100000,
    );
    for (const m of [0, 999, 1000, 1500, 2000, 2500, 3300, 5000, 7000, 9000, 12000]) expect(p.inverse(p.forward(m))).toBeCloseTo(m);
    expect(p.forward(3300) - p.forward(3000)).toBeCloseTo(300);
    expect(p.unfolded(0, 10000)).toEqual([
      { start: 0, end: 1000 },
      { start: 2000, end: 5000 },
      { start: 9000, end: 10000 },
    ]);
    expect(p.foldAround(5000)).toBeNull();
    expect(p.foldAround(5001)).toEqual({ start: 5000, end: 9000, collapsed: true });
  });
});

describe("fold actions", () => {
  const folds = [{ start: 100, end: 200, collapsed: true }];
  it.each([
    ["a new stretch folds and sorts", { start: 0, end: 50 }, "toggle", [{ start: 0, end: 50, collapsed: true }, ...folds], "已折叠时段。"],
    ["a touching stretch is allowed", { start: 200, end: 300 }, "toggle", [...folds, { start: 200, end: 300, collapsed: true }], "已折叠时段。"],
    ["the same stretch expands", { start: 100, end: 200 }, "toggle", [{ start: 100, end: 200, collapsed: false }], "已展开时段。"],
    ["removing", { start: 100, end: 200 }, "remove", [], "已取消该时段的可折叠状态。"],
  ] as const)("%s", (_name, stretch, action, next, message) => {
    expect(applyFoldAction(folds, stretch, action)).toEqual({ folds: next, message });
  });

  it.each([
    ["overlapping by one minute", { start: 199, end: 250 }],
    ["inside", { start: 120, end: 150 }],
    ["empty", { start: 50, end: 50 }],
  ])("refuses a stretch %s", (_name, stretch) => {
    expect(applyFoldAction(folds, stretch, "toggle")).toEqual({ refusal: FOLD_OVERLAP });
  });

  it("an expanded fold stays a fold and reads so on its marker", () => {
    const out = applyFoldAction(folds, { start: 100, end: 200 }, "toggle");
    expect("folds" in out && out.folds).toHaveLength(1);
    expect(foldMarkerText({ start: 0, end: 1440 + 90, collapsed: true })).toBe("展开时段 · 1 天 1 小时 30 分钟");
    expect(foldMarkerText({ start: 0, end: 60, collapsed: false })).toBe("折叠时段 · 1 小时");
  });
});
