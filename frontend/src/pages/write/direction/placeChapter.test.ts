import { describe, expect, it } from "vitest";
import table from "./placeChapterCases.json";
import { placeChapter, type PlacementAnchor, type PlacementPart } from "./placeChapter";

// The same table runs against the back end's placement.
interface Case {
  what: string;
  parts: PlacementPart[];
  topArcs: (number | null)[];
  index: number;
  anchor: PlacementAnchor | null;
  wanted: string | null;
  expect: { status: string; here: string[]; earlier: string[]; current: string | null; next: string | null };
}

const ids = (list: { id: string }[]) => list.map((t) => t.id);

describe("placeChapter", () => {
  it.each((table.cases as Case[]).map((c) => [c.what, c] as const))("%s", (_what, c) => {
    const placed = placeChapter({ parts: c.parts, topArcs: c.topArcs, index: c.index, anchor: c.anchor, wanted: c.wanted });
    expect({
      status: placed.status,
      here: ids(placed.here),
      earlier: ids(placed.earlier),
      current: placed.current?.id ?? null,
      next: placed.next?.id ?? null,
    }).toEqual(c.expect);
  });
});
