// Following the record another window of the same book saved: the stored
// record is taken when it differs from what this window last read or wrote,
// keeping this window's own entries whose changes it can still undo.
import type { UndoRecord, VidozodEntry } from "./types";

/** JSON with every object's keys sorted, so a record reads the same whichever side wrote it. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return "[" + value.map(canonicalJson).join(",") + "]";
  if (value !== null && typeof value === "object") {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record)
      .filter((k) => record[k] !== undefined)
      .sort();
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonicalJson(record[k])).join(",") + "}";
  }
  return JSON.stringify(value) ?? "null";
}

/**
 * The stored entries, with this window's live actions in their place when the
 * stored record still holds them; answers the undo records that stay usable.
 */
export function mergeStored(own: readonly VidozodEntry[], undos: readonly UndoRecord[], stored: readonly VidozodEntry[]) {
  const live = new Map<number, VidozodEntry>();
  for (const u of undos) {
    const entry = own.find((e) => e.id === u.id);
    if (entry) live.set(entry.id, entry);
  }
  const kept = new Set<number>();
  const entries = stored.map((e) => {
    const mine = live.get(e.id);
    if (!mine || mine.kind !== e.kind || mine.text !== e.text) return e;
    kept.add(e.id);
    return mine;
  });
  return { entries, undos: undos.filter((u) => kept.has(u.id)) };
}
