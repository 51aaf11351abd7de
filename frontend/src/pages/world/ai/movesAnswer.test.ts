import { describe, expect, it } from "vitest";
import type { BoardCard, WorldDocument } from "../../../bridge/wireWorld";
import { blankDocument } from "../board";
import { inForce } from "../model/document";
import { SUGGESTION_BROKEN } from "../model/steps";
import { movesInput, NOT_CHOSEN, placeProps, readMovesAnswer } from "./movesAnswer";

const card = (id: number, type: string, name: string): BoardCard => ({ id, type, name, aliases: [], source: "manual", parentId: null });
const cards = [card(1, "place", "渡口"), card(2, "place", "青石镇"), card(5, "item", "铜镜"), card(6, "item", "盐"), card(7, "faction", "盐帮")];

function board(): WorldDocument {
  const doc = blankDocument("e1");
  doc.eras.push({ id: "e2", title: "乱世", when: "", start: null, weaveFactIds: [] });
  // Salt is a resource: the faction has it.
  doc.ties.push({ id: "t1", kind: "has", from: 7, to: 6, source: "author", since: "e1" });
  doc.features.push({ id: "f5", shape: "point", role: "prop", ref: { entity: 5 }, points: [[40, 40]], name: "", since: "e1" });
  return doc;
}
const good = () => ({ moves: [{ prop: 5, place: 2, why: "镜子在镇上", basis: ["t1"], leap: null }], unsure: [] });

describe("where the props lie", () => {
  it("asks about the props and every place, with the relations in force", () => {
    const input = movesInput(board(), "e2", cards, null);
    expect(input.candidates).toEqual([
      { id: 5, type: "item", name: "铜镜" },
      { id: 1, type: "place", name: "渡口" },
      { id: 2, type: "place", name: "青石镇" },
    ]);
    expect(input.relations.map((t) => t.id)).toEqual(["t1"]);
  });

  it.each<[string, (a: ReturnType<typeof good>) => unknown]>([
    ["no moves", (a) => ({ ...a, moves: [] })],
    ["a resource as a prop", (a) => ((a.moves[0].prop = 6), a)],
    ["a prop twice", (a) => (a.moves.push({ ...a.moves[0] }), a)],
    ["a place that is not a place card", (a) => ((a.moves[0].place = 7), a)],
    ["a basis not in force", (a) => ((a.moves[0].basis = ["t9"]), a)],
    ["neither basis nor leap", (a) => ((a.moves[0].basis = []), a)],
    ["a blank reason", (a) => ((a.moves[0].why = " "), a)],
  ])("refuses %s", (_, spoil) => {
    expect(() => readMovesAnswer(spoil(good()), board(), "e2", cards, null)).toThrow(SUGGESTION_BROKEN);
  });

  it("refuses a suggestion for a prop that was not chosen", () => {
    const doc = board();
    const more = [...cards, card(8, "item", "木匣")];
    const answer = { moves: [{ prop: 8, place: 1, why: "匣子在渡口", basis: [], leap: "猜的" }] };
    expect(() => readMovesAnswer(answer, doc, "e2", more, 5)).toThrow(NOT_CHOSEN);
    expect(readMovesAnswer(answer, doc, "e2", more, null).moves[0].leap).toBe("猜的");
  });

  it("puts a ticked prop at its place from the era on, its point off the map there", () => {
    const doc = placeProps(board(), "e2", readMovesAnswer(good(), board(), "e2", cards, null).moves);
    const at = doc.ties.filter((t) => t.kind === "at");
    expect(at).toMatchObject([{ from: 5, to: 2, source: "author", since: "e2" }]);
    const point = doc.features.find((f) => f.role === "prop")!;
    expect([inForce(point, "e1", doc.eras), inForce(point, "e2", doc.eras)]).toEqual([true, false]);
  });
});
