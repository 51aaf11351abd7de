import { describe, expect, it } from "vitest";
import type { Occurrence, Part } from "../model/types";
import { laidOutPart, partOffsets } from "./order";
import { layoutRows } from "./rows";
import { chapterTarget, type DragKind } from "./targets";
import { unitsTarget, type UnitsGeometry } from "./unitsView";

const tell = (id: string, from: number, span: number): Occurrence => ({ id, factId: id, unitId: null, from, span, note: "", beats: [] });
const part = (id: string, chapters: number, occurrences: Occurrence[]): Part => ({ id, title: id, chapters, units: [], occurrences });

// Two parts of 10 and 20 chapters in rows of 15 chapters, 20 px cells, rows 100 px high.
const parts = [part("甲", 10, [tell("a", 0, 4), tell("b", 4, 4)]), part("乙", 20, [])];
const sizes = parts.map((p) => laidOutPart(p).chapters!);
const layout = layoutRows({ zoneWidth: 100 + 16 + 40 + 15 * 20, railWidth: 100, total: 30, preference: 15, zoom: null });
const rows = layout.rows.map((_, i) => ({ top: i * 100, height: 100 }));
const at = (kind: DragKind, chapter: number, row: number, moving: string[] = []) =>
  chapterTarget({
    kind,
    parts,
    sizes,
    offsets: partOffsets(parts),
    layout,
    rows,
    railWidth: 100,
    rulerHeight: 18,
    x: 108 + (chapter - row * 15) * 20 + 1,
    y: row * 100 + 50,
    moving: new Set(moving),
    nameOf: (id) => id,
  });

describe("chapter view drop targets", () => {
  it("rows are of 15 chapters with 20 px cells", () => {
    expect([layout.rows.map((r) => r.count), layout.cell]).toEqual([[15, 15], 20]);
  });

  it.each([
    { name: "before the first telling", chapter: 0, want: { partIndex: 0, index: 0, hint: 0 }, label: "放到「a」之前" },
    { name: "between by the middles", chapter: 3, want: { partIndex: 0, index: 1, hint: 3 }, label: "放到「b」之前" },
    { name: "after the last", chapter: 7, want: { partIndex: 0, index: 2, hint: 7 }, label: "放到「b」之后" },
    { name: "into an empty part on the next row", chapter: 16, row: 1, want: { partIndex: 1, index: 0, hint: 6 }, label: "放进「乙」" },
  ])("an event $name", ({ chapter, row = 0, want, label }) => {
    const found = at("fact", chapter, row)!;
    expect(found.target).toMatchObject(want);
    expect(found.label).toBe(label);
  });

  it("leaves moving tellings out of the index and sees another row", () => {
    const found = at("tellings", 16, 1, ["a"])!;
    expect(found.target).toMatchObject({ partIndex: 1, index: 0, otherRow: true });
    expect(at("tellings", 7, 0, ["a"])!.target).toMatchObject({ index: 1, otherRow: false });
  });

  it("offers a new part only at the last row's tail, and none over the rail or ruler", () => {
    expect(at("fact", 30, 1)).toMatchObject({ target: { partIndex: 2, newPart: true }, label: "新建篇章并加入事件" });
    expect(at("fact", 15, 0)).toBeNull();
    expect(at("tellings", 30, 1)).toBeNull();
    const overRail = chapterTarget({ ...baseInput(), x: 50, y: 50 });
    const overRuler = chapterTarget({ ...baseInput(), x: 200, y: 5 });
    expect([overRail, overRuler]).toEqual([null, null]);
  });

  it("places a dragged part head before or after the part by its middle chapter", () => {
    expect(at("part", 2, 0)).toMatchObject({ target: { partIndex: 0 }, label: "放到第1篇" });
    expect(at("part", 7, 0)).toMatchObject({ target: { partIndex: 1 }, label: "放到第2篇" });
    expect(at("part", 25, 1)).toMatchObject({ target: { partIndex: 2 }, label: "放到第3篇" });
  });
});

function baseInput() {
  return {
    kind: "fact" as DragKind,
    parts,
    sizes,
    offsets: partOffsets(parts),
    layout,
    rows,
    railWidth: 100,
    rulerHeight: 18,
    moving: new Set<string>(),
    nameOf: (id: string) => id,
  };
}

describe("units view drop targets", () => {
  const withUnit = (id: string, unitId: string | null): Occurrence => ({ ...tell(id, 0, 1), unitId });
  const unitParts: Part[] = [
    { id: "甲", title: "甲", chapters: 50, units: [{ id: "u1", title: "起" }], occurrences: [withUnit("a", "u1"), withUnit("b", "u1"), withUnit("c", null)] },
  ];
  const geometry: UnitsGeometry = {
    parts: [
      {
        left: 200,
        width: 600,
        columns: [
          { unitId: "u1", left: 204, width: 300, ids: ["a", "b"] },
          { unitId: null, left: 507, width: 290, ids: ["c"] },
        ],
      },
    ],
    height: 200,
    width: 900,
  };
  const over = (kind: DragKind, x: number, y = 120, moving: string[] = []) =>
    unitsTarget(kind as "fact", unitParts, geometry, x, y, new Set(moving), (id) => id);

  it.each([
    { name: "before the first card of a unit", x: 230, want: { partIndex: 0, index: 0, unitId: "u1" }, label: "放到「a」之前" },
    { name: "between cards by their middles", x: 360, want: { partIndex: 0, index: 1, unitId: "u1" }, label: "放到「b」之前" },
    { name: "after the unit's last card", x: 500, want: { partIndex: 0, index: 2, unitId: "u1" }, label: "放到「b」之后" },
    { name: "into the group without unit", x: 790, want: { partIndex: 0, index: 3, unitId: null }, label: "放到「c」之后" },
  ])("an event $name", ({ x, want, label }) => {
    const found = over("fact", x)!;
    expect(found.target).toMatchObject(want);
    expect(found.label).toBe(label);
  });

  it("leaves the part's lane to the planner, skips moving cards and offers new parts outside", () => {
    expect(over("fact", 300, 30)!.target).toEqual({ partIndex: 0, index: 3, hint: null });
    expect(over("tellings", 360, 120, ["a"])!.target).toMatchObject({ index: 0, unitId: "u1" });
    expect(over("fact", 850)).toMatchObject({ target: { partIndex: 1, newPart: true }, label: "新建篇章并加入事件" });
    expect(over("tellings", 850)).toBeNull();
    expect(over("part", 600)).toMatchObject({ target: { partIndex: 1 }, label: "放到第2篇" });
  });
});
