import { describe, expect, it } from "vitest";
import { testBoard, testCards, tie } from "../fixtures";
import { tieKey, tiesInForce } from "../model/document";
import { draftOutcome, newDraft } from "../model/draft";
import { SUGGESTION_BROKEN, toggleStep } from "../model/steps";
import { readBranches, simulateInput } from "./simulateAnswer";

// Two towns on a road, a faction holding the first, a rival, a grain resource and a seal lying in a town.
const doc = testBoard(["e1", "e2"], { 1: [100, 100], 2: [300, 100] }, [
  tie("road", "links", 1, 2, { mode: "road" }),
  tie("hold", "holds", 3, 1),
  tie("grain", "needs", 3, 5),
  tie("seal", "at", 6, 2),
  tie("later", "holds", 4, 2, { since: "e2" }),
]);
const cards = new Map(
  testCards([
    [1, "place", "北镇"],
    [2, "place", "南渡"],
    [3, "faction", "青帮"],
    [4, "faction", "盐会"],
    [5, "item", "粮"],
    [6, "item", "玉印"],
    [7, "rule", "宵禁"],
    [8, "person", "阿福"],
  ]).map((c) => [c.id, c]),
);
const draft = {
  ...newDraft({ stamp: "s", revision: 3 }, "e1", "要是「青帮」变了", [{ op: "end", key: "holds:1" }]),
  constraints: [{ id: "needs:3-5", text: "青帮要粮" }],
};

const takesSouth = { op: "set", tie: { kind: "holds", from: 4, to: 2, source: "ai" } };
const answer = (ops: unknown[], more: Record<string, unknown> = {}) => ({
  branches: [
    {
      id: "b1",
      title: "盐会南下",
      gist: "青帮失了北镇，盐会趁机占南渡",
      steps: [
        { id: "s1", text: "盐会占南渡", leap: null, basis: ["road"], needs: [], ops: [takesSouth] },
        { id: "s2", text: " 试一步 ", leap: "猜的", basis: ["hold"], needs: ["s1"], ops, ...more },
      ],
      questions: [{ id: "q1", text: "南渡的人服不服？" }],
    },
  ],
});

describe("the model's branches of a what-if draft", () => {
  it("sends the base era's relations with their keys, the cards they touch, the change and the fixed relations", () => {
    const input = simulateInput(doc, draft, cards);
    expect(input.relations.map((r) => [r.id, r.key])).toEqual([
      ["road", "links:1-2:road"],
      ["hold", "holds:1"],
      ["grain", "needs:3-5"],
      ["seal", "at:6"],
    ]);
    expect(input.cards.map((c) => c.id).sort()).toEqual([1, 2, 3, 5, 6]);
    expect(input.change).toEqual(draft.change);
    expect(input.constraints).toEqual(draft.constraints);
  });

  it("keeps a fitting answer trimmed, with unanswered questions, and its steps tick and apply", () => {
    const cut = { op: "set", tie: { kind: "cut", from: 2, to: 1, mode: "road", span: [0.2, 0.6], label: "桥断了", source: "ai" } };
    const branches = readBranches(answer([cut, { op: "end", key: "at:6" }]), doc, draft, cards);
    expect(branches[0].steps[1]).toMatchObject({ text: "试一步", leap: "猜的", needs: ["s1"] });
    expect(branches[0].steps[1].ops[0]).toEqual({
      op: "set",
      tie: { kind: "cut", from: 2, to: 1, source: "ai", label: "桥断了", mode: "road", span: [0.2, 0.6] },
    });
    expect(branches[0].questions).toEqual([{ id: "q1", text: "南渡的人服不服？", answer: null }]);
    const picked = toggleStep(branches, [], "s2");
    expect(picked).toEqual(["s1", "s2"]);
    const outcome = draftOutcome(doc, { ...draft, branches, picked });
    const keys = tiesInForce(outcome, "e1").map(tieKey);
    expect(keys).toEqual(expect.arrayContaining(["holds:2", "needs:3-5", "links:1-2:road"]));
    expect(keys.filter((k) => k.startsWith("cut:")).length).toBe(1);
    expect(keys).not.toContain("holds:1");
    expect(keys).not.toContain("at:6");
  });

  const refused: [string, unknown][] = [
    ["no branches", { branches: [] }],
    ["not an object", "三条路"],
    ["a relation the change touches", answer([{ op: "set", tie: { kind: "holds", from: 4, to: 1, source: "ai" } }])],
    ["a fixed relation ended", answer([{ op: "end", key: "needs:3-5" }])],
    ["an unknown key ended", answer([{ op: "end", key: "holds:9" }])],
    ["a relation of a later era ended", answer([{ op: "end", key: "holds:2" }])],
    ["the author's source", answer([{ op: "set", tie: { kind: "stance", from: 3, to: 4, label: "交恶", source: "author" } }])],
    ["a stance without a label", answer([{ op: "set", tie: { kind: "stance", from: 3, to: 4, source: "ai" } }])],
    ["ends of the wrong types", answer([{ op: "set", tie: { kind: "applies", from: 8, to: 1, source: "ai" } }])],
    ["a road drawn by the model", answer([{ op: "set", tie: { kind: "links", from: 1, to: 2, mode: "road", source: "ai" } }])],
    ["a prop used as a resource", answer([{ op: "set", tie: { kind: "has", from: 4, to: 6, source: "ai" } }])],
    ["a resource lying in a town", answer([{ op: "set", tie: { kind: "at", from: 5, to: 1, source: "ai" } }])],
    [
      "a cut over water where the road is by land",
      answer([{ op: "set", tie: { kind: "cut", from: 1, to: 2, mode: "water", span: [0, 1], label: "涨水", source: "ai" } }]),
    ],
    ["a cut of no length", answer([{ op: "set", tie: { kind: "cut", from: 1, to: 2, mode: "road", span: [0.5, 0.5], label: "塌了", source: "ai" } }])],
    [
      "two operations on one relation",
      answer([
        { op: "end", key: "at:6" },
        { op: "set", tie: { kind: "at", from: 6, to: 1, source: "ai" } },
      ]),
    ],
    ["a step needing a later one", answer([{ op: "end", key: "at:6" }], { needs: ["s3"] })],
    ["a step without basis", answer([{ op: "end", key: "at:6" }], { basis: [] })],
    ["a basis outside the base era", answer([{ op: "end", key: "at:6" }], { basis: ["later"] })],
    ["a repeated id", answer([{ op: "end", key: "at:6" }], { id: "s1" })],
    ["a step text too long", answer([{ op: "end", key: "at:6" }], { text: "长".repeat(61) })],
  ];
  it.each(refused)("refuses the whole answer with %s", (_, given) => {
    expect(() => readBranches(given, doc, draft, cards)).toThrow(SUGGESTION_BROKEN);
  });
});
