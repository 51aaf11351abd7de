import { describe, expect, it } from "vitest";
import { LARGEST_READING_WIDTH, type Occurrence, type Part } from "../model/types";
import { cutIntoRows, layoutRows, rulerLabels, stackLevels, tellingStretches, unitRuns, zoomRows, type RowPreference } from "./rows";
import { layoutUnits, rememberWidths, unitColumns, unitsMinimum, unitsRuler } from "./units";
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
