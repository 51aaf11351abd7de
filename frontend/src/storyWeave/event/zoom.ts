// The zoom of the event canvas as numbers: a scale with the centre of the
// view in canvas units, the travel area's padding around the canvas, and how
// a wheel turn, a tool step or "全图" change them.

export const MIN_SCALE = 0.005;
export const MAX_SCALE = 64;
export const STEP = 1.15;
/** Padding on every side, as a share of the viewport, so any point can reach the middle. */
export const TRAVEL = 0.82;
const FIT_MARGIN = 16;

export interface View {
  scale: number;
  /** The point of the canvas at the middle of the viewport. */
  cx: number;
  cy: number;
}

export interface Box {
  width: number;
  height: number;
}

/** Clamped to the allowed range and kept to 12 significant digits. */
export function clampScale(scale: number): number {
  if (!Number.isFinite(scale)) return 1;
  return Number(Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale)).toPrecision(12));
}

/**
 * The view zoomed by `factor` so that the canvas point under `at` (viewport
 * pixels from its top left corner) stays under it.
 */
export function zoomAround(view: View, factor: number, at: { x: number; y: number }, port: Box): View {
  const scale = clampScale(view.scale * factor);
  // The canvas point under the pointer before and after must be the same.
  const px = view.cx + (at.x - port.width / 2) / view.scale;
  const py = view.cy + (at.y - port.height / 2) / view.scale;
  return { scale, cx: px - (at.x - port.width / 2) / scale, cy: py - (at.y - port.height / 2) / scale };
}

/** The factor of a wheel turn: lines count 16 pixels, pages 640. */
export function wheelFactor(deltaY: number, deltaMode: number): number {
  const pixels = deltaY * (deltaMode === 1 ? 16 : deltaMode === 2 ? 640 : 1);
  return STEP ** (-pixels / 100);
}

/** The first view: the top left corner, or the middle when the whole canvas fits in the view. */
export function homeView(canvas: Box, port: Box, scale = 1): View {
  if (canvas.width * scale <= port.width && canvas.height * scale <= port.height) return { scale, cx: canvas.width / 2, cy: canvas.height / 2 };
  return { scale, cx: port.width / 2 / scale, cy: port.height / 2 / scale };
}

/** "全图": the whole canvas with a margin, never above 100 %. */
export function fitView(canvas: Box, port: Box): View {
  const fit = Math.min((port.width - 2 * FIT_MARGIN) / Math.max(1, canvas.width), (port.height - 2 * FIT_MARGIN) / Math.max(1, canvas.height));
  return { scale: clampScale(Math.min(1, fit)), cx: canvas.width / 2, cy: canvas.height / 2 };
}

export function percentText(scale: number): string {
  // Rounded first, so 9.96 % does not read "10.0%".
  const tenths = Math.round(scale * 1000) / 10;
  return tenths < 10 ? `${tenths.toFixed(1)}%` : `${Math.round(scale * 100)}%`;
}

/** The scroll offsets that put the view's centre in the middle of the viewport. */
export function scrollFor(view: View, port: Box): { left: number; top: number } {
  return {
    left: TRAVEL * port.width + view.cx * view.scale - port.width / 2,
    top: TRAVEL * port.height + view.cy * view.scale - port.height / 2,
  };
}

/** The inverse of `scrollFor`: the centre shown at these scroll offsets. */
export function centreAt(scroll: { left: number; top: number }, scale: number, port: Box): { cx: number; cy: number } {
  return {
    cx: (scroll.left + port.width / 2 - TRAVEL * port.width) / scale,
    cy: (scroll.top + port.height / 2 - TRAVEL * port.height) / scale,
  };
}
