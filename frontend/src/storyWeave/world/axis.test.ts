import { describe, expect, it } from "vitest";
import { CALENDAR_MAX } from "../model/types";
import { eventBounds, fitWindow, geometry, homeWindow, levelOf, rulerTicks, snapStep, STEPS, tickBoundaries, tickLabel, type Step } from "./axis";
import { minuteOfDate } from "./time";
import { canZoomIn, isFitShown, zoomBy, zoomFit, zoomIn, type ZoomContext } from "./zoom";

const DAY = 1440;
const at = (y: number, mo: number, d: number, h = 0) => minuteOfDate(y, mo, d) + h * 60;
const step = (unit: Step["unit"], count: number) => STEPS.find((s) => s.unit === unit && s.count === count)!;

describe("home window", () => {
  it.each([
    ["no events: the current year", null, { start: at(2026, 1, 1), end: at(2027, 1, 1) }],
    ["one day: 21 days around it", [{ start: at(2024, 5, 10), end: at(2024, 5, 11) }], { start: at(2024, 4, 30), end: at(2024, 5, 21) }],
    ["300 days over a new year: whole months", [{ start: at(2023, 6, 15), end: at(2023, 6, 15) + 300 * DAY }], { start: at(2023, 6, 1), end: at(2024, 5, 1) }],
    ["150 days in one year: whole months", [{ start: at(2023, 2, 10), end: at(2023, 2, 10) + 150 * DAY }], { start: at(2023, 2, 1), end: at(2023, 8, 1) }],
    ["500 days: whole years", [{ start: at(2023, 6, 15), end: at(2023, 6, 15) + 500 * DAY }], { start: at(2023, 1, 1), end: at(2025, 1, 1) }],
  ])("%s", (_name, events, home) => {
    expect(homeWindow(null, events ? eventBounds(events) : null, Date.UTC(2026, 6, 1))).toEqual(home);
  });

  it("a fixed range is the home window, and 看全部 widens it to the events' days", () => {
    const range = { start: at(2024, 1, 1), end: at(2024, 1, 11) };
    const bounds = eventBounds([{ start: at(2024, 1, 5, 6), end: at(2024, 1, 20, 3) }]);
    expect(homeWindow(range, bounds)).toEqual(range);
    expect(fitWindow(range, range, bounds, [])).toEqual({ start: range.start, end: at(2024, 1, 21) });
    expect(fitWindow(range, null, bounds, [{ start: at(2023, 1, 1), end: at(2023, 2, 1), collapsed: true }])).toEqual({
      start: at(2023, 1, 1),
      end: range.end,
    });
  });
});

describe("ruler", () => {
  it.each([
    [step("day", 7), at(2024, 1, 1), at(2024, 1, 31), [at(2024, 1, 4), at(2024, 1, 11), at(2024, 1, 18), at(2024, 1, 25)]],
    [step("month", 3), at(2024, 2, 1), at(2024, 12, 31), [at(2024, 4, 1), at(2024, 7, 1), at(2024, 10, 1)]],
    [step("year", 10), at(1995, 1, 1), at(2031, 1, 1), [at(2000, 1, 1), at(2010, 1, 1), at(2020, 1, 1), at(2030, 1, 1)]],
    [step("hour", 6), at(2024, 1, 1, 1), at(2024, 1, 1, 19), [at(2024, 1, 1, 6), at(2024, 1, 1, 12), at(2024, 1, 1, 18)]],
  ])("%o boundaries", (s, start, end, ticks) => {
    expect(tickBoundaries(s, start, end)).toEqual(ticks);
  });

  it("never makes more than 230 ticks of a stretch", () => {
    expect(tickBoundaries(step("minute", 1), 0, 100000)).toHaveLength(230);
  });

  it.each([
    [step("year", 1), at(2024, 1, 1), false, "2024年"],
    [step("month", 1), at(2024, 1, 1), true, "2024年"],
    [step("month", 1), at(2024, 3, 1), true, "2024-3"],
    [step("month", 1), at(2024, 3, 1), false, "3月"],
    [step("day", 1), at(2024, 3, 5), false, "3月5日"],
    [step("hour", 6), at(2024, 3, 5), false, "3月5日"],
    [step("hour", 6), at(2024, 3, 5, 6), false, "06:00"],
  ])("labels %o at %i (several years %s) as %s", (s, minute, several, label) => {
    expect(tickLabel(s, minute, several)).toBe(label);
  });

  it("draws labels on major ticks, marks the edges, and adds fold edges", () => {
    const home = { start: at(2024, 1, 1), end: at(2025, 1, 1) };
    const folds = [{ start: at(2024, 3, 10), end: at(2024, 3, 20), collapsed: false }];
    const g = geometry({ scrollerWidth: 1140, narrow: false, folds, home, view: null, level: 0 });
    const ticks = rulerTicks(g, folds);
    expect(ticks.map((t) => t.minute)).toContain(at(2024, 3, 10));
    expect(ticks.filter((t) => t.label).every((t) => t.major)).toBe(true);
    expect(ticks[0].edge).toBe("start");
    expect(ticks.map((t) => t.minute)).toEqual([...ticks.map((t) => t.minute)].sort((a, b) => a - b));
  });
});

