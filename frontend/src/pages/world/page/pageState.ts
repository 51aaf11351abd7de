import type { BoardCard, Point, WorldDocument } from "../../../bridge/wireWorld";
import { useAppStore } from "../../../store/appStore";
import type { PointRole } from "../board";
import { featuresInForce } from "../model/document";
import type { DrawingTool } from "../tools/DrawTools";

export const store = () => useAppStore.getState();
// The grip of a cut's end, beside the vertices of shapes.
export const CUT_END = "cut-end";
export const NOTICE_MS = 3600;

/** Placing a card with the next click; `fromPanel` when its panel's "放上图" or "挪位置" armed it. */
export type Tool = { kind: "select" } | { kind: "place"; role: PointRole; entity: number | null; name: string; fromPanel?: boolean } | DrawingTool;

/** The place whose point in the era lies nearest to `at`, within `reach` map units. */
export function nearestPlace(doc: WorldDocument, era: string, at: Point, reach: number): number | null {
  let best: number | null = null;
  let bestDistance = reach;
  for (const f of featuresInForce(doc, era)) {
    if (f.shape !== "point" || f.role !== "place" || !f.ref || !("entity" in f.ref)) continue;
    const d = Math.hypot(f.points[0][0] - at[0], f.points[0][1] - at[1]);
    if (d < bestDistance) [best, bestDistance] = [f.ref.entity, d];
  }
  return best;
}

/** How many place and faction cards the what-if chooser offers at most. */
export const CHANGE_CHOICES = 200;

export const placedNotice = (name: string) => `「${name}」放好了`;
export const DROPPED_OFF_MAP = "没有放到图上，位置没变。";

export type { Failed } from "./stepQueue";

export const roleOf = (card: BoardCard): PointRole | null =>
  card.type === "place" ? "place" : card.type === "person" ? "person" : card.type === "item" ? "prop" : null;

/** The theme is an attribute of the root, set by the settings or the system's colours. */
export function watchTheme(changed: () => void) {
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}

export function readEra(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
