// The map's view: a scale and an offset from world units to pixels. It
// starts fitted; the buttons, the wheel and a pinch zoom around a point,
// never above 3.2 nor below the fit (or the current scale when smaller).
import { CARD_H, CARD_W, fitScale, type Point } from "../mapLayout";

export interface MapView {
  scale: number;
  x: number;
  y: number;
}

export const MAX_SCALE = 3.2;
export const ZOOM_STEP = 1.2;

/** The fitted view: every card shown, centred. */
export function fitView(points: Point[], width: number, height: number): MapView {
  const scale = fitScale(points, width, height);
  if (points.length === 0) return { scale, x: 0, y: 0 };
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const p of points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  const spanX = maxX - minX + CARD_W;
  const spanY = maxY - minY + CARD_H;
  return { scale, x: (width - spanX * scale) / 2 - (minX - CARD_W / 2) * scale, y: (height - spanY * scale) / 2 - (minY - CARD_H / 2) * scale };
}

/** The scale range while `current` is shown: at most 3.2, at least the fit or the current scale when that is smaller. */
export function zoomBounds(fit: number, current: number): [number, number] {
  return [Math.min(fit, current), MAX_SCALE];
}

/** Zooms by a factor, keeping the world point under `pivot` (pixels) in place. */
export function zoomAround(view: MapView, factor: number, pivot: Point, fit: number): MapView {
  const [low, high] = zoomBounds(fit, view.scale);
  const scale = Math.min(high, Math.max(low, view.scale * factor));
  if (scale === view.scale) return view;
  const wx = (pivot.x - view.x) / view.scale;
  const wy = (pivot.y - view.y) / view.scale;
  return { scale, x: pivot.x - wx * scale, y: pivot.y - wy * scale };
}

export const panBy = (view: MapView, dx: number, dy: number): MapView => ({ ...view, x: view.x + dx, y: view.y + dy });

/** The zoom factor of one wheel event: lines and pages count as pixels, a pinch (Ctrl) zooms faster. */
export function wheelZoomFactor(deltaY: number, deltaMode: number, pinch: boolean): number {
  const pixels = deltaMode === 1 ? deltaY * 16 : deltaMode === 2 ? deltaY * 400 : deltaY;
  const clamped = Math.max(-240, Math.min(240, pixels));
  return Math.exp(-clamped * (pinch ? 0.01 : 0.0022));
}

/** Pixels to world units. */
export const toWorld = (view: MapView, p: Point): Point => ({ x: (p.x - view.x) / view.scale, y: (p.y - view.y) / view.scale });
