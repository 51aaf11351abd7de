import { describe, expect, it } from "vitest";
import type { BeatLink, Fact } from "../model/types";
import { indexed } from "../page/check";
import { linksForFacts, storedFact, timelineFact, validScenes } from "./book";

const fact = (over: Partial<Fact>): Fact => ({
  id: "f",
  title: "",
  track: "t",
  start: 600,
  end: 660,
  startClock: true,
  endClock: true,
  note: "",
  beats: [],
  ...over,
});

describe("stored and working times", () => {
  it("stores a start 30 seconds after a minute as that minute and its second", () => {
    const stored = storedFact({ ...fact({}), start: 600.5, startClock: false });
    expect([stored.start, stored.startSecond, stored.startClock]).toEqual([600, 30, true]);
    expect("endSecond" in stored).toBe(false);
  });

  it.each([
    ["whole minutes", fact({})],
    ["seconds on both ends", fact({ startSecond: 30, endSecond: 59 })],
    ["an instant with seconds", fact({ start: 600, end: 600, startSecond: 1, endSecond: 2 })],
    ["whole days without clocks", fact({ start: 1440, end: 2880, startClock: false, endClock: false })],
    ["before 1970", fact({ start: -1035593280, end: -1035593279, startSecond: 17 })],
  ])("the stored fact comes back from its working form: %s", (_what, stored) => {
    const working = timelineFact(stored);
    expect("startSecond" in working).toBe(false);
    expect(storedFact(working as Fact)).toEqual(stored);
  });

  it("works in fractional minutes", () => {
    expect(timelineFact(fact({ startSecond: 30, endSecond: 15 }))).toMatchObject({ start: 600.5, end: 660.25 });
  });
});

const scenes = () =>
  new Map<string, { parentId?: string | null; beats: { id: string }[] }>([
    ["e1", { beats: [] }],
    ["e2", { beats: [] }],
    ["s1", { parentId: "e1", beats: [{ id: "b1" }] }],
    ["s2", { parentId: "e2", beats: [{ id: "b2" }] }],
  ]);
const link = (to: BeatLink["to"], from: BeatLink["from"] = { event: "e1", scene: "s1", beat: "b1" }): BeatLink => ({ id: "l", from, to });

describe("links after facts changed", () => {
  it("follows a scene that moved to another event", () => {
    const facts = scenes();
    facts.set("s2", { parentId: "e1x", beats: [{ id: "b2" }] });
    facts.set("e1x", { beats: [] });
    expect(linksForFacts([link({ event: "e2", scene: "s2", beat: "b2" })], facts)).toEqual([link({ event: "e1x", scene: "s2", beat: "b2" })]);
  });

  it.each([
    ["the source scene is gone", (f: ReturnType<typeof scenes>) => f.delete("s1"), link({ event: "e2", scene: "s2", beat: "b2" }), null],
    [
      "the source beat is gone",
      (f: ReturnType<typeof scenes>) => f.set("s1", { parentId: "e1", beats: [] }),
      link({ event: "e2", scene: "s2", beat: "b2" }),
      null,
    ],
    [
      "the target scene is gone",
      (f: ReturnType<typeof scenes>) => f.delete("s2"),
      link({ event: "e2", scene: "s2", beat: "b2" }),
      { event: "e2", scene: null, beat: "pending-l" },
    ],
    ["the target event is gone too", (f: ReturnType<typeof scenes>) => (f.delete("s2"), f.delete("e2")), link({ event: "e2", scene: "s2", beat: "b2" }), null],
    [
      "the target scene moved into the source's event and is gone",
      (f: ReturnType<typeof scenes>) => f.delete("s2"),
      link({ event: "e1", scene: "s2", beat: "b2" }),
      null,
    ],
    ["a pending target stays", () => undefined, link({ event: "e2", scene: null, beat: "p9" }), { event: "e2", scene: null, beat: "p9" }],
    ["a pending target of a deleted event goes", (f: ReturnType<typeof scenes>) => f.delete("e2"), link({ event: "e2", scene: null, beat: "p9" }), null],
  ])("when %s", (_what, change, given, to) => {
    const facts = scenes();
    change(facts);
    const out = linksForFacts([given], facts);
    expect(out).toEqual(to ? [{ ...given, to }] : []);
  });
});

describe("the scene book check", () => {
  const doc = (facts: Fact[], beatLinks?: BeatLink[]) => ({ facts, ...(beatLinks ? { beatLinks } : {}) });
  const check = (d: ReturnType<typeof doc>) => validScenes(d, new Map(d.facts.map((f) => [f.id, f as unknown as Record<string, unknown>])), indexed);
  const e1 = fact({ id: "e1" });
  const e2 = fact({ id: "e2" });
  const s1 = fact({
    id: "s1",
    parentId: "e1",
    beats: [
      { id: "b1", text: "" },
      { id: "b3", text: "" },
    ],
  });
  const s2 = fact({ id: "s2", parentId: "e2", beats: [{ id: "b2", text: "" }] });
  const to2 = { event: "e2", scene: "s2", beat: "b2" };
  const from1 = { event: "e1", scene: "s1", beat: "b1" };

  it.each([
    ["plain scenes and a link", doc([e1, e2, s1, s2], [{ id: "l1", from: from1, to: to2 }]), true],
    ["a second with its clock", doc([fact({ id: "e1", startSecond: 5 })]), true],
    ["a start second without its clock", doc([fact({ id: "e1", startSecond: 5, startClock: false })]), false],
    ["a second of 60", doc([fact({ id: "e1", endSecond: 60 })]), false],
    ["an instant whose start second is after its end second", doc([fact({ id: "e1", end: 600, startSecond: 9, endSecond: 3 })]), false],
    ["a state field on a top-level fact", doc([fact({ id: "e1", sceneEnding: "雨停" })]), false],
    ["a state field that is not text", doc([e1, { ...s1, sceneOpening: 3 as unknown as string }]), false],
    ["a link from a beat to itself", doc([e1, s1], [{ id: "l1", from: from1, to: from1 }]), false],
    ["a link between two beats of one scene", doc([e1, s1], [{ id: "l1", from: from1, to: { ...from1, beat: "b3" } }]), true],
    [
      "two links joining one pair of beats",
      doc(
        [e1, e2, s1, s2],
        [
          { id: "l1", from: from1, to: to2 },
          { id: "l2", from: from1, to: to2 },
        ],
      ),
      false,
    ],
    ["a link whose endpoint names the wrong event", doc([e1, e2, s1, s2], [{ id: "l1", from: { ...from1, event: "e2" }, to: to2 }]), false],
    ["a pending target in another event", doc([e1, e2, s1], [{ id: "l1", from: from1, to: { event: "e2", scene: null, beat: "p1" } }]), true],
    ["a pending target in a scene", doc([e1, e2, s1, s2], [{ id: "l1", from: from1, to: { event: "s2", scene: null, beat: "p1" } }]), false],
    [
      "two pending targets with one beat id",
      doc(
        [e1, e2, s1],
        [
          { id: "l1", from: from1, to: { event: "e2", scene: null, beat: "p1" } },
          { id: "l2", from: { ...from1, beat: "b3" }, to: { event: "e2", scene: null, beat: "p1" } },
        ],
      ),
      false,
    ],
    ["links with a bad id", doc([e1, e2, s1, s2], [{ id: "l 1", from: from1, to: to2 }]), false],
  ])("%s", (_what, d, ok) => {
    expect(check(d)).toBe(ok);
  });
});
