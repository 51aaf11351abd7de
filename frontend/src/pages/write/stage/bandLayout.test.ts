import { describe, expect, it } from "vitest";
import { layoutBand, moodColor, ratingText, textRows, type EditorRows } from "./bandLayout";
import { span, st } from "./testStages";

const T = "一一\n二二\n三三\n四四";

/** Rows of 30 px where the second paragraph wraps into two rows (at offset 4). */
function wrapped(): EditorRows {
  const starts = [0, 3, 4, 6, 9];
  const at = (o: number) => starts.filter((s) => s <= o).length - 1;
  return {
    text: T,
    rowStart: (o) => starts[at(o)],
    rowTop: (o) => at(o) * 30,
    next: (o) => starts[at(o) + 1] ?? null,
    previous: (o) => (at(o) > 0 ? starts[at(o) - 1] : null),
    last: () => 9,
    atY: (y) => starts[Math.min(starts.length - 1, Math.floor(y / 30))],
    bottom: () => 150,
  };
}

describe("band layout", () => {
  it("lays one untitled stage over a chapter without structure", () => {
    const l = layoutBand(textRows(T), []);
    expect(l.stages).toEqual([st("", 0, 11)]);
    expect(l.boxes.map((b) => [b.top, b.height])).toEqual([[0, 96]]);
    expect(l.boundaries).toEqual([]);
    expect(l.cells.map((c) => [c.top, c.height, c.block])).toEqual([[0, 96, null]]);
    expect(l.gradient).toBe("linear-gradient(to bottom, var(--mood-unmarked) 0px, var(--mood-unmarked) 100%)");
  });

  it("puts each stage at the row of its start, wrapped rows included", () => {
    const l = layoutBand(wrapped(), [st("起", 0, 4), st("承", 4, 11)]);
    expect(l.boxes.map((b) => [b.top, b.height, b.compact])).toEqual([
      [0, 60, false],
      [60, 90, false],
    ]);
    expect(l.boundaries).toEqual([{ t: 1, top: 60 }]);
  });

  it("shares a row between stages that start on it, down to the next row", () => {
    // 承 and 转 both start on the row at 30.
    const l = layoutBand(wrapped(), [st("起", 0, 3), st("承", 3, 3), st("转", 3, 4), st("合", 4, 11)]);
    expect(l.boxes.map((b) => b.top)).toEqual([0, 30, 30, 60]);
    const two = layoutBand(textRows(T), [st("起", 0, 1), st("承", 1, 2), st("合", 2, 11)]);
    expect(two.boxes.map((b) => b.top)).toEqual([0, 8, 16]);
    expect(two.boundaries.map((b) => b.t)).toEqual([1, 2]);
  });

  it("folds a titled, collapsed stage without visible text into a marker", () => {
    const text = "一一\n\n三三";
    const l = layoutBand(textRows(text), [st("起", 0, 3), st("伏", 3, 4, { collapsed: true }), st("合", 4, 6)]);
    expect(l.boxes.map((b) => [b.folded, b.markerTop])).toEqual([
      [false, null],
      [true, 27],
      [false, null],
    ]);
    expect(l.boundaries).toEqual([]);
  });

  it("paints spans and unmarked stretches as cells on one gradient", () => {
    const l = layoutBand(textRows(T), [st("起", 0, 6, { moods: [span(0, 3)] }), st("承", 6, 11, { moods: [span(6, 11, { mood: "anger", intensity: 5 })] })]);
    expect(l.cells.map((c) => [c.top, c.height, c.block?.mood ?? null, c.compact])).toEqual([
      [0, 24, "tension", true],
      [24, 24, null, true],
      [48, 48, "anger", false],
    ]);
    const tension = moodColor("tension", 3);
    expect(tension).toBe("color-mix(in srgb, light-dark(var(--mood-tension-light), var(--mood-tension-dark)) var(--mood-depth-3), var(--bg))");
    expect(l.gradient).toBe(
      `linear-gradient(to bottom, ${tension} 0px, ${tension} 16px, var(--mood-unmarked) 32px, var(--mood-unmarked) 40px, ${moodColor("anger", 5)} 56px, ${moodColor("anger", 5)} 100%)`,
    );
    expect(ratingText("anger", 5)).toBe("气愤 · 5级");
    // Each part of 起 holds one row, and 承's span follows an unmarked stretch of another stage: nothing to drag.
    expect(l.edges).toEqual([]);
    const longer = layoutBand(textRows(T), [st("起", 0, 11, { moods: [span(0, 3)] })]);
    expect(longer.edges).toEqual([{ offset: 3, top: 24, n: 1, compact: false }]);
  });

  it("joins touching parts of one block across a stage boundary into one cell", () => {
    const l = layoutBand(textRows(T), [st("起", 0, 6, { moods: [span(3, 6)] }), st("承", 6, 11, { moods: [span(6, 9)] })]);
    expect(l.cells.map((c) => [c.startOffset, c.endOffset, c.top, c.height])).toEqual([
      [0, 3, 0, 24],
      [3, 9, 24, 48],
      [9, 11, 72, 24],
    ]);
  });
});
