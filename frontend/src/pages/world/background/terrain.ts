// Which terrain an era shows, and the painted background kept until that
// terrain, the base's kind, style or seed, the scheme or the map's size change.
import { useEffect, useMemo, useState } from "react";
import type { WorldDocument } from "../../../bridge/wireWorld";
import { inForce } from "../model/document";
import { TERRAIN_ROLES, type PaintInput, type TerrainRole, type TerrainShape } from "./paint";
import { startPainting, type Painting } from "./painting";

// A terrain painted within the first slice shows whole at once, as a small map's does;
// a bigger one goes on in slices between the page's tasks, shown now and then as it grows.
const FIRST_SLICE_MS = 30;
const SLICE_MS = 30;
const SHOW_EVERY_MS = 250;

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

/** Whether two inputs paint the same pixels: the same settings and terrain, point for point. */
export function samePaint(a: PaintInput | null, b: PaintInput | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  if (a.style !== b.style || a.seed !== b.seed || a.dark !== b.dark || a.overlay !== b.overlay || a.width !== b.width || a.height !== b.height) return false;
  if (a.terrain.length !== b.terrain.length) return false;
  return a.terrain.every((shape, i) => {
    const other = b.terrain[i];
    if (shape.role !== other.role) return false;
    // Documents are copied, never changed in place: a shared list is the same shape.
    if (shape.points === other.points) return true;
    return shape.points.length === other.points.length && shape.points.every(([x, y], k) => x === other.points[k][0] && y === other.points[k][1]);
  });
}

// Past this many terrain points the first slice would hold the page's first drawing of the map
// (its pixels forced out with it): a big terrain starts painting only after the map is drawn.
const PAINT_AT_ONCE_POINTS = 20_000;

function beginPainting(input: PaintInput | null): Painting | null {
  if (!input) return null;
  const painting = startPainting(input);
  let points = 0;
  for (const shape of input.terrain) points += shape.points.length;
  if (points <= PAINT_AT_ONCE_POINTS) painting.run(FIRST_SLICE_MS);
  return painting;
}

/**
 * The painted background of the era shown, painted again only when what it
 * depends on changes. A big terrain shows as far as it is painted yet;
 * `apart` says the terrain is painted (or waits to be), never drawn flat.
 */
export function usePaintedBackground(doc: WorldDocument, eraId: string, dark: boolean): { painted: HTMLCanvasElement | null; apart: boolean; whole: boolean } {
  // Built once per document read, not on every frame of a pan.
  const input = useMemo(() => paintInput(doc, eraId, dark), [doc, eraId, dark]);
  const [held, setHeld] = useState<{ input: PaintInput | null; painting: Painting | null }>({ input: null, painting: null });
  let shown = held;
  if (input !== held.input) {
    // A document saved with the same terrain keeps its painting.
    shown = { input, painting: samePaint(input, held.input) ? held.painting : beginPainting(input) };
    setHeld(shown);
  }
  const { painting } = shown;
  // Counts the showings of a painting under way, so the map draws what it has.
  const [, setShowings] = useState(0);
  useEffect(() => {
    if (!painting || painting.done) return;
    let last = performance.now();
    let timer = setTimeout(function slice() {
      const done = painting.run(SLICE_MS);
      const now = performance.now();
      if (done || now - last >= SHOW_EVERY_MS) {
        last = now;
        setShowings((n) => n + 1);
      }
      if (!done) timer = setTimeout(slice, 0);
    }, 0);
    return () => clearTimeout(timer);
  }, [painting]);
  // A painting not begun holds no pixels: the first drawing of a big map does without it.
  return { painted: painting?.begun ? painting.canvas : null, apart: painting !== null, whole: !painting || painting.done };
}
