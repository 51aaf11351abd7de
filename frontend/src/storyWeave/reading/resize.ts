// Sizing plans of the reading order: parts by their end grip, the divider
// between two parts or the chapter-count field; tellings by their edges and
// by the seam they share with the next one. Chapters inside a part count from 0.
import type { Occurrence, Part } from "../model/types";
import { chaptersAvailable, partMinimum, type EditPlan, type ReadingContext } from "./edits";
import { chapterRange, partName, partRangeText } from "./names";
import { laidOutPart, partOffsets } from "./order";

export interface Bounds {
  min: number;
  max: number;
}

const replacePart = (parts: Part[], i: number, part: Part) => parts.map((p, k) => (k === i ? part : p));
const endOf = (t: Occurrence) => t.from + t.span;
/** Whether b shares a's last chapter (or reaches further back). */
const shares = (a: Occurrence, b: Occurrence) => b.from < endOf(a);

export function partSizeBounds(parts: Part[], index: number): Bounds {
  return { min: partMinimum(parts[index]), max: chaptersAvailable(parts, index) };
}

/** The end grip is offered when the part is sized, or its laid-out size fits. */
export function partGripShown(parts: Part[], index: number): boolean {
  const part = parts[index];
  return part.chapters !== null || laidOutPart(part).chapters! <= chaptersAvailable(parts, index);
}

export function resizePart(ctx: ReadingContext, index: number, size: number): EditPlan {
  const part = ctx.parts[index];
  if (!part) return null;
  const { min, max } = partSizeBounds(ctx.parts, index);
  if (!Number.isSafeInteger(size) || size < min || size > max || size === part.chapters) return null;
  const parts = replacePart(ctx.parts, index, { ...laidOutPart(part), chapters: size });
  const offset = partOffsets(parts)[index];
  return { parts, report: `《${partName(part)}》${partRangeText(offset, size, ctx.unit)}。` };
}

/** The chapter-count field of the part inspector: a refusal or the resize. */
export function setPartCount(ctx: ReadingContext, index: number, text: string): EditPlan {
  const part = ctx.parts[index];
  if (!part) return null;
  const { min, max } = partSizeBounds(ctx.parts, index);
  const value = /^\s*\d+\s*$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(value) || value < 1) return { error: `请输入大于零的整数${ctx.unit}数。` };
  if (value < min) return { error: `当前讲述至少需要保留${min}${ctx.unit}。` };
  if (value > max) return { error: `此篇最多可设为${max}${ctx.unit}。` };
  return resizePart(ctx, index, value);
}

/** The divider between part index and the next, both sized; bounds of the left size. */
export function dividerBounds(parts: Part[], index: number): Bounds | null {
  const left = parts[index];
  const right = parts[index + 1];
  if (!left || !right || left.chapters === null || right.chapters === null) return null;
  return { min: partMinimum(left), max: left.chapters + right.chapters - partMinimum(right) };
}

export function moveDivider(ctx: ReadingContext, index: number, leftSize: number): EditPlan {
  const bounds = dividerBounds(ctx.parts, index);
  const left = ctx.parts[index];
  const right = ctx.parts[index + 1];
  if (!bounds || leftSize < bounds.min || leftSize > bounds.max || leftSize === left.chapters) return null;
  const rightSize = left.chapters! + right.chapters! - leftSize;
  const parts = ctx.parts.map((p, k) => (k === index ? { ...p, chapters: leftSize } : k === index + 1 ? { ...p, chapters: rightSize } : p));
  const u = ctx.unit;
  return { parts, report: `《${partName(left)}》${leftSize}${u}，《${partName(right)}》${rightSize}${u}。` };
}

/** Bounds of a telling's first chapter: from the previous telling's last chapter to its own last one. */
export function startBounds(part: Part, index: number): Bounds {
  const t = part.occurrences[index];
  const prev = part.occurrences[index - 1];
  return { min: prev ? endOf(prev) - 1 : 0, max: endOf(t) - 1 };
}

