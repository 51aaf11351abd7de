// The change markers: after stepping to another era the things that differ
// from the era before are ringed on the map for the author's chosen time.
import type { BoardCard } from "../../../bridge/wireWorld";
import type { Point, WorldDocument } from "../model/document";
import type { View } from "../mapDraw";
import { eraDifferences } from "./differences";

export const CHANGE_SECONDS_KEY = "world-change-seconds";
export const CHANGE_SECONDS = [3, 5, 10, 20, 0] as const;

/** The stored marker time; anything else than the offered values counts as 5. */
export function changeSeconds(stored: string | null): number {
  const n = Number(stored);
  return stored !== null && stored.trim() !== "" && (CHANGE_SECONDS as readonly number[]).includes(n) ? n : 5;
}

export const changeSecondsLabel = (n: number) => (n === 0 ? "一直显示" : `${n} 秒`);

export function readChangeSeconds(): number {
  try {
    return changeSeconds(localStorage.getItem(CHANGE_SECONDS_KEY));
  } catch {
    return 5;
  }
}

/** The map spots of what changed in an era against the one before, each once. */
export function changeSpots(doc: WorldDocument, era: string, cards: ReadonlyMap<number, BoardCard>): Point[] {
  const at = doc.eras.findIndex((e) => e.id === era);
  if (at <= 0) return [];
  const seen = new Set<string>();
  const spots: Point[] = [];
  for (const d of eraDifferences(doc, doc.eras[at - 1].id, era, cards)) {
    if (!d.at || seen.has(`${d.at[0]},${d.at[1]}`)) continue;
    seen.add(`${d.at[0]},${d.at[1]}`);
    spots.push(d.at);
  }
  return spots;
}

/**
 * The view moved so that a spot near or beyond the edge (within `margin`
 * pixels) comes to the middle; null when it already stands well inside.
 */
export function viewToward(view: View, size: { w: number; h: number }, at: Point, margin = 48): View | null {
  const sx = view.x + at[0] * view.k;
  const sy = view.y + at[1] * view.k;
  if (sx >= margin && sy >= margin && sx <= size.w - margin && sy <= size.h - margin) return null;
  return { k: view.k, x: size.w / 2 - at[0] * view.k, y: size.h / 2 - at[1] * view.k };
}
