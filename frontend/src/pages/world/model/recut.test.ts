import { describe, expect, it } from "vitest";
import { type WorldDocument, WorldRefusal, featuresInForce, tiesInForce } from "./document";
import table from "./eraMoveCases.json";
import { MAX_TIES, TOO_MANY_ROWS, moveEra, rowContent } from "./recut";

interface MoveCase {
  what: string;
  move: { era: string; to: number };
  ids: string[];
  document: WorldDocument;
  result: WorldDocument | null;
  refusal: string | null;
}

const { cases } = table as unknown as { cases: MoveCase[] };

const ids = (list: string[]) => {
  const left = [...list];
  return () => {
    const id = left.shift();
    if (!id) throw new Error("more ids taken than the case gives");
    return id;
  };
};

// What an era shows, apart from row ids and spans.
const shown = (doc: WorldDocument, era: string) => ({
  ties: tiesInForce(doc, era).map(rowContent).sort(),
  features: featuresInForce(doc, era)
    .map((f) => rowContent({ ...f, ref: f.ref && "tie" in f.ref ? null : f.ref }))
    .sort(),
});

describe("moving an era", () => {
  it.each(cases.map((c) => [c.what, c] as const))("%s", (_what, c) => {
    const before = structuredClone(c.document);
    const run = () => moveEra(c.document, c.move.era, c.move.to, ids(c.ids));
    if (c.refusal !== null) {
      expect(run).toThrow(new WorldRefusal(c.refusal));
    } else {
      const after = run()!;
      expect(after).toEqual(c.result);
      for (const era of c.document.eras) expect(shown(after, era.id)).toEqual(shown(c.document, era.id));
    }
    expect(c.document).toEqual(before);
  });

  it("does nothing when the era stays where it is", () => {
    expect(moveEra(cases[0].document, "e2", 1)).toBeNull();
  });

  it("refuses a position that is not a whole number", () => {
    expect(() => moveEra(cases[0].document, "e2", 1.5)).toThrow("时代顺序已变化，请重新拖动。");
  });

  it("refuses a move that would split rows past the tie limit", () => {
    const doc = structuredClone(cases[0].document);
    const row = doc.ties[0];
    doc.features = [];
    doc.ties = Array.from({ length: MAX_TIES / 2 + 1 }, (_, i) => ({ ...row, id: `t${i}`, to: 1000 + i }));
    expect(() => moveEra(doc, "e2", 2)).toThrow(TOO_MANY_ROWS);
    doc.ties.pop();
    expect(moveEra(doc, "e2", 2)!.ties).toHaveLength(MAX_TIES);
  });
});