/** Bounds of a telling's last chapter: room is kept for the least footprint of the tellings after it. */
export function endBounds(part: Part, index: number): Bounds {
  const list = part.occurrences;
  const after = list.slice(index + 1).reduce((sum, t) => sum + t.span - 1, 0);
  return { min: list[index].from, max: (part.chapters ?? laidOutPart(part).chapters!) - 1 - after };
}

function tellingReport(ctx: ReadingContext, parts: Part[], partIndex: number, t: Occurrence): string {
  const offset = partOffsets(parts)[partIndex];
  return `这次讲述占${t.span}${ctx.unit} · ${chapterRange(offset + t.from + 1, offset + endOf(t), ctx.unit)}。`;
}

export function setTellingStart(ctx: ReadingContext, partIndex: number, index: number, first: number): EditPlan {
  const part = ctx.parts[partIndex];
  const t = part?.occurrences[index];
  if (!t || part.chapters === null) return null;
  const { min, max } = startBounds(part, index);
  if (first < min || first > max || first === t.from) return null;
  const placed = { ...t, from: first, span: endOf(t) - first };
  const parts = replacePart(ctx.parts, partIndex, { ...part, occurrences: part.occurrences.map((o, k) => (k === index ? placed : o)) });
  return { parts, report: tellingReport(ctx, parts, partIndex, placed) };
}

/** Moves a telling's last chapter; later tellings are pushed to start no earlier than the one before ends. */
export function setTellingEnd(ctx: ReadingContext, partIndex: number, index: number, last: number): EditPlan {
  const part = ctx.parts[partIndex];
  const t = part?.occurrences[index];
  if (!t || part.chapters === null) return null;
  const { min, max } = endBounds(part, index);
  if (last < min || last > max || last === endOf(t) - 1) return null;
  const occurrences = part.occurrences.slice();
  occurrences[index] = { ...t, span: last - t.from + 1 };
  for (let k = index + 1; k < occurrences.length; k++) {
    const floor = endOf(occurrences[k - 1]) - 1;
    if (occurrences[k].from < floor) occurrences[k] = { ...occurrences[k], from: floor };
  }
  const parts = replacePart(ctx.parts, partIndex, { ...part, occurrences });
  return { parts, report: tellingReport(ctx, parts, partIndex, occurrences[index]) };
}

/** Whether the telling and the next meet, so a seam grip sits between them. */
export function seamMeets(part: Part, index: number): boolean {
  const a = part.occurrences[index];
  const b = part.occurrences[index + 1];
  return !!a && !!b && (b.from === endOf(a) || b.from === endOf(a) - 1);
}

/** Chapters the tellings from index on take when laid back to back, keeping their shared seams. */
function packedSize(list: Occurrence[], index: number): number {
  let size = 0;
  for (let k = index; k < list.length; k++) size += list[k].span - (k > index && shares(list[k - 1], list[k]) ? 1 : 0);
  return size;
}

/** Bounds of the seam after telling index, as the left telling's end (exclusive). */
export function seamBounds(part: Part, index: number): Bounds {
  const list = part.occurrences;
  const shared = shares(list[index], list[index + 1]) ? 1 : 0;
  return { min: list[index].from + 1, max: part.chapters! - packedSize(list, index + 1) + shared };
}

export function moveSeam(ctx: ReadingContext, partIndex: number, index: number, end: number): EditPlan {
  const part = ctx.parts[partIndex];
  if (!part || part.chapters === null || !seamMeets(part, index)) return null;
  const old = part.occurrences;
  const { min, max } = seamBounds(part, index);
  if (end < min || end > max || end === endOf(old[index])) return null;
  const occurrences = old.slice();
  occurrences[index] = { ...old[index], span: end - old[index].from };
  for (let k = index + 1; k < old.length; k++) {
    const from = endOf(occurrences[k - 1]) - (shares(old[k - 1], old[k]) ? 1 : 0);
    if (from !== old[k].from) occurrences[k] = { ...old[k], from };
  }
  const parts = replacePart(ctx.parts, partIndex, { ...part, occurrences });
  return { parts, report: `这次讲述占${occurrences[index].span}${ctx.unit}，后续讲述已依次贴齐。` };
}