describe("geometry", () => {
  it("maps minutes to pixels inside the inset and back", () => {
    const home = { start: at(2024, 1, 1), end: at(2024, 1, 11) };
    const g = geometry({ scrollerWidth: 1140, narrow: false, folds: [], home, view: null, level: 0 });
    expect(g.width).toBe(1000);
    expect(g.inset).toBe(12);
    expect(g.x(home.start)).toBe(12);
    expect(g.x(home.end)).toBeCloseTo(988);
    expect(g.minuteAt(g.x(at(2024, 1, 5, 7)))).toBeCloseTo(at(2024, 1, 5, 7));
  });

  it("ends the axis before the right edge when the window is nearly all folded", () => {
    const home = { start: at(2000, 1, 1), end: at(2012, 1, 1) };
    const folds = [{ start: at(2000, 6, 1), end: at(2011, 6, 1), collapsed: true }];
    const g = geometry({ scrollerWidth: 1140, narrow: false, folds, home, view: null, level: 0 });
    expect(g.tail).toBe(true);
    expect(g.activeEnd).toBeLessThan(g.width - g.inset);
    expect(g.minuteAt(g.activeEnd + 5)).toBe(home.end);
  });
});

describe("snapping step and levels", () => {
  it.each([
    [10 * DAY, DAY],
    [3 * DAY, 360],
    [DAY, 60],
    [180, 15],
    [60, 5],
    [59, 1],
  ])("a projected span of %i snaps to %i", (span, snap) => {
    expect(snapStep(span)).toBe(snap);
  });

  it.each([
    [null, 0],
    [620, 0],
    [619, 1],
    [150, 2],
  ])("a span of %s in a home span of 1000 is level %i", (span, level) => {
    expect(levelOf(span, 1000)).toBe(level);
  });
});

function context(view: ZoomContext["view"], home = { start: at(2024, 1, 1), end: at(2025, 1, 1) }): ZoomContext {
  const g = geometry({ scrollerWidth: 1140, narrow: false, folds: [], home, view: view.window, level: view.level });
  return { g, view, fit: home };
}

describe("zoom", () => {
  it("steps to level 1 at 0.4 of the home span, then level 2, then by 0.62 down to one minute", () => {
    const home = { start: at(2024, 1, 1), end: at(2025, 1, 1) };
    const span = home.end - home.start;
    let view = zoomIn(context({ window: null, level: 0 }, home));
    expect(view.level).toBe(1);
    expect(view.window!.span).toBeCloseTo(0.4 * span);
    view = zoomIn(context(view, home));
    expect(view.level).toBe(2);
    expect(view.window!.span).toBeCloseTo(Math.min(0.8 * DAY, 0.13 * span));
    let c = context(view, home);
    const next = zoomIn(c);
    expect(next.window!.span).toBeCloseTo(view.window!.span * 0.62);
    for (let i = 0; i < 40 && canZoomIn(c); i++) c = context(zoomIn(c), home);
    expect(c.g.window.span).toBe(1);
    expect(canZoomIn(c)).toBe(false);
  });

  it("keeps the point under the pointer fixed", () => {
    const home = { start: at(2024, 1, 1), end: at(2025, 1, 1) };
    const c = context({ window: { start: home.start, span: 100000 }, level: 1 }, home);
    const view = zoomBy(c, 0.5, 0.25);
    expect(view.window!.start + 0.25 * view.window!.span).toBeCloseTo(home.start + 25000);
  });

  it("看全部 returns to no window when the fit is the home window and shows pressed there", () => {
    const c = context({ window: { start: at(2024, 3, 1), span: 5000 }, level: 1 });
    expect(zoomFit(c)).toEqual({ window: null, level: 0 });
    expect(isFitShown(c)).toBe(false);
    expect(isFitShown(context({ window: null, level: 0 }))).toBe(true);
  });

  it("never leaves the calendar", () => {
    const home = { start: at(9999, 1, 1), end: CALENDAR_MAX };
    const c = context({ window: { start: at(9999, 6, 1), span: 100 * DAY }, level: 1 }, home);
    const view = zoomBy(c, 1.6, 1);
    expect(view.window!.start + view.window!.span).toBeLessThanOrEqual(CALENDAR_MAX);
  });
});
