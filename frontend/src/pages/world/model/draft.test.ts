import { describe, expect, it } from "vitest";
import { type Tie, type WorldDocument, tiesInForce } from "./document";
import { answerQuestion, switchBack, changeStillFits, draftOutcome, isStale, newDraft, recomputed, writeDraft } from "./draft";
import type { Branch, SetTie } from "./steps";

const ids = (prefix = "n") => {
  let n = 0;
  return () => `${prefix}${++n}`;
};
const road: Tie = { id: "t1", kind: "links", from: 1, to: 2, source: "author", since: "e1", mode: "road", carries: [] };
const holds: Tie = { id: "t2", kind: "holds", from: 3, to: 1, source: "author", since: "e1" };
const board = (): WorldDocument => ({
  version: 4,
  map: { width: 1000, height: 640, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } },
  eras: [
    { id: "e1", title: "甲", weaveFactIds: [] },
    { id: "e2", title: "乙", weaveFactIds: [] },
  ],
  ties: [road, holds],
  features: [1, 2].map((place) => ({
    id: `p${place}`,
    shape: "point" as const,
    role: "place",
    points: [[place * 100, 50]],
    name: "",
    since: "e1",
    ref: { entity: place },
  })),
  versions: [],
});
const cut: SetTie = { kind: "cut", from: 1, to: 2, source: "author", mode: "road", span: [0, 1] as [number, number], label: "山崩" };
const state = { stamp: "s1", revision: 4 };
const branches: Branch[] = [
  {
    id: "b1",
    title: "易主",
    gist: "",
    questions: [],
    steps: [{ id: "s1", text: "失守", leap: null, basis: ["t2"], needs: [], ops: [{ op: "end", key: "holds:1" }] }],
  },
];
const started = (era = "e2") => ({
  ...newDraft(state, era, "渡口 — 京城断了 · 山崩", [{ op: "set", tie: cut }], ids()),
  branches,
  picked: ["s1"],
});

describe("what-if drafts", () => {
  it("starts current and turns stale when the board's stamp or revision moves", () => {
    const draft = started();
    expect(draft).toMatchObject({ version: 1, id: "n1", stamp: "s1", baseRevision: 4, baseEra: "e2", applied: null });
    expect(isStale(draft, state)).toBe(false);
    expect(isStale(draft, { ...state, stamp: "s2" })).toBe(true);
    expect(isStale(draft, { ...state, revision: 5 })).toBe(true);
    expect(recomputed(draft, { stamp: "s2", revision: 5 })).toMatchObject({
      stamp: "s2",
      baseRevision: 5,
      branches: [],
      picked: [],
      constraints: [],
      target: { mode: "update" },
    });
  });

  it("tells whether a stale change still fits the board", () => {
    const exists = (id: number) => id !== 9;
    const doc = board();
    expect(changeStillFits(doc, started(), exists)).toBe(true);
    const ending = { ...started(), change: { title: "", ops: [{ op: "end" as const, key: "holds:2" }] } };
    expect(changeStillFits(doc, ending, exists)).toBe(false);
    const gone = { ...started(), change: { title: "", ops: [{ op: "set" as const, tie: { ...cut, to: 9 } }] } };
    expect(changeStillFits(doc, gone, exists)).toBe(false);
    const early = { ...started(), change: { title: "", ops: [{ op: "set" as const, tie: cut, until: "e1" }] } };
    expect(changeStillFits(doc, early, exists)).toBe(false);
    expect(changeStillFits(doc, started("e7"), exists)).toBe(false);
  });

  it("shows the change and the picked steps on the base era only", () => {
    const outcome = draftOutcome(board(), started(), ids());
    expect(tiesInForce(outcome, "e2").map((t) => t.kind)).toEqual(["links", "cut"]);
    expect(tiesInForce(outcome, "e1").map((t) => t.kind)).toEqual(["links", "holds"]);
  });

  it("writing into the era keeps its earlier look as a version of the draft", () => {
    const doc = board();
    const written = writeDraft(doc, started(), ids());
    expect(written.versions).toHaveLength(1);
    expect(written.versions[0]).toMatchObject({ era: "e2", title: "更新前 · 1", sim: "n1" });
    expect(written.versions[0].ties.map((t) => t.id)).toEqual(["t1", "t2"]);
    expect(written.versions[0].routes).toEqual([
      {
        key: "links:1-2:road",
        points: [
          [100, 50],
          [200, 50],
        ],
      },
    ]);
    expect(tiesInForce(written, "e2").map((t) => t.kind)).toEqual(["links", "cut"]);
    expect(doc.versions).toEqual([]);
  });

  it("writing as a new era appends it after the last and leaves the base era as it was", () => {
    const draft = { ...started(), target: { mode: "new" as const, title: "新时代", weaveFactId: null } };
    const written = writeDraft(board(), draft, ids("w"));
    expect(written.eras.at(-1)).toEqual({ id: "w1", title: "新时代", when: "", start: null, weaveFactIds: [], sim: "n1" });
    expect(tiesInForce(written, "e2").map((t) => t.kind)).toEqual(["links", "holds"]);
    expect(tiesInForce(written, "w1").map((t) => t.kind)).toEqual(["links", "cut"]);
    expect(written.versions).toEqual([]);
    expect(() => writeDraft(board(), { ...draft, baseEra: "e1" })).toThrow();
  });

  it("refuses to keep a 61st version", () => {
    const doc = board();
    doc.versions = Array.from({ length: 60 }, (_, i) => ({ id: `v${i}`, era: "e1", title: "", ties: [], routes: [] }));
    expect(() => writeDraft(doc, started())).toThrow("已经留了 60 份旧样子，请先整理。");
  });

  it("switching back to a kept version and then to the look just kept restores the first look", () => {
    const written = writeDraft(board(), started(), ids("w"));
    const look = (doc: WorldDocument) => tiesInForce(doc, "e2").map((t) => [t.kind, t.from, t.to, t.label ?? null]);
    const back = switchBack(written, "e2", written.versions[0].id, ids("x"));
    expect(look(back)).toEqual(look(board()));
    expect(back.versions.at(-1)).toMatchObject({ era: "e2", title: "更新前 · 2" });
    expect(back.versions.at(-1)).not.toHaveProperty("sim");
    const again = switchBack(back, "e2", back.versions.at(-1)!.id, ids("y"));
    expect(look(again)).toEqual(look(written));
    expect(again.versions).toHaveLength(3);
    expect(tiesInForce(again, "e1").map((t) => t.kind)).toEqual(["links", "holds"]);
  });

  it("keeps a question's answer trimmed, null when blank, and says when nothing changed", () => {
    const draft = { ...started(), branches: [{ ...branches[0], questions: [{ id: "q1", text: "谁先动手？", answer: null }] }] };
    const answered = answerQuestion(draft, "b1", "q1", "  北军  ")!;
    expect(answered.branches[0].questions[0].answer).toBe("北军");
    expect(answered.picked).toEqual(draft.picked);
    expect(answerQuestion(answered, "b1", "q1", "北军 ")).toBeNull();
    expect(answerQuestion(answered, "b1", "q1", "   ")!.branches[0].questions[0].answer).toBeNull();
    expect(answerQuestion(draft, "b1", "q1", "长".repeat(250))!.branches[0].questions[0].answer).toHaveLength(200);
    expect(answerQuestion(draft, "b1", "gone", "x")).toBeNull();
    expect(draft.branches[0].questions[0].answer).toBeNull();
  });
});
