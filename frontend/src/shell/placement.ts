/**
 * Where a menu or popover goes so that all of it stays inside the window.
 * It opens below its anchor and starting at its left edge; where that runs
 * out of the window it flips above or to the left, and where neither side
 * has room it is pushed back inside. Taller than the window, it scrolls.
 */

/** A point, such as where a right-click happened. */
export interface Point {
  x: number;
  y: number;
}

/** A box in window coordinates, such as a button's bounding rectangle. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Anchor = Point | Box;

export interface Size {
  width: number;
  height: number;
}

export interface Placement {
  left: number;
  top: number;
  /** Set only when the popup is taller than the window allows; it scrolls inside. */
  maxHeight: number | null;
}

/** Space kept between a popup and the window's edge. */
export const EDGE_GAP = 4;

// A DOMRect is both; it counts as the box it is.
const boxOf = (anchor: Anchor): Box => ("left" in anchor ? anchor : { left: anchor.x, right: anchor.x, top: anchor.y, bottom: anchor.y });

/**
 * One axis. Going forward the popup begins at `forward` (the anchor's bottom,
 * or its left edge); flipped it ends at `backward` (the anchor's top, or its
 * right edge). `room` is the window's length on this axis.
 */
function along(forward: number, backward: number, length: number, room: number, gap: number): number {
  const last = room - gap - length;
  if (last < gap) return gap;
  if (forward + length <= room - gap) return Math.max(gap, forward);
  if (backward - length >= gap) return Math.min(last, backward - length);
  return Math.min(last, Math.max(gap, forward));
}

/**
 * Too tall for the window: it scrolls on the roomier side of its anchor, so as
 * not to hide it, unless neither side leaves a quarter of the window.
 */
function scrolling(box: Box, viewport: Size, gap: number): { top: number; maxHeight: number } {
  const fullHeight = Math.max(0, viewport.height - 2 * gap);
  const below = Math.min(fullHeight, viewport.height - gap - box.bottom);
  const above = Math.min(fullHeight, box.top - gap);
  if (Math.max(below, above) < fullHeight / 4) return { top: gap, maxHeight: fullHeight };
  return below >= above ? { top: viewport.height - gap - below, maxHeight: below } : { top: gap, maxHeight: above };
}

export function placePopup(anchor: Anchor, size: Size, viewport: Size, gap = EDGE_GAP): Placement {
  const box = boxOf(anchor);
  const left = along(box.left, box.right, size.width, viewport.width, gap);
  if (size.height > viewport.height - 2 * gap) return { left, ...scrolling(box, viewport, gap) };
  return { left, top: along(box.bottom, box.top, size.height, viewport.height, gap), maxHeight: null };
}
