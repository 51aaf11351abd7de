import { describe, expect, it } from "vitest";
import type { Document, Fact, Occurrence, Part } from "../model/types";
import {
  divideTelling,
  insertWithUnits,
  laidOutPart,
  normaliseChapterCounts,
  normaliseForDisplay,
  partOffsets,
  planInsertion,
  planRemoval,
  sourcesOfTelling,
  tellingsAtChapter,
  unitBounds,
  type SourceFact,
} from "./order";

const tell = (id: string, from: number, span: number, extra: Partial<Occurrence> = {}): Occurrence => ({
  id,
  factId: "e",
  unitId: null,
  from,
  span,
  note: "",
  beats: [],
  ...extra,
});
const part = (chapters: number | null, occurrences: Occurrence[], extra: Partial<Part> = {}): Part => ({
  id: "p",
  title: "",
  chapters,
  units: [],
  occurrences,
  ...extra,
});
const fact = (id: string, start: number, end: number, parentId?: string): Fact => ({
  id,
  parentId,
  title: id,
  track: "t",
  start,
  end,
  startClock: true,
  endClock: true,
  note: "",
  beats: [],
});
const doc = (facts: Fact[], parts: Part[]): Document => ({ version: 1, tracks: [{ id: "t", title: "", color: 0, hidden: false }], facts, parts });
const spots = (list: Occurrence[]) => list.map((t) => [t.from, t.span]);

describe("laying out parts", () => {
  it("places a sizeless part's tellings one after another, at least 50 chapters", () => {
    const laid = laidOutPart(part(null, [tell("a", 0, 10), tell("b", 0, 5)]));
    expect(laid.chapters).toBe(50);
    expect(spots(laid.occurrences)).toEqual([
      [0, 10],
      [10, 5],
    ]);
    expect(laidOutPart(part(null, [tell("a", 0, 40), tell("b", 0, 30)])).chapters).toBe(70);
  });

  it("counts parts along the book, sizeless ones by their laid-out size", () => {
    expect(partOffsets([part(12, []), part(null, [tell("a", 0, 60)]), part(3, [])])).toEqual([0, 12, 72]);
  });
});

describe("sources and division", () => {
  const events = new Map<string, SourceFact>([
    ["ev", { start: 0, end: 100 }],
    ["s2", { parentId: "ev", start: 50, end: 60 }],
    ["s1b", { parentId: "ev", start: 10, end: 20 }],
    ["s1a", { parentId: "ev", start: 10, end: 20 }],
    ["lone", { start: 5, end: 6 }],
  ]);

  it.each([
    ["ev", ["s1a", "s1b", "s2"]],
    ["s2", ["s2"]],
    ["lone", ["lone"]],
    ["missing", []],
  ])("a telling of %s tells %j", (id, expected) => {
    expect(sourcesOfTelling(events, id)).toEqual(expected);
  });

  it.each([
    {
      span: 10,
      chapters: 50,
      from: 0,
      expected: [
        [0, 4],
        [4, 3],
        [7, 3],
      ],
    },
    {
      span: 1,
      chapters: 50,
      from: 5,
      expected: [
        [5, 1],
        [5, 1],
        [5, 1],
      ],
    },
    {
      span: 2,
      chapters: 50,
      from: 0,
      expected: [
        [0, 1],
        [1, 1],
        [1, 1],
      ],
    },
    {
      span: 10,
      chapters: null,
      from: 0,
      expected: [
        [0, 10],
        [0, 1],
        [0, 1],
      ],
    },
  ])("divides a span of $span in a part of $chapters chapters", ({ span, chapters, from, expected }) => {
    const original = tell("o", from, span, { note: "要点", beats: [{ id: "b", text: "x" }], unitId: "u" });
    const pieces = divideTelling(["a", "b", "c"], original, chapters, (k) => `n${k}`);
    expect(spots(pieces)).toEqual(expected);
    expect(pieces.map((p) => [p.id, p.factId, p.unitId, p.note, p.beats.length])).toEqual([
      ["o", "a", "u", "要点", 1],
      ["n1", "b", "u", "", 0],
      ["n2", "c", "u", "", 0],
    ]);
  });
});

