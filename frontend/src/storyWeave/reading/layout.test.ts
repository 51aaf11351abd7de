import { describe, expect, it } from "vitest";
import { LARGEST_READING_WIDTH, type Occurrence, type Part } from "../model/types";
import { cutIntoRows, layoutRows, rulerLabels, stackLevels, tellingStretches, unitRuns, zoomRows, type RowPreference } from "./rows";
import { layoutUnits, rememberWidths, unitColumns, unitsMinimum, unitsRuler } from "./units";
import { drawChapters, rowsIn } from "./chapters";
import { drawUnits, unitCardBox, unitsTarget } from "./unitsView";
import { minimapMarks, minimapWindow } from "./minimap";

const tell = (from: number, span: number, unitId: string | null = null): Occurrence => ({
  id: `t${from}-${span}`,
  factId: "e",
  unitId,
  from,
  span,
  note: "",
  beats: [],
});
const part = (id: string, occurrences: Occurrence[], units: Part["units"] = []): Part => ({ id, title: "", chapters: 50, units, occurrences });
// The zone is the rail plus padding and tail plus room for `cells` cells of the smallest width.
const zoneFor = (cells: number) => 100 + 16 + 40 + cells * 8;

describe("chapter rows", () => {
  it.each([
    { total: 450, pref: "auto" as RowPreference, cells: 300, rows: [150, 150, 150], clipped: false },
    { total: 450, pref: 200, cells: 300, rows: [200, 200, 50], clipped: false },
    { total: 450, pref: 500, cells: 175, rows: [175, 175, 100], clipped: true },
    { total: 450, pref: 500, cells: 600, rows: [450], clipped: false },
    { total: 150, pref: "auto" as RowPreference, cells: 50, rows: [150], clipped: false },
    { total: 401, pref: "auto" as RowPreference, cells: 50, rows: [134, 134, 133], clipped: false },
    { total: 0, pref: "auto" as RowPreference, cells: 50, rows: [], clipped: false },
  ])("$total chapters with $pref in room for $cells cells", ({ total, pref, cells, rows, clipped }) => {
    const layout = layoutRows({ zoneWidth: zoneFor(cells), railWidth: 100, total, preference: pref, zoom: null });
    expect(layout.rows.map((r) => r.count)).toEqual(rows);
    expect(layout.clipped).toBe(clipped);
    expect(layout.rows.at(-1)?.end ?? 0).toBe(total);
  });

  it("widens cells to fill the row and never goes below the smallest", () => {
    expect(layoutRows({ zoneWidth: zoneFor(100), railWidth: 100, total: 20, preference: "auto", zoom: null }).cell).toBe(40);
    expect(layoutRows({ zoneWidth: zoneFor(100), railWidth: 100, total: 450, preference: "auto", zoom: null }).cell).toBe(8);
  });

  it("zooms in from 4 to 3, 2, 1 and back out to the base", () => {
    const seen: (number | null)[] = [];
    let limit = 4;
    for (let i = 0; i < 3; i++) {
      limit = zoomRows(limit, 10, "in")!;
      seen.push(limit);
    }
    expect(seen).toEqual([3, 2, 1]);
    expect(zoomRows(1, 10, "out")).toBe(2);
    expect(zoomRows(9, 10, "out")).toBeNull();
    const zoomed = layoutRows({ zoneWidth: zoneFor(300), railWidth: 100, total: 10, preference: "auto", zoom: 4 });
    expect([zoomed.zoomed, zoomed.rows.map((r) => r.count)]).toEqual([true, [4, 3, 3]]);
  });

  it("keeps the row breaks of a drag's start while the book grows", () => {
    const start = layoutRows({ zoneWidth: zoneFor(100), railWidth: 100, total: 250, preference: 100, zoom: null });
    const grown = layoutRows({ zoneWidth: zoneFor(100), railWidth: 100, total: 390, preference: 100, zoom: null, keep: start });
    expect(grown.rows.map((r) => r.count)).toEqual([100, 100, 100, 90]);
    expect(grown.cell).toBe(start.cell);
  });

  it("cuts a stretch at row ends", () => {
    const layout = layoutRows({ zoneWidth: zoneFor(300), railWidth: 100, total: 450, preference: "auto", zoom: null });
    expect(cutIntoRows(layout, 140, 310.5)).toEqual([
      { row: 0, left: 140, right: 150, continued: false, cut: true },
      { row: 1, left: 0, right: 150, continued: true, cut: true },
      { row: 2, left: 0, right: 10.5, continued: true, cut: false },
    ]);
  });

  it("labels every chapter of wide cells, else steps at least 30 px apart", () => {
    expect(rulerLabels({ start: 0, end: 4, count: 4 }, 60)).toEqual([0, 1, 2, 3]);
    expect(rulerLabels({ start: 0, end: 30, count: 30 }, 8)).toEqual([0, 4, 9, 14, 19, 24, 29]);
    expect(rulerLabels({ start: 0, end: 25, count: 25 }, 16)).toEqual([0, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23]);
  });

  it.each([
    [14_200, 14_400, 8],
    [14_200, 14_400, 16],
    [9_800, 10_000, 8],
  ])("keeps the marks of a long book's row %i–%i (cells of %i px) apart by their width", (start, end, cell) => {
    const marks = rulerLabels({ start, end, count: end - start }, cell);
    const widest = String(end).length * 7;
    expect(marks[0]).toBe(start);
    expect(marks.length).toBeGreaterThan(3);
    for (let i = 1; i < marks.length; i++) expect((marks[i] - marks[i - 1]) * cell).toBeGreaterThan(widest);
  });
});

