import { describe, expect, it } from "vitest";
import type { Track, WorkingFact } from "../../model/types";
import { fact, H, scene } from "./facts.fixture";
import { planReorder, REORDER_REFUSED, reorderTarget } from "./reorder";

const named = (title: string, start: number, end: number, track = "t1") => scene(start, end, { title, track });
const tracks: Track[] = [
  { id: "t1", title: "主线", color: 0, hidden: false },
  { id: "t2", title: "暗线", color: 1, hidden: false },
];

function weave(scenes: [string, WorkingFact][], others: [string, WorkingFact][] = []) {
  return new Map<string, WorkingFact>([["e", fact({ title: "夜行", startClock: true, endClock: true })], ...scenes, ...others]);
}

describe("reorderTarget", () => {
  const events = weave([
    ["a", named("出城", 0, H)],
    ["b", named("渡河", 2 * H, 3 * H)],
  ]);
  const clips = [
    { id: "a", left: 0, right: 100 },
    { id: "b", left: 200, right: 300 },
    { id: "c", left: 400, right: 500 },
  ];
  it.each([
    { x: 220, want: { anchor: "b", side: "before", label: "移到「渡河」之前" } },
    { x: 290, want: { anchor: "b", side: "after", label: "移到「渡河」之后" } },
    { x: 140, want: { anchor: "a", side: "after" } },
    { x: 160, want: { anchor: "b", side: "before" } },
  ])("at $x", ({ x, want }) => {
    expect(reorderTarget(clips, "c", x, events)).toMatchObject(want);
  });

  it("gives no target in a row with no other clip", () => {
    expect(reorderTarget([{ id: "a", left: 0, right: 10 }], "a", 5, events)).toBeNull();
  });
});

describe("planReorder", () => {
  it("moves the last scene before the first, keeping the first start and the gaps", () => {
    const events = weave([
      ["a", named("甲", 0, H)],
      ["b", named("乙", 2 * H, 3 * H)],
      ["c", named("丙", 4 * H, 6 * H)],
    ]);
    const plan = planReorder(events, tracks, "c", "a", "before");
    expect(plan.ok).toBe(true);
    const changes = (plan as { changes: Map<string, { start: number; end: number }> }).changes;
    expect([...changes].map(([id, t]) => [id, t.start, t.end])).toEqual([
      ["c", 0, 2 * H],
      ["a", 3 * H, 4 * H],
      ["b", 5 * H, 6 * H],
    ]);
  });

  it.each([
    {
      name: "a move to where it already is",
      scenes: [
        ["a", named("甲", 0, H)],
        ["b", named("乙", H, 2 * H)],
      ],
      move: ["b", "a", "after"],
      want: { ok: "unchanged" },
    },
    {
      name: "two instants that would share a second",
      scenes: [
        ["a", named("甲", 0, 0)],
        ["b", named("乙", 0, H)],
        ["c", named("丙", H, H)],
      ],
      move: ["c", "a", "before"],
      want: { ok: false, message: REORDER_REFUSED },
    },
    {
      name: "overlapping scenes in the stretch",
      scenes: [
        ["a", named("甲", 0, 2 * H)],
        ["b", named("乙", H, 3 * H)],
      ],
      move: ["b", "a", "before"],
      want: { ok: false, message: REORDER_REFUSED },
    },
  ])("refuses or skips $name", ({ scenes, move, want }) => {
    const [id, anchor, side] = move as [string, string, "before" | "after"];
    expect(planReorder(weave(scenes as [string, WorkingFact][]), tracks, id, anchor, side)).toEqual(want);
  });

  it("refuses a scene on another line that would land on a bar of that line", () => {
    const events = weave(
      [
        ["a", named("甲", 0, H)],
        ["b", named("乙", 2 * H, 3 * H, "t2")],
      ],
      [["x", fact({ title: "伏兵", track: "t2", start: 0, end: H / 2 })]],
    );
    expect(planReorder(events, tracks, "b", "a", "before")).toEqual({ ok: false, message: "「乙」会压到「暗线」上的「伏兵」，没有调整。" });
  });
});
