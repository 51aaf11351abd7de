// Reordering the scenes of an event by dragging a clip within its row of the
// internal timeline: the drop target among the row's clips, and the plan that
// lays the affected scenes out again keeping their durations and the gaps.
import { CALENDAR_MAX, CALENDAR_MIN, type Track, type WorkingFact } from "../../model/types";
import { clockAt, nameOf, scenesOf, type Events } from "./records";

export interface Clip {
  id: string;
  left: number;
  right: number;
}

export interface ReorderTarget {
  anchor: string;
  side: "before" | "after";
  label: string;
}

/** The clip under x (before or after by its middle), else the nearest clip edge; only the row's other clips count. */
export function reorderTarget(clips: readonly Clip[], dragged: string, x: number, events: Events): ReorderTarget | null {
  const others = clips.filter((c) => c.id !== dragged);
  if (others.length === 0) return null;
  const make = (c: Clip, side: "before" | "after"): ReorderTarget => ({
    anchor: c.id,
    side,
    label: `移到「${nameOf(events.get(c.id))}」${side === "before" ? "之前" : "之后"}`,
  });
  const under = others.find((c) => x >= c.left && x <= c.right);
  if (under) return make(under, x < (under.left + under.right) / 2 ? "before" : "after");
  let best: { clip: Clip; side: "before" | "after"; d: number } | null = null;
  for (const c of others) {
    for (const [edge, side] of [
      [c.left, "before"],
      [c.right, "after"],
    ] as const) {
      const d = Math.abs(x - edge);
      // On a tie, "before" wins when the pointer is left of the edge.
      if (!best || d < best.d || (d === best.d && side === "before" && x < edge)) best = { clip: c, side, d };
    }
  }
  return make(best!.clip, best!.side);
}

export const REORDER_REFUSED = "此处无法调整子事件的顺序。";

export type Timing = Pick<WorkingFact, "start" | "end" | "startClock" | "endClock">;

export type ReorderPlan = { ok: true; changes: Map<string, Timing> } | { ok: false; message: string } | { ok: "unchanged" };

const collide = (a: Timing, b: Timing) => (a.start === a.end && b.start === b.end && a.start === b.start) || (b.start < a.end && a.start < b.end);

/** The new times of the scenes when one moves before or after another. */
export function planReorder(events: Events, tracks: readonly Track[], sceneId: string, anchor: string, side: "before" | "after"): ReorderPlan {
  const scene = events.get(sceneId);
  if (!scene?.parentId) return { ok: false, message: REORDER_REFUSED };
  const eventId = scene.parentId;
  const order = scenesOf(events, eventId);
  const from = order.indexOf(sceneId);
  const rest = order.filter((id) => id !== sceneId);
  const at = rest.indexOf(anchor);
  if (at < 0) return { ok: false, message: REORDER_REFUSED };
  const to = side === "before" ? at : at + 1;
  if (to === from) return { ok: "unchanged" };
  const next = [...rest.slice(0, to), sceneId, ...rest.slice(to)];
  const lo = Math.min(from, to);
  const hi = Math.max(from, to);
  const gaps: number[] = [];
  for (let i = lo; i < hi; i += 1) {
    const gap = events.get(order[i + 1])!.start - events.get(order[i])!.end;
    if (gap < 0) return { ok: false, message: REORDER_REFUSED };
    gaps.push(gap);
  }
  const changes = new Map<string, Timing>();
  let t = events.get(order[lo])!.start;
  for (let i = lo; i <= hi; i += 1) {
    const f = events.get(next[i])!;
    const start = t;
    const end = t + (f.end - f.start);
    if (start < CALENDAR_MIN || end > CALENDAR_MAX) return { ok: false, message: REORDER_REFUSED };
    changes.set(next[i], { start, end, startClock: f.startClock || clockAt(start), endClock: f.endClock || clockAt(end) });
    t = end + (gaps[i - lo] ?? 0);
  }
  const timed = next.map((id) => changes.get(id) ?? events.get(id)!);
  const sorted = [...timed].sort((a, b) => a.start - b.start || a.end - b.end);
  for (let i = 1; i < sorted.length; i += 1) if (collide(sorted[i - 1], sorted[i])) return { ok: false, message: REORDER_REFUSED };
  const event = events.get(eventId)!;
  const moved = changes.get(sceneId)!;
  if (scene.track !== event.track) {
    for (const [id, other] of events) {
      if (other.track !== scene.track || id === eventId || other.parentId === eventId || id === sceneId) continue;
      if (collide(moved, other)) {
        const line = tracks.find((tr) => tr.id === scene.track)?.title.trim() || "故事线";
        return { ok: false, message: `「${nameOf(scene)}」会压到「${line}」上的「${nameOf(other)}」，没有调整。` };
      }
    }
  }
  return { ok: true, changes };
}