describe("tellings on the grid", () => {
  it("halves a chapter two tellings share, in list order", () => {
    expect(tellingStretches([tell(0, 10), tell(9, 5)], false)).toEqual([
      { left: 0, right: 9.5 },
      { left: 9.5, right: 14 },
    ]);
  });

  it("stacks overlapping episode tellings in levels", () => {
    const list = [tell(0, 2), tell(0, 1), tell(1, 3), tell(2, 2)];
    expect(stackLevels(list)).toEqual({ levels: [0, 1, 1, 0], count: 2 });
    expect(tellingStretches(list, true)[1]).toEqual({ left: 0, right: 1 });
  });

  it("bands runs of one unit", () => {
    const p = part("p", [tell(0, 1, "u"), tell(1, 1, "u"), tell(2, 1, null), tell(3, 1, "v")]);
    expect(unitRuns(p)).toEqual([
      { unitId: "u", first: 0, last: 1 },
      { unitId: "v", first: 3, last: 3 },
    ]);
  });
});

describe("units view", () => {
  const units = [{ id: "u", title: "" }];
  it("gives columns for units and the tellings without one", () => {
    expect(unitColumns(part("p", [tell(0, 1, "u"), tell(1, 1)], units))).toEqual([
      { unitId: "u", tellings: 1 },
      { unitId: null, tellings: 1 },
    ]);
    expect(unitColumns(part("p", []))).toEqual([{ unitId: null, tellings: 0 }]);
    expect(unitsMinimum(part("p", [tell(0, 1, "u"), tell(1, 1, "u")], units))).toBe(136 * 2 + 8 + 8);
  });

  it("weighs parts by tellings and units and grows with the scale", () => {
    const parts = [part("a", [tell(0, 1), tell(1, 1), tell(2, 1), tell(3, 1)]), part("b", [])];
    const one = layoutUnits(parts, [50, 50], 1600, 1, null);
    const two = layoutUnits(parts, [50, 50], 1600, 2, null);
    expect(one.widths[0]).toBeGreaterThan(one.widths[1]);
    expect(two.total).toBeGreaterThan(one.total * 1.5);
    expect(one.capped).toBe(false);
  });

  it("never passes the largest scrollable width", () => {
    const many = Array.from({ length: 80 }, (_, i) =>
      part(
        `p${i}`,
        Array.from({ length: 400 }, (_, k) => tell(k, 1)),
      ),
    );
    const layout = layoutUnits(many, new Array(80).fill(400), 1600, 5, null);
    expect(layout.capped).toBe(true);
    expect(layout.total).toBe(LARGEST_READING_WIDTH);
    expect(layout.widths.reduce((a, b) => a + b, 0)).toBeCloseTo(LARGEST_READING_WIDTH, 0);
  });

  it("keeps remembered pixels per chapter after a resize", () => {
    const parts = [part("a", [tell(0, 1)]), part("b", [])];
    const before = layoutUnits(parts, [50, 50], 1600, 1, null);
    const kept = rememberWidths(parts, before, 1);
    const after = layoutUnits(parts, [80, 50], 1600, 1, kept);
    expect(after.widths[1]).toBeCloseTo(before.widths[1]);
    expect(after.widths[0]).toBeCloseTo((before.widths[0] / 50) * 80);
  });

  it("marks every k-th chapter and always the last", () => {
    const { marks, labels } = unitsRuler(0, 250, 5000);
    expect(marks.slice(0, 3)).toEqual([0, 3, 6]);
    expect(marks.at(-1)).toBe(249);
    expect(labels.at(-1)).toBe(249);
    const xs = labels.map((c) => c * 20);
    xs.slice(1).forEach((x, i) => expect(x - xs[i]).toBeGreaterThanOrEqual(54));
  });
});

