// Snapping a dragged or stepped edge to the ruler's ticks, and out of a
// collapsed fold onto its nearer edge.
import { ticksAround, tickBoundaries, type Step } from "./axis";
import type { Projection } from "./folds";

export interface SnapOptions {
  initial: number;
  min: number;
  max: number;
  direction?: -1 | 0 | 1;
  /** For the jump out of collapsed folds: the projection and the screen mapping. */
  projection?: Projection;
  x?: (minute: number) => number;
}

const firstAtOrAfter = (step: Step, m: number) => tickBoundaries(step, m, Infinity, 1)[0] ?? m;

function snapOnTicks(step: Step, candidate: number, o: SnapOptions): number {
  const { initial, min, max } = o;
  if (o.direction === 1) {
    const after = ticksAround(step, initial);
    const next = Math.max(after.after > initial ? after.after : firstAtOrAfter(step, initial + 1e-9), firstAtOrAfter(step, min));
    return next <= max ? next : initial;
  }
  if (o.direction === -1) {
    const around = ticksAround(step, initial);
    let previous = around.before === initial ? ticksAround(step, initial - 1e-9).before : around.before;
    previous = Math.min(previous, ticksAround(step, max).before);
    return previous >= min ? previous : initial;
  }
  if (candidate === initial) return initial;
  const c = Math.min(max, Math.max(min, candidate));
  const { before, after } = ticksAround(step, c);
  if (before < min) return after > max ? initial : after;
  if (after > max) return before;
  const toBefore = c - before;
  const toAfter = after - c;
  if (toBefore !== toAfter) return toBefore < toAfter ? before : after;
  return candidate < initial ? before : after;
}

export function snapEdge(step: Step, candidate: number, o: SnapOptions): number {
  const snapped = snapOnTicks(step, candidate, o);
  if (!o.projection || snapped === o.initial) return snapped;
  const fold = o.projection.foldAround(snapped);
  if (!fold) return snapped;
  const x = o.x ?? ((m: number) => m);
  const direction = o.direction ?? 0;
  const edges = [fold.start, fold.end].filter((m) => m >= o.min && m <= o.max && (direction === 0 || (m - o.initial) * direction > 0));
  if (edges.length === 0) return snapped;
  return edges.reduce((best, m) => (Math.abs(x(m) - x(candidate)) < Math.abs(x(best) - x(candidate)) ? m : best));
}
