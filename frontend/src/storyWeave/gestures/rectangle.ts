// The rectangle selection's geometry: what it hits, which hit is primary,
// and how fast a zone scrolls when the pointer nears its edge.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Card {
  id: string;
  box: Box;
}

/** The pointer must move this far before a rectangle or a drag starts. */
export const MOVE_THRESHOLD = 5;
export const EDGE_ZONE = 24;

/** The rectangle between the anchor and the pointer, kept inside the viewport. */
export function spanBox(anchor: { x: number; y: number }, pointer: { x: number; y: number }, viewport: Box): Box {
  const clampX = (v: number) => Math.min(viewport.right, Math.max(viewport.left, v));
  const clampY = (v: number) => Math.min(viewport.bottom, Math.max(viewport.top, v));
  const x1 = clampX(anchor.x);
  const x2 = clampX(pointer.x);
  const y1 = clampY(anchor.y);
  const y2 = clampY(pointer.y);
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), right: Math.max(x1, x2), bottom: Math.max(y1, y2) };
}

/** Cards whose box overlaps the rectangle's interior (touching edges do not count). */
export function hits(cards: readonly Card[], rect: Box): Card[] {
  return cards.filter((c) => c.box.left < rect.right && c.box.right > rect.left && c.box.top < rect.bottom && c.box.bottom > rect.top);
}

/** The hit nearest to the anchor (squared distance to its box; the first on a tie). */
export function nearest(cards: readonly Card[], anchor: { x: number; y: number }): Card | null {
  let best: Card | null = null;
  let bestDistance = Infinity;
  for (const card of cards) {
    const dx = Math.max(card.box.left - anchor.x, 0, anchor.x - card.box.right);
    const dy = Math.max(card.box.top - anchor.y, 0, anchor.y - card.box.bottom);
    const d = dx * dx + dy * dy;
    if (d < bestDistance) {
      best = card;
      bestDistance = d;
    }
  }
  return best;
}

/**
 * The scroll speed near the edges of a stretch from `start` to `end`: from 0
 * where the edge zone begins (24 px, at most half the stretch) growing to 1
 * at the edge; negative towards the start.
 */
export function edgeSpeed(position: number, start: number, end: number): number {
  const zone = Math.min(EDGE_ZONE, (end - start) / 2);
  if (zone <= 0) return 0;
  if (position < start + zone) return -Math.min(1, (start + zone - position) / zone);
  if (position > end - zone) return Math.min(1, (position - (end - zone)) / zone);
  return 0;
}

/** Pixels to scroll this frame at a speed, for a zone that scrolls `full` px at speed 1 (rounded up). */
export function scrollBy(speed: number, full: number): number {
  if (speed === 0) return 0;
  return Math.sign(speed) * Math.ceil(Math.abs(speed) * full);
}

/** Pixels per frame at full speed: down in both zones, across in the reading zone and (as time) on the time axis. */
export const RECTANGLE_SCROLL = { down: 10, reading: 15, axis: 25 } as const;

/**
 * One frame's scroll while a rectangle is drawn: down (negative up) from the
 * viewport's top and bottom edges, and across from the edges of the stretch
 * that scrolls sideways, if any (the time axis pans by that many pixels' worth
 * of time).
 */
export function rectangleScroll(
  pointer: { x: number; y: number },
  viewport: { top: number; bottom: number },
  across: { left: number; right: number; full: number } | null,
): { down: number; across: number } {
  return {
    down: scrollBy(edgeSpeed(pointer.y, viewport.top, viewport.bottom), RECTANGLE_SCROLL.down),
    across: across ? scrollBy(edgeSpeed(pointer.x, across.left, across.right), across.full) : 0,
  };
}
