import { describe, expect, it } from "vitest";
import type { BeatLink, WorkingFact } from "../model/types";
import { badgeOf, endText, groupLinks, visibility } from "./lines";

const link = (id: string, from: string, to: string, toScene: string | null = `${to}1`): BeatLink => ({
  id,
  from: { event: from, scene: `${from}1`, beat: "b1" },
  to: { event: to, scene: toScene, beat: toScene === null ? `pending-${id}` : "b1" },
});

const fact = (title: string, start: number, parentId?: string): WorkingFact => ({
  title,
  track: "t",
  parentId: parentId ?? null,
  start,
  end: start + 60,
  startClock: false,
  endClock: false,
  note: "",
  beats: [
    { id: "b0", text: "" },
    { id: "b1", text: "相遇" },
  ],
});

const events = new Map<string, WorkingFact>([
  ["a", fact("出发", 100)],
  ["a1", fact("城门", 100, "a")],
  ["b", fact("归来", 50)],
  ["b1", fact("", 50, "b")],
  ["c", fact("尾声", 900)],
]);

describe("groupLinks", () => {
  it("groups by directed pair, drops links inside one event and marks pending groups", () => {
    const groups = groupLinks([
      link("1", "a", "b"),
      link("2", "a", "b"),
      link("3", "a", "b"),
      link("4", "b", "a"),
      link("5", "a", "a"),
      link("6", "a", "c", null),
    ]);
    expect(groups.map((g) => [g.from, g.to, g.links.length, g.pending])).toEqual([
      ["a", "b", 3, false],
      ["b", "a", 1, false],
      ["a", "c", 1, true],
    ]);
  });
});

describe("visibility", () => {
  const groups = groupLinks([link("1", "a", "b"), link("2", "b", "c"), link("3", "c", "a")]);
  it.each([
    { name: "nothing without focus", focus: { all: false, hovered: null, selected: [] }, want: {} },
    { name: "all lines at full strength", focus: { all: true, hovered: null, selected: [] }, want: { ab: 1, bc: 1, ca: 1 } },
    { name: "a selected event's own lines", focus: { all: false, hovered: null, selected: ["a"] }, want: { ab: 1, ca: 1 } },
    { name: "all lines, dimmed away from the hovered", focus: { all: true, hovered: "b", selected: [] }, want: { ab: 1, bc: 1, ca: 0.25 } },
  ])("$name", ({ focus, want }) => {
    const shown = visibility(groups, { ...focus, selected: new Set(focus.selected) });
    const named = Object.fromEntries([...shown].map(([key, v]) => [key.replace("\u0000", ""), v]));
    expect(named).toEqual(want);
  });
});

describe("badges and panel texts", () => {
  const line = [
    { x: 0, y: 0 },
    { x: 10, y: 0 },
    { x: 10, y: 100 },
    { x: 40, y: 100 },
  ];
  it.each([
    {
      name: "three links show their number",
      links: [link("1", "a", "c"), link("2", "a", "c"), link("3", "a", "c")],
      want: { text: "3", at: { x: 10, y: 50 } },
    },
    {
      name: "a settled link to an earlier event points back",
      links: [link("1", "a", "b")],
      want: { text: "↶", hint: "目标在故事里更早", at: { x: 10, y: 50 } },
    },
    {
      name: "a pending link pointing back sits on the first segment",
      links: [link("1", "a", "b", null)],
      want: { text: "待", hint: "未分配", at: { x: 5, y: 0 } },
    },
    { name: "a pending link forwards sits on the longest", links: [link("1", "a", "c", null)], want: { text: "待", at: { x: 10, y: 50 } } },
    { name: "a plain forward link has none", links: [link("1", "a", "c")], want: null },
  ])("$name", ({ links, want }) => {
    const badge = badgeOf(groupLinks(links)[0], line, events);
    if (want === null) expect(badge).toBeNull();
    else expect(badge).toMatchObject(want);
  });

  it.each([
    { end: { event: "a", scene: "a1", beat: "b1" }, prefix: "从 " as const, want: { label: "从 出发 › 城门 · 第 2 拍", beat: "相遇" } },
    { end: { event: "b", scene: "b1", beat: "b0" }, prefix: "至 " as const, want: { label: "至 归来 › 未命名子事件 · 第 1 拍", beat: "空节拍" } },
    { end: { event: "c", scene: null, beat: "pending-1" }, prefix: "至 " as const, want: { label: "至 尾声 › 待分配", beat: "" } },
  ])("$want.label", ({ end, prefix, want }) => {
    expect(endText(prefix, end, events)).toEqual(want);
  });
});
