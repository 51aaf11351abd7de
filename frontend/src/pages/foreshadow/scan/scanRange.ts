// The range of a scan over the catalogue, and the labels the scan panel shows.
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { ScanPassage } from "../../../bridge/wireForeshadow";
import { formatChars } from "../../../shell/aiMoney";
import { catalogueLabel } from "../passage/passageText";

export interface ScanChapter {
  id: number;
  title: string;
}

/** A range of catalogue indexes, both ends included. */
export interface ScanRange {
  first: number;
  last: number;
}

/** The range the selected chapters give, and what the author must confirm about it. */
export interface DefaultRange {
  range: ScanRange;
  missing: boolean;
  gaps: number;
}

/** The chapters of all volumes in catalogue order. */
export function flattenCatalogue(volumes: readonly CatalogueVolume[]): ScanChapter[] {
  return volumes.flatMap((v) => v.chapters.map((c) => ({ id: c.id, title: c.title })));
}

const whole = (count: number): ScanRange => ({ first: 0, last: Math.max(0, count - 1) });

export function defaultRange(catalogue: readonly ScanChapter[], selected: readonly number[] | null): DefaultRange {
  if (!selected || selected.length === 0) return { range: whole(catalogue.length), missing: false, gaps: 0 };
  const index = new Map(catalogue.map((c, i) => [c.id, i]));
  const places = selected.map((id) => index.get(id));
  if (places.some((p) => p === undefined)) return { range: whole(catalogue.length), missing: true, gaps: 0 };
  const at = new Set(places as number[]);
  const first = Math.min(...at);
  const last = Math.max(...at);
  return { range: { first, last }, missing: false, gaps: last - first + 1 - at.size };
}

/** The range with both ends clamped into the catalogue; null for an empty one. */
export function clampRange(range: ScanRange, count: number): ScanRange | null {
  if (count === 0) return null;
  const clamp = (i: number) => Math.min(Math.max(0, Math.trunc(i)), count - 1);
  const first = clamp(range.first);
  return { first, last: Math.max(first, clamp(range.last)) };
}

export function chosenIds(catalogue: readonly ScanChapter[], range: ScanRange | null): number[] {
  const clamped = range && clampRange(range, catalogue.length);
  return clamped ? catalogue.slice(clamped.first, clamped.last + 1).map((c) => c.id) : [];
}

export const chapterLabel = (index: number, title: string): string => catalogueLabel(index + 1, title, "章");

/** "第 A 章", or "第 A–B 章（共 K 章）", with 1-based positions. */
export function rangeLabel(range: ScanRange): string {
  const a = range.first + 1;
  const b = range.last + 1;
  return a === b ? `第 ${a} 章` : `第 ${a}–${b} 章（共 ${b - a + 1} 章）`;
}

export function previewBasis(range: ScanRange, chars: number, provider: string): string {
  return [rangeLabel(range), formatChars(chars), provider].join(" · ");
}

/** The range label of the report's chapters when they are a run of the catalogue in order. */
export function reportRangeLabel(catalogue: readonly ScanChapter[], chapterIds: readonly number[]): string {
  const first = chapterIds.length > 0 ? catalogue.findIndex((c) => c.id === chapterIds[0]) : -1;
  const run = first >= 0 && first + chapterIds.length <= catalogue.length && chapterIds.every((id, i) => catalogue[first + i].id === id);
  return run ? rangeLabel({ first, last: first + chapterIds.length - 1 }) : `原扫描范围共 ${chapterIds.length} 章`;
}

/** Where the passage stands in the text: at its own place while the report is fresh, else its only occurrence. */
export function locateQuote(text: string, passage: Pick<ScanPassage, "quote" | "start" | "end">, stale: boolean): number | null {
  const { quote, start, end } = passage;
  if (quote === "") return null;
  if (!stale && text.slice(start, end) === quote) return start;
  const at = text.indexOf(quote);
  if (at < 0 || text.indexOf(quote, at + 1) >= 0) return null;
  return at;
}

export function sameIds(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}
