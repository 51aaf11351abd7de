// How the reading zone names its records and chapter ranges.
import type { Part, Unit } from "../model/types";

export interface NamedFact {
  title: string;
  parentId?: string | null;
}

export const partName = (part: Part) => part.title.trim() || "未命名篇章";
export const unitName = (unit: Unit | undefined) => unit?.title.trim() || "未分段";

export function factName(events: Map<string, NamedFact>, id: string): string {
  const fact = events.get(id);
  if (!fact) return "未命名事件";
  const own = fact.title.trim() || "未命名事件";
  if (!fact.parentId) return own;
  const parent = events.get(fact.parentId);
  return `${parent?.title.trim() || "未命名事件"}：${own}`;
}

/** "第n章" or "第n–m章", chapters counted from 1. */
export function chapterRange(first: number, last: number, unit: string): string {
  return first === last ? `第${first}${unit}` : `第${first}–${last}${unit}`;
}

/** A part's range: its count, the unit, " · " and its chapters. */
export function partRangeText(offset: number, size: number, unit: string): string {
  return `${size}${unit} · ${chapterRange(offset + 1, offset + size, unit)}`;
}

/** A text made safe inside a double-quoted attribute selector. */
export const quoted = (s: string) => s.replace(/["\\]/g, "\\$&");