describe("minimap", () => {
  // 450 chapters in three automatic rows of 150: a telling across a row end is two pieces.
  const layout = layoutRows({ zoneWidth: zoneFor(300), railWidth: 100, total: 450, preference: "auto", zoom: null });
  const parts = [part("a", [tell(0, 30), tell(140, 20)]), { ...part("b", [tell(0, 15)]), chapters: 400 }];

  it("cuts each telling at the row ends and marks part starts inside a row", () => {
    const { tellings, starts } = minimapMarks(layout, parts, [0, 50]);
    expect(tellings.map((t) => [t.row, Math.round(t.left * 1.5), Math.round(t.width * 1.5)])).toEqual([
      [0, 0, 30],
      [0, 140, 10],
      [1, 0, 10],
      [0, 50, 15],
    ]);
    expect(starts.map((s) => [s.row, Math.round(s.left * 1.5)])).toEqual([[0, 50]]);
  });

  it.each([
    { name: "scrolled to the start", columns: 0, label: "每行第1–25列" },
    { name: "scrolled 40 columns past the rail", columns: 40, label: "每行第41–65列" },
  ])("places the window $name", ({ columns, label }) => {
    const w = minimapWindow(layout, 100 + columns * layout.cell, 25 * layout.cell, 100, "章");
    expect(w.label).toBe(label);
    expect(w.width).toBeCloseTo((25 / 150) * 100);
  });

  it("labels a single row with the book's total", () => {
    const one = layoutRows({ zoneWidth: zoneFor(300), railWidth: 100, total: 120, preference: "auto", zoom: null });
    expect(minimapWindow(one, 0, 30 * one.cell, 100, "集").label).toBe("第1–30集 / 120");
  });
});

describe("chapter rows written near the visible ones", () => {
  const layout = layoutRows({ zoneWidth: zoneFor(300), railWidth: 100, total: 450, preference: "auto", zoom: null });
  const parts = [{ ...part("a", [tell(0, 10), tell(160, 10), tell(310, 10)]), chapters: 450 }];
  const view = drawChapters({
    parts,
    sizes: [450],
    offsets: [0],
    layout,
    unit: "章",
    episodes: false,
    nameOf: () => "夜行",
    toneOf: () => "#397D65",
    selected: new Set(),
    primary: null,
    selectedPart: null,
  });
  const written = (html: string) => [...html.matchAll(/data-occ="([^"]+)"/g)].map((m) => m[1]);

  it("writes each row on its own, in a container of its own, and keeps every telling's geometry", () => {
    expect(view.rows.map((_, r) => written(view.rowHtml(r)))).toEqual([["t0-10"], ["t160-10"], ["t310-10"]]);
    expect(view.rowHtml(1)).toMatch(/^<div class="rd-row" data-rd-row="1"><div class="rd-rail"[^]*<\/div>$/);
    expect([...view.pieces.keys()]).toEqual(["t0-10", "t160-10", "t310-10"]);
  });

  it.each([
    { name: "every row without a stretch", stretch: null, want: { from: 0, to: 3 } },
    { name: "the first row", stretch: { from: 0, to: 10 }, want: { from: 0, to: 1 } },
    { name: "the second and third rows", stretch: { from: 80, to: 1000 }, want: { from: 1, to: 3 } },
    { name: "a row whose bottom the stretch starts at", stretch: { from: 78, to: 79 }, want: { from: 1, to: 2 } },
    { name: "no row above the content", stretch: { from: -500, to: -1 }, want: { from: 0, to: 0 } },
    { name: "no row below it", stretch: { from: 5000, to: 6000 }, want: { from: 3, to: 3 } },
  ])("finds $name", ({ stretch, want }) => {
    expect(rowsIn(view.rows, stretch)).toEqual(want);
  });
});

