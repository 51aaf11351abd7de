// Which terrain an era shows, and the painted background kept until that
// terrain, the base's kind, style or seed, the scheme or the map's size change.
import { useMemo } from "react";
import type { WorldDocument } from "../../../bridge/wireWorld";
import { inForce } from "../model/document";
import { paintCanvas, TERRAIN_ROLES, type PaintInput, type TerrainRole, type TerrainShape } from "./paint";

const isTerrain = (role: string): role is TerrainRole => (TERRAIN_ROLES as readonly string[]).includes(role);

/** The terrain shapes in force in the era, in document order. */
export function eraTerrain(doc: WorldDocument, eraId: string): TerrainShape[] {
  return doc.features
    .filter((f) => f.shape !== "point" && isTerrain(f.role) && inForce(f, eraId, doc.eras))
    .map((f) => ({ role: f.role as TerrainRole, points: f.points }));
}

/** What the painting of the map shown depends on, or null when nothing is painted. */
export function paintInput(doc: WorldDocument, eraId: string, dark: boolean): PaintInput | null {
  const { base, width, height } = doc.map;
  if (base.kind === "none") return null;
  const terrain = eraTerrain(doc, eraId);
  // A picture alone needs no overlay.
  if (base.kind === "image" && terrain.length === 0) return null;
  return { terrain, style: base.style, seed: base.seed, dark, overlay: base.kind === "image", width, height };
}

/** The painted background of the era shown, painted again only when what it depends on changes. */
export function usePaintedBackground(doc: WorldDocument, eraId: string, dark: boolean): HTMLCanvasElement | null {
  // The key is built once per document read, not on every frame of a pan.
  const key = useMemo(() => {
    const input = paintInput(doc, eraId, dark);
    return input ? JSON.stringify(input) : "";
  }, [doc, eraId, dark]);
  return useMemo(() => (key ? paintCanvas(JSON.parse(key) as PaintInput) : null), [key]);
}