describe("load normalisation", () => {
  const facts = [fact("ev", 0, 100), fact("s1", 0, 10, "ev"), fact("s2", 20, 30, "ev"), fact("s3", 40, 50, "ev"), fact("plain", 0, 5)];

  it("expands whole-event tellings into one per scene with ids that do not clash", () => {
    const d = doc(facts, [part(50, [tell("o", 0, 10, { factId: "ev" }), tell("o-segment-2", 12, 1, { factId: "plain" })])]);
    const out = normaliseForDisplay(d).parts[0].occurrences;
    expect(out.map((t) => [t.id, t.factId, t.from, t.span])).toEqual([
      ["o", "s1", 0, 4],
      ["o-segment-2-1", "s2", 4, 3],
      ["o-segment-3", "s3", 7, 3],
      ["o-segment-2", "plain", 12, 1],
    ]);
  });

  it("leaves a document without scenes or sizeless parts as the same object", () => {
    const d = doc([fact("plain", 0, 5)], [part(50, [tell("o", 0, 10, { factId: "plain" })])]);
    expect(normaliseForDisplay(d)).toBe(d);
  });

  it("sizes sizeless parts only while the book's chapter total allows", () => {
    const sizeless = part(null, [tell("a", 0, 10), tell("b", 0, 5)], { id: "old" });
    expect(normaliseChapterCounts(doc([], [sizeless])).parts[0]).toMatchObject({ chapters: 50, occurrences: [{ from: 0 }, { from: 10 }] });
    const full = doc([], [part(17543, [], { id: "big" }), sizeless]);
    expect(normaliseChapterCounts(full)).toBe(full);
    // The second sizeless part would pass the total: it stays sizeless, the first is sized.
    const two = normaliseChapterCounts(doc([], [part(17443, []), sizeless, { ...sizeless, id: "old2" }]));
    expect(two.parts.map((p) => p.chapters)).toEqual([17443, 50, 50]);
    const tight = normaliseChapterCounts(doc([], [part(17453, []), sizeless, { ...sizeless, id: "old2" }]));
    expect(tight.parts.map((p) => p.chapters)).toEqual([17453, 50, null]);
    // A sized part after it counts too: sizing the older part would pass the book's limit.
    const before = normaliseChapterCounts(doc([], [sizeless, part(17500, [])]));
    expect(before.parts.map((p) => p.chapters)).toEqual([null, 17500]);
  });

  it("finds the tellings that cover a chapter of the whole book", () => {
    const d = doc(facts, [part(20, [tell("a", 0, 10, { factId: "plain" })], { id: "p1" }), part(null, [tell("b", 0, 5, { factId: "plain" })], { id: "p2" })]);
    expect(tellingsAtChapter(d, 10).map((x) => x.telling.id)).toEqual(["a"]);
    expect(tellingsAtChapter(d, 11)).toEqual([]);
    expect(tellingsAtChapter(d, 25).map((x) => [x.part.id, x.telling.id])).toEqual([["p2", "b"]]);
  });
});

describe("unit bounds", () => {
  const p = part(50, [tell("a", 0, 1, { unitId: "u1" }), tell("b", 1, 1, { unitId: "u1" }), tell("c", 2, 1, { unitId: "u2" }), tell("d", 3, 1)], {
    units: [
      { id: "u1", title: "" },
      { id: "u2", title: "" },
      { id: "u3", title: "" },
    ],
  });
  it.each([
    ["u1", 0, 2],
    ["u2", 2, 3],
    ["u3", 3, 3],
    [null, 3, 4],
  ])("unit %s holds indices %i to %i", (unit, start, end) => {
    expect(unitBounds(p, unit)).toEqual({ start, end });
  });
});

describe("removal", () => {
  it.each([
    {
      name: "closes up after a removed middle telling",
      list: [
        [0, 10],
        [10, 10],
        [19, 10],
      ],
      remove: ["t1"],
      expected: [
        [0, 10],
        [10, 10],
      ],
    },
    {
      name: "keeps a shared seam when closing up",
      list: [
        [0, 10],
        [9, 5],
        [13, 5],
        [30, 5],
      ],
      remove: ["t0"],
      expected: [
        [0, 5],
        [4, 5],
        [9, 5],
      ],
    },
    {
      name: "starts where the first removed one started",
      list: [
        [3, 5],
        [8, 5],
      ],
      remove: ["t0"],
      expected: [[3, 5]],
    },
    {
      name: "leaves earlier tellings when the last goes",
      list: [
        [0, 5],
        [30, 5],
      ],
      remove: ["t1"],
      expected: [[0, 5]],
    },
  ])("$name", ({ list, remove, expected }) => {
    const p = part(
      50,
      list.map(([f, s], i) => tell(`t${i}`, f, s)),
    );
    expect(spots(planRemoval(p, new Set(remove)))).toEqual(expected);
  });

  it("keeps the records of tellings that do not move and never closes up a sizeless part", () => {
    const p = part(50, [tell("a", 0, 5), tell("b", 5, 5), tell("c", 10, 5)]);
    expect(planRemoval(p, new Set(["c"]))[1]).toBe(p.occurrences[1]);
    const sizeless = part(null, [tell("a", 0, 5), tell("b", 0, 5), tell("c", 0, 5)]);
    expect(spots(planRemoval(sizeless, new Set(["a"])))).toEqual([
      [0, 5],
      [0, 5],
    ]);
  });
});

