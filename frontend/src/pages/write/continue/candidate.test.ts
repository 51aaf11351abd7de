import { describe, expect, it } from "vitest";
import { nextCandidate, type Candidate, type CandidateEvent } from "./candidate";
import { OK_GUARD as guard, TEST_BASIS as basis } from "./candidateFixture";

const receipt = { used: [], omitted: [] };
const start = (raw = ""): CandidateEvent => ({ kind: "start", id: "a", basis, raw });
const run = (events: CandidateEvent[], from: Candidate | null = null) => events.reduce(nextCandidate, from);

describe("nextCandidate", () => {
  it.each<[string, CandidateEvent[], Partial<Candidate> | null]>([
    ["start asks with the prefix", [start("前")], { phase: "asking", raw: "前", recovered: false }],
    [
      "a restored one starts interrupted",
      [{ kind: "start", id: "a", basis, raw: "旧", recovered: { guard, receipt } }],
      { phase: "interrupted", recovered: true },
    ],
    [
      "deltas append while streaming",
      [start("前"), { kind: "stream", id: "a" }, { kind: "delta", id: "a", text: "风" }, { kind: "delta", id: "a", text: "雨" }],
      { raw: "前风雨" },
    ],
    ["a delta while asking is dropped", [start(), { kind: "delta", id: "a", text: "风" }], { raw: "", phase: "asking" }],
    ["another run's delta changes nothing", [start(), { kind: "stream", id: "a" }, { kind: "delta", id: "b", text: "风" }], { raw: "" }],
    [
      "ready takes the result; a later delta is ignored",
      [
        start(),
        { kind: "stream", id: "a" },
        { kind: "ready", id: "a", text: "全文", guard, receipt, fen: 0.5, truncated: true, boundaries: ["后"] },
        { kind: "delta", id: "a", text: "迟" },
      ],
      { phase: "ready", raw: "全文", fen: 0.5, truncated: true },
    ],
    [
      "interrupt keeps the text when none is given",
      [start("前"), { kind: "interrupt", id: "a", error: "断了" }],
      { phase: "interrupted", raw: "前", error: "断了" },
    ],
    ["interrupt of another id changes nothing", [start("前"), { kind: "interrupt", id: "b", error: "断了" }], { phase: "asking", error: null }],
    ["accepting from any phase", [start(), { kind: "accepting", id: "a" }], { phase: "accepting" }],
    ["clear", [start(), { kind: "clear" }], null],
  ])("%s", (_name, events, expected) => {
    const c = run(events);
    if (expected === null) expect(c).toBeNull();
    else expect(c).toMatchObject(expected);
  });

  it("keeps the boundaries of a ready result", () => {
    const c = run([
      start(),
      { kind: "stream", id: "a" },
      { kind: "ready", id: "a", text: "t", guard, receipt, fen: 0, truncated: false, boundaries: ["后来"] },
    ]);
    expect(c?.basis.boundaries).toEqual(["后来"]);
  });
});
