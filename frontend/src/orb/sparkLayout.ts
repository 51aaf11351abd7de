/**
 * Where the spark's rays go: laid out once per effect so that their stars
 * stay inside the monitor's work area and clear of an open panel, and apart
 * from each other. All lengths are logical pixels from the canvas centre.
 */

/** Distances from the canvas centre to the left, top, right and bottom limits. */
export interface SparkBounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** A rectangle relative to the canvas centre. */
export interface SparkRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Ray {
  angle: number;
  length: number;
  size: number;
}

export const MAX_RAYS = 19;
const CANDIDATES = 96;
const SIZES = [12, 6, 9, 4, 7, 5];
const PREFERRED = [88, 52, 72, 92, 65, 79];
const FALLBACK_LENGTHS = [91, 56, 73];
const MIN_REACH = 49;

export const clamp01 = (v: number): number => Math.min(1, Math.max(0, v));
export const easeOut = (v: number): number => 1 - (1 - clamp01(v)) ** 3;

function blocked(x: number, y: number, margin: number, b: SparkBounds, panel: SparkRect | null): boolean {
  if (x < margin - b.left || x > b.right - margin || y < margin - b.top || y > b.bottom - margin) return true;
  if (!panel) return false;
  return x > panel.left - margin && x < panel.right + margin && y > panel.top - margin && y < panel.bottom + margin;
}

/** How far along `angle` a star of that margin may go; 0 when not even 30. */
function reachOf(angle: number, margin: number, bounds: SparkBounds, panel: SparkRect | null): number {
  let reach = 0;
  for (let r = 30; r <= 96; r += 2) {
    if (blocked(r * Math.cos(angle), r * Math.sin(angle), margin, bounds, panel)) break;
    reach = r;
  }
  return reach;
}

export function layoutRays(bounds: SparkBounds, panel: SparkRect | null): Ray[] {
  const rays: Ray[] = [];
  for (let k = 0; k < CANDIDATES && rays.length < MAX_RAYS; k++) {
    const angle = k * 2.399963 + 0.19;
    const size = SIZES[rays.length % SIZES.length];
    const reach = reachOf(angle, size + 5, bounds, panel);
    if (reach < MIN_REACH) continue;
    const lengths = [PREFERRED[rays.length % PREFERRED.length], ...FALLBACK_LENGTHS];
    for (const wanted of lengths) {
      const length = Math.min(wanted, reach);
      const x = length * Math.cos(angle);
      const y = length * Math.sin(angle);
      const apart = rays.every((o) => Math.hypot(x - o.length * Math.cos(o.angle), y - o.length * Math.sin(o.angle)) >= size + o.size + 8);
      if (apart) {
        rays.push({ angle, length, size });
        break;
      }
    }
  }
  return rays;
}
