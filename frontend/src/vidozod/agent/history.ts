// The saved record: what of a read one is kept, and what of the entries is written.
import type { ToolRisk } from "../tools/types";
import { LIMITS } from "./texts";
import type { ActionOutcome, VidozodEntry } from "./types";

const PLAIN_KINDS = new Set(["user", "assistant", "notice"]);
const OUTCOMES = new Set<string>(["done", "error", "cancelled", "undone", "expired"]);

function readEntry(value: unknown): VidozodEntry | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (!Number.isSafeInteger(v.id) || !Number.isSafeInteger(v.turn) || typeof v.text !== "string") return null;
  const base = { id: v.id as number, turn: v.turn as number, text: v.text };
  if (typeof v.kind === "string" && PLAIN_KINDS.has(v.kind)) return { ...base, kind: v.kind as VidozodEntry["kind"] };
  if (v.kind !== "action" || typeof v.risk !== "string" || typeof v.reversible !== "boolean") return null;
  if (typeof v.outcome !== "string" || !OUTCOMES.has(v.outcome)) return null;
  // An undo operation does not outlive the page that held it.
  const outcome = v.reversible ? "expired" : (v.outcome as ActionOutcome);
  return { ...base, kind: "action", risk: v.risk as ToolRisk, outcome, reversible: false };
}

/** The valid entries of a read record. A record that is not a list is refused, so it is never overwritten. */
export function readHistory(value: unknown): VidozodEntry[] {
  if (!Array.isArray(value)) throw new Error("记录的格式不对");
  return value.map(readEntry).filter((e): e is VidozodEntry => e !== null);
}

/** The last entries, without what is kept in memory only. */
export function historyToSave(entries: VidozodEntry[]): VidozodEntry[] {
  return entries.slice(-LIMITS.savedEntries).map((e) => {
    if (e.kind !== "action") return e;
    const { details: _details, preview: _preview, ...kept } = e;
    return kept;
  });
}

export function largest(entries: VidozodEntry[], key: "id" | "turn"): number {
  return entries.reduce((n, e) => Math.max(n, e[key]), 0);
}