describe("insertion", () => {
  const base = () => part(50, [tell("a", 0, 10), tell("b", 10, 20)]);

  it.each([
    {
      name: "packs an appended 22 so each shares its seam",
      span: 22,
      index: 2,
      hint: null,
      expected: [
        [0, 10],
        [9, 20],
        [28, 22],
      ],
    },
    { name: "refuses an appended 23", span: 23, index: 2, hint: null, expected: null },
    {
      name: "puts a fresh one at the front before the first",
      span: 5,
      index: 0,
      hint: null,
      expected: [
        [0, 5],
        [5, 10],
        [15, 20],
      ],
    },
    {
      name: "follows the chapter hint after a predecessor",
      span: 5,
      index: 2,
      hint: 40,
      expected: [
        [0, 10],
        [10, 20],
        [40, 5],
      ],
    },
    {
      name: "never starts before its predecessor ends",
      span: 5,
      index: 1,
      hint: 2,
      expected: [
        [0, 10],
        [10, 5],
        [15, 20],
      ],
    },
  ])("$name", ({ span, index, hint, expected }) => {
    const plan = planInsertion(base(), [tell("n", 0, span)], index, hint, null, true);
    expect(plan && spots(plan.tellings)).toEqual(expected);
  });

  it("lets a moved telling take its predecessor's last chapter", () => {
    const plan = planInsertion(base(), [tell("n", 0, 5)], 2, null, null, false);
    expect(spots(plan!.tellings).at(-1)).toEqual([29, 5]);
  });

  it("fills a sizeless part up to its limit", () => {
    const p = part(null, [tell("a", 0, 30)]);
    expect(spots(planInsertion(p, [tell("n", 7, 20)], 0, null, null, true)!.tellings)).toEqual([
      [0, 20],
      [0, 30],
    ]);
    expect(planInsertion(p, [tell("n", 0, 21)], 1, null, null, true)).toBeNull();
  });

  it("keeps the fixed prefix in place when packing", () => {
    const p = part(30, [tell("a", 0, 10), tell("b", 10, 10)]);
    expect(planInsertion(p, [tell("n", 0, 12)], 2, null, null, true, { fixedPrefix: 2 })).toBeNull();
    expect(spots(planInsertion(p, [tell("n", 0, 12)], 2, null, null, true)!.tellings)).toEqual([
      [0, 10],
      [9, 10],
      [18, 12],
    ]);
  });
});

describe("insertion with units", () => {
  const p = part(50, [tell("a", 0, 5, { unitId: "u1" }), tell("b", 5, 5, { unitId: "u2" }), tell("c", 10, 5)], {
    units: [
      { id: "u1", title: "" },
      { id: "u2", title: "" },
    ],
  });

  it.each([
    { name: "takes the unit of the telling before", index: 1, unitId: undefined, at: 1, unit: "u1" },
    { name: "takes the unit at the index at the front", index: 0, unitId: undefined, at: 0, unit: "u1" },
    { name: "clamps into the unit's bounds", index: 3, unitId: "u1", at: 1, unit: "u1" },
    { name: "goes after all units without a unit", index: 0, unitId: null, at: 2, unit: null },
    { name: "reads an unknown unit as none", index: 0, unitId: "gone", at: 2, unit: null },
  ])("$name", ({ index, unitId, at, unit }) => {
    const plan = insertWithUnits(p, [tell("n", 0, 1)], index, { unitId, hint: null, limit: null, fresh: true })!;
    expect([plan.index, plan.unitId, plan.tellings[plan.index].id, plan.tellings[plan.index].unitId]).toEqual([at, unit, "n", unit]);
  });

  it("takes the first unit of an empty part", () => {
    const empty = part(50, [], { units: [{ id: "u1", title: "" }] });
    expect(insertWithUnits(empty, [tell("n", 0, 10)], 0, { hint: 20, limit: null, fresh: true })).toMatchObject({ unitId: "u1", tellings: [{ from: 20 }] });
  });
});
