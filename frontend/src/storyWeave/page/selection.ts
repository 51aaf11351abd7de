// The rules of the page's one selection. Pure: callers commit the result
// through the page and the zones paint it.
import type { Selection, SelectionScope, SelectionType } from "./context";

const SCOPES: Record<SelectionType, SelectionScope> = { occurrence: "reading", fact: "world", part: "other", unit: "other", track: "other" };

const several = (type: SelectionType) => SCOPES[type] !== "other";

export function replace(type: string, ids: readonly string[], primary?: string): Selection | null {
  if (!(type in SCOPES)) return null;
  const t = type as SelectionType;
  let unique = [...new Set(ids.filter((id) => id !== ""))];
  if (unique.length === 0) return null;
  if (!several(t)) unique = [primary !== undefined && unique.includes(primary) ? primary : unique[unique.length - 1]];
  const chosen = primary !== undefined && unique.includes(primary) ? primary : unique[unique.length - 1];
  return { scope: SCOPES[t], type: t, ids: unique, primary: chosen };
}

/** A plain click: clears when the id was the only one selected, else selects just it. */
export function pick(current: Selection | null, type: SelectionType, id: string): Selection | null {
  if (current && current.type === type && current.ids.length === 1 && current.ids[0] === id) return null;
  return replace(type, [id]);
}

/** A modified click. */
export function toggle(current: Selection | null, type: SelectionType, id: string): Selection | null {
  if (!current || current.type !== type || !several(type)) return replace(type, [id]);
  if (!current.ids.includes(id)) return replace(type, [...current.ids, id], id);
  const ids = current.ids.filter((x) => x !== id);
  return replace(type, ids, current.primary);
}

export function union(current: Selection | null, type: SelectionType, ids: readonly string[], primary?: string): Selection | null {
  if (ids.length === 0) return current;
  if (!current || current.type !== type) return replace(type, ids, primary);
  return replace(type, [...current.ids, ...ids], primary ?? current.primary);
}

export function prune(current: Selection | null, exists: (type: SelectionType, id: string) => boolean): Selection | null {
  if (!current) return null;
  return replace(
    current.type,
    current.ids.filter((id) => exists(current.type, id)),
    current.primary,
  );
}

/** The ids whose parent is not selected as well. */
export function roots(ids: readonly string[], parentOf: (id: string) => string | null | undefined): string[] {
  const chosen = new Set(ids);
  return ids.filter((id) => {
    const parent = parentOf(id);
    return !parent || !chosen.has(parent);
  });
}

/** The selection as a history view keeps it. */
export function viewSelection(s: Selection | null): { type: SelectionType; ids: string[]; primary: string } | null {
  return s && { type: s.type, ids: [...s.ids], primary: s.primary };
}

/** Rebuilds a selection from a history view ({type, ids or id, primary}). */
export function fromView(v: unknown): Selection | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const ids = Array.isArray(r.ids) ? r.ids.filter((x): x is string => typeof x === "string") : typeof r.id === "string" ? [r.id] : [];
  return replace(String(r.type), ids, typeof r.primary === "string" ? r.primary : undefined);
}