describe("units view cards written near the visible ones", () => {
  // Two parts of 40 tellings each, one unit holding the first half of each part.
  const units = (p: string) => [{ id: `${p}-u`, title: "开端" }];
  const tellings = (p: string) =>
    Array.from({ length: 40 }, (_, k): Occurrence => ({ ...tell(k, 1, k < 20 ? `${p}-u` : null), id: `${p}-${k}`, factId: `e${k}` }));
  const parts = ["a", "b"].map((p) => ({ ...part(p, tellings(p), units(p)), chapters: 40 }));
  const sizes = [40, 40];
  const layout = layoutUnits(parts, sizes, 1200, 1, null);
  const draw = (visible: { from: number; to: number } | null) =>
    drawUnits({
      parts,
      sizes,
      offsets: [0, 40],
      layout,
      unit: "章",
      nameOf: (id) => `事件${id}`,
      toneOf: () => "#397D65",
      selected: new Set(),
      primary: null,
      selectedPart: null,
      selectedUnit: null,
      visible,
    });
  const written = (html: string) => [...html.matchAll(/data-occ="([^"]+)"/g)].map((m) => m[1]);
  const all = draw(null);
  const box = (id: string) => unitCardBox(all.geometry, id)!;

  it("writes every card without a visible stretch, and only those overlapping it with one", () => {
    expect(written(all.html)).toHaveLength(80);
    const from = box("a-5").left + 1;
    const to = box("a-8").left + 1;
    expect(written(draw({ from, to }).html)).toEqual(["a-5", "a-6", "a-7", "a-8"]);
    // A stretch across the parts' boundary takes the end of one and the start of the next.
    const across = draw({ from: box("a-39").left + 1, to: box("b-0").left + 1 });
    expect(written(across.html)).toEqual(["a-39", "b-0"]);
    expect(written(draw({ from: -5000, to: -4000 }).html)).toEqual([]);
  });

  it("keeps the heads, the unit titles and the whole geometry outside the stretch", () => {
    const far = draw({ from: box("b-30").left, to: box("b-32").left });
    expect(far.geometry).toEqual(all.geometry);
    expect([...far.html.matchAll(/data-part="([^"]+)"/g)].map((m) => m[1])).toEqual(["a", "b"]);
    expect([...far.html.matchAll(/data-unit="([^"]+)"/g)].map((m) => m[1])).toEqual(["a-u", "b-u"]);
    expect(written(far.html)).not.toContain("a-3");
  });

  it("finds a card's box and a drop target among cards that were not written", () => {
    const { geometry } = draw({ from: 0, to: 400 });
    const second = box("b-26");
    expect(second.left).toBeGreaterThan(400);
    expect(second.width).toBeGreaterThan(0);
    expect(unitCardBox(geometry, "missing")).toBeNull();
    const found = unitsTarget("tellings", parts, geometry, second.left + second.width * 0.75, second.top + 10, new Set(["a-0"]), (id) => `事件${id}`);
    expect(found?.target).toMatchObject({ partIndex: 1, index: 27, unitId: null });
    expect(found?.label).toBe("放到「事件e27」之前");
  });
});
