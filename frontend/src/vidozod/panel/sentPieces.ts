import type { SentLine } from "../../components/SentListing";

const chars = (value: unknown): number => [...(typeof value === "string" ? value : (JSON.stringify(value) ?? ""))].length;

/** A list item's own name where it has one, else its place. */
function itemLabel(item: unknown, at: number): string {
  if (item && typeof item === "object") {
    for (const key of ["name", "title", "label", "名称", "标题"]) {
      const value = (item as Record<string, unknown>)[key];
      if (typeof value === "string" && value.trim() !== "") return value;
    }
  }
  return `第 ${at + 1} 项`;
}

/**
 * What a tool's answer sent back to the model, piece by piece: the items of
 * its list or the text fields of its record by name, and the summary, each
 * with its length. Nothing when the text is not the record it should be.
 */
export function sentPieces(preview: string): { used: SentLine[]; raw: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(preview);
  } catch {
    return { used: [], raw: preview };
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return { used: [], raw: preview };
  const used: SentLine[] = [];
  // A list goes item by item, so each card or chapter sent reads by its name.
  const add = (label: string, value: unknown) =>
    Array.isArray(value) ? value.forEach((item, i) => used.push({ label: itemLabel(item, i), chars: chars(item) })) : used.push({ label, chars: chars(value) });
  for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
    if (key === "资料" && value && typeof value === "object" && !Array.isArray(value)) {
      // Counts and offsets are the tool's bookkeeping: they stay in the record, not in the list.
      for (const [field, inner] of Object.entries(value as Record<string, unknown>))
        if (typeof inner === "string" || (inner && typeof inner === "object")) add(field, inner);
    } else add(key, value);
  }
  return { used, raw: JSON.stringify(parsed, null, 2) };
}
