import { describe, expect, it } from "vitest";
import { ghostPlace, ghostText, labelFlips, laneScroll, move, pageScrollUp, press, readingScroll, release, sideScroll, type Candidate } from "./drag";

const candidate = (over: Partial<Candidate> = {}): Candidate => ({
  kind: "occurrence",
  id: "o1",
  selected: false,
  selectedCount: 0,
  horizontal: false,
  x: 100,
  y: 100,
  ...over,
});

describe("drag start", () => {
  it.each([
    { name: "4 px is still a click", c: {}, to: [104, 100], started: false },
    { name: "5 px starts", c: {}, to: [103, 104], started: true },
    { name: "a time edge ignores vertical movement", c: { kind: "edge" as const, horizontal: true }, to: [100, 140], started: false },
    { name: "a time edge starts on horizontal movement", c: { kind: "edge" as const, horizontal: true }, to: [95, 100], started: true },
  ])("$name", ({ c, to, started }) => {
    const pressed = press(candidate(c));
    const next = move(pressed, to[0], to[1]);
    expect(next.started).toBe(started);
    expect(release(next.state)).toBe(started ? "drop" : "click");
  });

  it.each([
    { name: "unselected card drags alone", c: { selected: false, selectedCount: 3 }, group: false },
    { name: "selected card among several drags the group", c: { selected: true, selectedCount: 3 }, group: true },
    { name: "single selected card drags alone", c: { selected: true, selectedCount: 1 }, group: false },
    { name: "an edge handle never drags a group", c: { kind: "edge" as const, selected: true, selectedCount: 3 }, group: false },
  ])("$name", ({ c, group }) => {
    const { state } = move(press(candidate(c)), 120, 100);
    expect(state).toMatchObject({ phase: "dragging", group });
  });

  it("does nothing without a press", () => {
    expect(move({ phase: "idle" }, 500, 500).started).toBe(false);
    expect(release({ phase: "idle" })).toBe("none");
  });
});

describe("ghost and scrolling", () => {
  it.each([
    { kind: "fact" as const, over: "lane" as const, group: null, want: ["移动事件", "夜行"] },
    { kind: "fact" as const, over: "reading" as const, group: null, want: ["拖入篇章", "夜行"] },
    { kind: "scene" as const, over: "timeline" as const, group: null, want: ["移动子事件", "夜行"] },
    { kind: "scene" as const, over: "none" as const, group: null, want: ["安排子事件讲述", "夜行"] },
    { kind: "occurrence" as const, over: "reading" as const, group: { count: 4 }, want: ["故事讲述顺序", "移动 4 次讲述"] },
    { kind: "fact" as const, over: "lane" as const, group: { count: 2 }, want: ["事件时间轴", "平移 2 个事件"] },
    { kind: "part" as const, over: "reading" as const, group: null, want: ["移动篇章", "夜行"] },
  ])("$kind over $over", ({ kind, over, group, want }) => {
    const ghost = ghostText(kind, "夜行", over, group);
    expect([ghost.caption, ghost.name]).toEqual(want);
  });

  it.each([
    { pointer: { x: 10, y: 10 }, want: { x: 23, y: 24 } },
    { pointer: { x: 990, y: 790 }, want: { x: 894, y: 754 } },
  ])("places the ghost near $pointer.x,$pointer.y", ({ pointer, want }) => {
    expect(ghostPlace(pointer, { w: 100, h: 40 }, { w: 1000, h: 800 })).toEqual(want);
  });

  it.each([
    { y: 10, top: -100, want: (82 - 10) * 0.29 },
    { y: 80, top: -100, want: 3 },
    { y: 10, top: 20, want: 0 },
    { y: 90, top: -100, want: 0 },
  ])("page scroll at y $y with the reading zone at $top", ({ y, top, want }) => {
    expect(pageScrollUp(y, top)).toBeCloseTo(want);
  });

  it.each([
    { y: 120, want: -7 },
    { y: 300, want: 0 },
    { y: 480, want: 7 },
  ])("lane scroll at $y", ({ y, want }) => expect(laneScroll(y, 100, 500)).toBe(want));

  it.each([
    { x: 990, want: 10 },
    { x: 70, want: -10 },
    { x: 500, want: 0 },
  ])("side scroll at $x", ({ x, want }) => expect(sideScroll(x, 60, 1000)).toBe(want));

  it.each([
    { name: "right edge of the rows", x: 990, y: 300, rows: true, want: { dx: 10, dy: 0 } },
    { name: "just right of the rail", x: 70, y: 300, rows: true, want: { dx: -10, dy: 0 } },
    { name: "over the rail itself", x: 40, y: 300, rows: true, want: { dx: 0, dy: 0 } },
    { name: "bottom corner of the rows", x: 990, y: 490, rows: true, want: { dx: 10, dy: 8 } },
    { name: "top of the rows", x: 500, y: 110, rows: true, want: { dx: 0, dy: -8 } },
    { name: "top of the units view", x: 500, y: 110, rows: false, want: { dx: 0, dy: 0 } },
    { name: "outside the zone", x: 990, y: 520, rows: true, want: { dx: 0, dy: 0 } },
  ])("reading scroll: $name", ({ x, y, rows, want }) => {
    expect(readingScroll({ x, y }, { top: 100, bottom: 500, left: 0, right: 1000 }, 60, rows)).toEqual(want);
  });

  it.each([
    { x: 700, after: false, want: false },
    { x: 800, after: false, want: true },
    { x: 100, after: true, want: true },
  ])("label at $x flips: $want", ({ x, after, want }) => expect(labelFlips(x, 1000, after)).toBe(want));
});
