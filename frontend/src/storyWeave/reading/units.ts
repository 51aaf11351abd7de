// The units view: parts side by side, each as wide as its weight and its
// chapters ask, with one column per unit; the whole never wider than the
// browser can scroll.
import { LARGEST_READING_SCALE, LARGEST_READING_WIDTH, type Part } from "../model/types";

export const PART_GAP = 6;
export const UNITS_TAIL = 54;
export const ZOOM_STEP = 1.24;

export interface RememberedWidths {
  tier: 1;
  /** Part id → pixels per chapter at scale 1. */
  pitches: Record<string, number>;
}

/** The columns a part shows: its units, and "未分段" when some tellings have none (or there are no units). */
export function unitColumns(part: Part): { unitId: string | null; tellings: number }[] {
  const columns: { unitId: string | null; tellings: number }[] = part.units.map((u) => ({
    unitId: u.id,
    tellings: part.occurrences.filter((t) => t.unitId === u.id).length,
  }));
  const loose = part.occurrences.filter((t) => t.unitId === null || !part.units.some((u) => u.id === t.unitId)).length;
  if (loose > 0 || part.units.length === 0) columns.push({ unitId: null, tellings: loose });
  return columns;
}

const columnMinimum = (tellings: number) => Math.max(170, 136 * tellings + 8);

/** The width a part's unit columns need. */
export function unitsMinimum(part: Part): number {
  const columns = unitColumns(part);
  return columns.reduce((sum, c) => sum + columnMinimum(c.tellings), 0) + 8 + 3 * Math.max(0, columns.length - 1);
}

export interface UnitsLayout {
  widths: number[];
  /** Pixels per chapter of each part at this scale. */
  pitches: number[];
  total: number;
  /** Whether the widths were scaled down to the largest scrollable width. */
  capped: boolean;
}

/** Part widths of the units view; `sizes` are the parts' (laid-out) chapter counts. */
export function layoutUnits(parts: Part[], sizes: number[], available: number, scale: number, remembered: RememberedWidths | null): UnitsLayout {
  const n = parts.length;
  if (n === 0) return { widths: [], pitches: [], total: 0, capped: false };
  const spacing = 20 + PART_GAP * n + UNITS_TAIL;
  const budget = Math.max(0, available - spacing);
  const minimum = Math.min(160, (0.72 * budget) / n);
  const weights = parts.map((p) => 2 + Math.sqrt(p.occurrences.length) + 0.45 * p.units.length);
  const weightSum = weights.reduce((a, b) => a + b, 0);
  const bases = weights.map((w) => (minimum + ((budget - n * minimum) * w) / weightSum) * scale);
  const chapterSum = sizes.reduce((a, b) => a + b, 0);
  const step = Math.max(0.01, (0.55 * bases.reduce((a, b) => a + b, 0)) / Math.max(1, chapterSum));
  let widths = parts.map((p, i) => {
    const pitch = remembered?.pitches[p.id];
    if (pitch !== undefined) return pitch * scale * sizes[i];
    return Math.max(0.45 * bases[i], unitsMinimum(p) * scale) + sizes[i] * step;
  });
  let total = widths.reduce((a, b) => a + b, 0);
  const capped = total > LARGEST_READING_WIDTH;
  if (capped) {
    const factor = LARGEST_READING_WIDTH / total;
    widths = widths.map((w) => w * factor);
    total = LARGEST_READING_WIDTH;
  }
  return { widths, pitches: widths.map((w, i) => w / Math.max(1, sizes[i])), total, capped };
}

/** What a part resize in this view remembers: every part's pixels per chapter at scale 1. */
export function rememberWidths(parts: Part[], layout: UnitsLayout, scale: number): RememberedWidths {
  const pitches: Record<string, number> = {};
  parts.forEach((p, i) => (pitches[p.id] = layout.pitches[i] / scale));
  return { tier: 1, pitches };
}

/** The next scale of a zoom step, kept from 1 to the largest. */
export function zoomScale(scale: number, factor: number): number {
  return Math.max(1, Math.min(LARGEST_READING_SCALE, scale * factor));
}

/** The ruler's marks of a part (chapters inside it from 0) and which of them carry labels. */
export function unitsRuler(offset: number, size: number, width: number): { marks: number[]; labels: number[] } {
  const k = Math.max(1, Math.ceil(size / 120));
  const marks: number[] = [];
  for (let c = 0; c < size; c += k) marks.push(c);
  if (marks.at(-1) !== size - 1 && size > 0) marks.push(size - 1);
  const pitch = width / Math.max(1, size);
  const labels: number[] = [];
  let lastX = -Infinity;
  // The last label is placed first so the part keeps room for it.
  const finalX = (size - 1) * pitch;
  for (const c of marks) {
    const x = c * pitch;
    const gap = Math.max(54, 29 + 7 * String(offset + c + 1).length);
    if (x - lastX < gap) continue;
    if (c !== size - 1 && finalX - x < gap) continue;
    labels.push(c);
    lastX = x;
  }
  return { marks, labels };
}
