// Offsets between a chapter's stored text and the text the author sees, where
// line endings are normalised to "\n", and the words a draft's unit brings.
import type { SourceInput } from "../../../bridge/wireForeshadow";
import { norm, rawOffset, splitsPair } from "../../write/foreshadow/tracking";

export type Unit = "章" | "集";

/** The word for a set of the unit's entries. */
export const entriesWord = (unit: Unit): "章节" | "剧集" => (unit === "集" ? "剧集" : "章节");

const NUMBERING: Record<Unit, RegExp> = {
  章: /^第\s*[0-9０-９零〇一二三四五六七八九十百千万两]+\s*章[\s:：、.．·-]*/,
  集: /^第\s*[0-9０-９零〇一二三四五六七八九十百千万两]+\s*集[\s:：、.．·-]*/,
};

/** "第 n 章", with " · " and the title when the title says more than a number of the same unit. */
export function catalogueLabel(number: number, title: string, unit: Unit): string {
  const rest = title.replace(NUMBERING[unit], "").trim();
  return rest ? `第 ${number} ${unit} · ${title}` : `第 ${number} ${unit}`;
}

/** The offset in the normalised text of an offset of the stored text. */
export const normalisedOffset = (stored: string, offset: number): number => norm(stored.slice(0, offset)).length;

/** Whether the quote stands in the stored text at `start`. */
export const standsAt = (stored: string, start: number, quote: string): boolean =>
  Number.isInteger(start) && start >= 0 && quote !== "" && stored.slice(start, start + quote.length) === quote;

/**
 * The passage that a selection of the normalised text picks: its ends mapped
 * back to the stored text, the quote taken from there. Null for a selection
 * without visible characters or one that splits a character.
 */
export function pickSelection(chapterId: number, stored: string, start: number, end: number): SourceInput | null {
  const shown = norm(stored);
  if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end > shown.length || start >= end) return null;
  if (splitsPair(shown, start) || splitsPair(shown, end)) return null;
  if (shown.slice(start, end).trim() === "") return null;
  const rawStart = rawOffset(stored, start);
  const rawEnd = rawOffset(stored, end);
  return { chapterId, start: rawStart, quote: stored.slice(rawStart, rawEnd) };
}
