// Points along a drawn path, and the place of a line's label on it.
import { CARD_H, CARD_W, labelWidth, type Box, type Point } from "./geometry";
import { corners, length, samplePath, type Canvas, type LinePath } from "./mapLines";

/** The point at a fraction of the path's length. */
export function pointAlong(path: LinePath, f: number): Point {
  const pts = path.control ? samplePath(path, 24) : corners(path);
  return pointOn(pts, length(pts), f);
}

function pointOn(pts: Point[], total: number, f: number): Point {
  let left = total * f;
  for (let i = 1; i < pts.length; i++) {
    const seg = Math.hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    if (left <= seg || i === pts.length - 1) {
      const t = seg === 0 ? 0 : Math.min(1, left / seg);
      return { x: pts[i - 1].x + (pts[i].x - pts[i - 1].x) * t, y: pts[i - 1].y + (pts[i].y - pts[i - 1].y) * t };
    }
    left -= seg;
  }
  return pts[0];
}

export const LABEL_H = 22;
const LABEL_SPOTS = [0.5, 0.37, 0.63, 0.24, 0.76];

/** The first of 0.5, 0.37, 0.63, 0.24, 0.76 along the path that stays 6 inside the canvas and clears cards and placed labels. */
export function placePathLabel(path: LinePath, text: string, cards: Point[], taken: Box[], canvas: Canvas): Box | null {
  const w = labelWidth(text);
  // The path's points and length, read once for the five spots.
  const pts = path.control ? samplePath(path, 24) : corners(path);
  const total = length(pts);
  for (let s = 0; s < LABEL_SPOTS.length; s++) {
    const at = pointOn(pts, total, LABEL_SPOTS[s]);
    const x = at.x;
    const y = at.y;
    if (x - w / 2 < 6 || x + w / 2 > canvas.width - 6 || y - LABEL_H / 2 < 6 || y + LABEL_H / 2 > canvas.height - 6) continue;
    if (meetsCard(x, y, w, cards) || meetsLabel(x, y, w, taken)) continue;
    return { x, y, w, h: LABEL_H };
  }
  return null;
}

function meetsCard(x: number, y: number, w: number, cards: Point[]): boolean {
  for (let i = 0; i < cards.length; i++) if (Math.abs(x - cards[i].x) * 2 < w + CARD_W && Math.abs(y - cards[i].y) * 2 < LABEL_H + CARD_H) return true;
  return false;
}

function meetsLabel(x: number, y: number, w: number, taken: Box[]): boolean {
  for (let i = 0; i < taken.length; i++) {
    const t = taken[i];
    if (Math.abs(x - t.x) * 2 < w + t.w && Math.abs(y - t.y) * 2 < LABEL_H + t.h) return true;
  }
  return false;
}
