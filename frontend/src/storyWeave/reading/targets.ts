// Drop targets of the chapter view: which part, index, chapter and label a
// pointer position means for a dragged event, telling or part head.
import type { Part } from "../model/types";
import type { DropTarget } from "./edits";
import { partName } from "./names";
import { ROW_PADDING, type RowLayout } from "./rows";

export type DragKind = "fact" | "tellings" | "part";

export interface TargetInput {
  kind: DragKind;
  parts: Part[];
  sizes: number[];
  offsets: number[];
  layout: RowLayout;
  /** Row tops and heights in content pixels. */
  rows: { top: number; height: number }[];
  railWidth: number;
  rulerHeight: number;
  /** Pointer in content pixels. */
  x: number;
  y: number;
  /** Tellings being moved: left out of the index search. */
  moving: ReadonlySet<string>;
  nameOf(factId: string): string;
}

export interface ReadingTarget {
  target: DropTarget;
  /** The indicator's x in content pixels, and the row it stands on. */
  x: number;
  row: number;
  label: string;
}

const middleOf = (offset: number, t: { from: number; span: number }) => offset + t.from + t.span / 2;

/** Where a new part goes: before the first part whose middle chapter lies after the pointer. */
function newPartIndex(input: TargetInput, chapter: number): number {
  const at = input.parts.findIndex((_, i) => input.offsets[i] + input.sizes[i] / 2 > chapter);
  return at < 0 ? input.parts.length : at;
}

export function chapterTarget(input: TargetInput): ReadingTarget | null {
  const { layout, rows, x, y } = input;
  const x0 = input.railWidth + ROW_PADDING;
  if (x < input.railWidth || layout.cell <= 0) return null;
  const r = rows.findIndex((g) => y >= g.top && y < g.top + g.height);
  if (r < 0 && layout.rows.length > 0) return null;
  if (layout.rows.length === 0) {
    if (input.kind !== "fact") return null;
    return { target: { partIndex: 0, newPart: true, index: 0, hint: null }, x: x0, row: 0, label: "新建篇章并加入事件" };
  }
  if (y < rows[r].top + input.rulerHeight) return null;
  const row = layout.rows[r];
  const col = (x - x0) / layout.cell;
  if (col < 0) return null;
  const last = r === layout.rows.length - 1;
  if (col >= row.count) {
    if (!last || input.kind !== "fact") return null;
    return {
      target: { partIndex: input.parts.length, newPart: true, index: 0, hint: null },
      x: x0 + row.count * layout.cell,
      row: r,
      label: "新建篇章并加入事件",
    };
  }
  const chapter = row.start + Math.floor(col);
  const exact = row.start + col;
  const pi = input.parts.findIndex((_, i) => input.offsets[i] <= chapter && chapter < input.offsets[i] + input.sizes[i]);
  const xOf = (global: number) => x0 + (global - row.start) * layout.cell;
  if (input.kind === "part") {
    if (pi < 0) return null;
    const after = exact >= input.offsets[pi] + input.sizes[pi] / 2;
    const index = after ? pi + 1 : pi;
    return {
      target: { partIndex: index, index: 0, hint: null },
      x: xOf(after ? input.offsets[pi] + input.sizes[pi] : input.offsets[pi]),
      row: r,
      label: `放到第${index + 1}篇`,
    };
  }
  if (pi < 0) {
    if (input.kind !== "fact") return null;
    return { target: { partIndex: newPartIndex(input, chapter), newPart: true, index: 0, hint: null }, x: xOf(exact), row: r, label: "新建篇章并加入事件" };
  }
  const part = input.parts[pi];
  const offset = input.offsets[pi];
  const shown = part.occurrences.filter((t) => !input.moving.has(t.id));
  let index = shown.findIndex((t) => middleOf(offset, t) > exact);
  if (index < 0) index = shown.length;
  const hint = part.chapters === null ? null : chapter - offset;
  const movingRows = input.parts.flatMap((p, i) =>
    p.occurrences.filter((t) => input.moving.has(t.id)).map((t) => rowOfChapter(layout, input.offsets[i] + t.from)),
  );
  const otherRow = movingRows.length > 0 && movingRows.some((mr) => mr !== r);
  let label: string;
  let at: number;
  if (shown.length === 0) {
    label = `放进「${partName(part)}」`;
    at = xOf(offset);
  } else if (index < shown.length) {
    label = `放到「${input.nameOf(shown[index].factId)}」之前`;
    at = xOf(offset + shown[index].from);
  } else {
    const prev = shown[index - 1];
    label = `放到「${input.nameOf(prev.factId)}」之后`;
    at = xOf(offset + prev.from + prev.span);
  }
  return { target: { partIndex: pi, index, hint, otherRow }, x: at, row: r, label };
}

function rowOfChapter(layout: RowLayout, chapter: number): number {
  const i = layout.rows.findIndex((row) => chapter >= row.start && chapter < row.end);
  return i < 0 ? layout.rows.length - 1 : i;
}
