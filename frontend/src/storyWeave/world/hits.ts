// What lies under the pointer inside an event's bar: which of its scenes.
import type { Geometry } from "./axis";
import type { Timing } from "./time";

export interface HitScene extends Timing {
  id: string;
}

export interface HitMarker {
  id: string;
  left: number;
  width: number;
  /** The scene's projected centre on screen. */
  centre: number;
}

export interface BarBox {
  x: number;
  width: number;
  top: number;
  height: number;
  start: number;
  end: number;
}

/** The scene under (px, py) of a bar, its scenes given in scene order. */
export function sceneAt(g: Geometry, bar: BarBox, scenes: readonly HitScene[], markers: readonly HitMarker[], px: number, py: number): string | null {
  if (px < bar.x || px > bar.x + bar.width || py < bar.top || py > bar.top + bar.height) return null;
  if (py >= bar.top + bar.height - 10) {
    let best: HitMarker | null = null;
    for (const m of markers) {
      if (px < m.left || px > m.left + m.width) continue;
      if (!best || Math.abs(m.centre - px) < Math.abs(best.centre - px)) best = m;
    }
    if (best) return best.id;
  }
  const x = Math.min(bar.x + bar.width, Math.max(bar.x, px));
  const minute = x <= bar.x ? bar.start : x >= bar.x + bar.width ? bar.end : g.minuteAt(x);
  const windowEnd = g.window.start + g.window.span;
  const instants: HitScene[] = [];
  const spans: HitScene[] = [];
  for (const s of scenes) {
    if (s.start === s.end) {
      if (s.start >= bar.start && s.start <= bar.end && Math.abs(g.x(s.start) - px) <= 1) instants.push(s);
    } else if (s.start < windowEnd && ((s.start <= minute && minute < s.end) || (s.end === bar.end && minute === bar.end))) spans.push(s);
  }
  const first = instants[0] ?? spans[0];
  if (!first) return null;
  if (first.start === first.end && Math.abs(g.x(first.start) - px) >= 0.5) {
    const touching = scenes.find((s) => s.start !== s.end && (s.start === first.start || s.end === first.start));
    if (touching) return touching.id;
  }
  return first.id;
}
