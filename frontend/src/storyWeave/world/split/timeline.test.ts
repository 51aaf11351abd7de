import { describe, expect, it } from "vitest";
import type { WorkingFact } from "../../model/types";
import { fact, H, scene } from "./facts.fixture";
import { cutMinute, cutStep, owners, sceneDeletionChanges, successorOf, timelineRows } from "./timeline";

const onLine = (start: number, end: number, track = "t1") => scene(start, end, { track });

function weave(scenes: Record<string, WorkingFact | undefined>): Map<string, WorkingFact> {
  return new Map<string, WorkingFact>([["e", fact({})], ...(Object.entries(scenes) as [string, WorkingFact][])]);
}

describe("timelineRows", () => {
  it.each([
    { name: "a bare event has one row", scenes: {} as Record<string, WorkingFact>, want: [["t1", []]] },
    { name: "back to back spans share a row", scenes: { a: scene(0, H), b: scene(H, 2 * H) }, want: [["t1", ["a", "b"]]] },
    {
      name: "an instant at the next start opens a new row",
      scenes: { a: scene(H, H), b: scene(H, 2 * H) },
      want: [
        ["t1", ["a"]],
        ["t1", ["b"]],
      ],
    },
    {
      name: "lines get rows in the order they first occur",
      scenes: { a: onLine(0, H, "t2"), b: scene(H, 2 * H), c: onLine(2 * H, 3 * H, "t2") },
      want: [
        ["t2", ["a", "c"]],
        ["t1", ["b"]],
      ],
    },
  ])("$name", ({ scenes, want }) => {
    expect(timelineRows(weave(scenes), "e").map((r) => [r.track, r.scenes])).toEqual(want);
  });

  it.each([
    { scenes: {} as Record<string, WorkingFact>, want: { opening: "e", ending: "e" } },
    { scenes: { a: scene(0, 3 * H), b: scene(H, 2 * H), c: scene(2 * H, 3 * H) }, want: { opening: "a", ending: "c" } },
  ])("owners of the opening and ending", ({ scenes, want }) => {
    expect(owners(weave(scenes), "e")).toEqual(want);
  });
});

describe("cut minute", () => {
  it.each([
    { length: 10 * 24 * H, step: 24 * H },
    { length: 3 * 24 * H, step: 360 },
    { length: 24 * H, step: 60 },
    { length: 180, step: 15 },
    { length: 45, step: 5 },
    { length: 44, step: 1 },
  ])("a target of $length minutes rounds to $step", ({ length, step }) => expect(cutStep(length)).toBe(step));

  it.each([
    { minute: 100, target: { start: 0, end: 24 * H }, want: 120 },
    { minute: -30, target: { start: 0, end: 24 * H }, want: 0 },
    { minute: 3000, target: { start: 0, end: 24 * H }, want: 24 * H },
  ])("$minute in $target.start–$target.end gives $want", ({ minute, target, want }) => expect(cutMinute(minute, target)).toBe(want));
});

describe("sceneDeletionChanges", () => {
  it("stretches the first of three adjacent spans over the deleted middle", () => {
    const events = weave({ a: scene(0, H), b: scene(H, 2 * H), c: scene(2 * H, 3 * H) });
    expect(sceneDeletionChanges(events, "b")).toEqual({ stretched: { id: "a", start: 0, end: 2 * H, startClock: true, endClock: true }, event: null });
  });

  it("stretches nobody across an instant", () => {
    const events = weave({ a: scene(0, H), i: scene(H, H), b: scene(H, 2 * H), c: scene(3 * H, 4 * H) });
    // The instant keeps the row of a; b sits in a row of its own with no direct span neighbour.
    expect(sceneDeletionChanges(events, "b")).toEqual({ stretched: null, event: null });
  });

  it("keeps the event's start when its first scene goes", () => {
    const events = new Map<string, WorkingFact>([
      ["e", fact({ start: 2 * H, end: 3 * H })],
      ["a", scene(0, H)],
      ["b", onLine(2 * H, 3 * H, "t2")],
    ]);
    expect(sceneDeletionChanges(events, "a")).toEqual({ stretched: null, event: { start: 0, startClock: true, end: 3 * H, endClock: false } });
    // With a span after it in its row, that one is stretched back instead.
    events.set("b", scene(2 * H, 3 * H));
    expect(sceneDeletionChanges(events, "a")).toEqual({ stretched: { id: "b", start: 0, end: 3 * H, startClock: true, endClock: true }, event: null });
  });
});

describe("the scene picked after a deletion", () => {
  it.each([
    { name: "the stretched neighbour", scenes: { a: scene(0, H), b: scene(H, 2 * H), c: scene(2 * H, 3 * H) }, id: "b", stretched: "a", want: "a" },
    { name: "else the previous in the row", scenes: { a: scene(0, H), b: scene(H, H), c: scene(2 * H, 3 * H) }, id: "c", stretched: null, want: "b" },
    { name: "else the next", scenes: { a: scene(0, H), b: scene(2 * H, 3 * H) }, id: "a", stretched: null, want: "b" },
    { name: "not one on another row", scenes: { a: onLine(0, H, "t2"), b: scene(H, 2 * H) }, id: "b", stretched: null, want: null },
  ])("$name", ({ scenes, id, stretched, want }) => {
    expect(successorOf(weave(scenes), id, stretched)).toBe(want);
  });
});
