// The event's own time axis in its inspector: scenes dealt into rows per
// story line, who owns the opening and ending, the cut minute's rounding, and
// the neighbour that closes the gap when a scene is deleted.
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../../model/types";
import { envelope, scenesOf, type Events } from "./records";

export interface Row {
  track: string;
  scenes: string[];
}

/** Scenes in scene order dealt into rows per story line (lines in the order they first occur). */
export function timelineRows(events: Events, eventId: string): Row[] {
  const event = events.get(eventId)!;
  const scenes = scenesOf(events, eventId);
  if (scenes.length === 0) return [{ track: event.track, scenes: [] }];
  const rows: Row[] = [];
  for (const id of scenes) {
    const scene = events.get(id)!;
    const row = rows.find((r) => {
      if (r.track !== scene.track) return false;
      const last = events.get(r.scenes[r.scenes.length - 1])!;
      if (last.end > scene.start) return false;
      // An instant exactly at this start keeps the row for itself.
      return !(last.start === last.end && last.start === scene.start);
    });
    if (row) row.scenes.push(id);
    else rows.push({ track: scene.track, scenes: [id] });
  }
  return rows;
}

/** The records that own the event's opening and ending texts. */
export function owners(events: Events, eventId: string): { opening: string; ending: string } {
  const scenes = scenesOf(events, eventId);
  if (scenes.length === 0) return { opening: eventId, ending: eventId };
  let ending = scenes[0];
  for (const id of scenes) if (events.get(id)!.end >= events.get(ending)!.end) ending = id;
  return { opening: scenes[0], ending };
}

/** The rounding step of a cut in a target of this length, in minutes. */
export function cutStep(length: number): number {
  if (length >= 10 * MINUTES_PER_DAY) return MINUTES_PER_DAY;
  if (length >= 3 * MINUTES_PER_DAY) return 360;
  if (length >= MINUTES_PER_DAY) return 60;
  if (length >= 180) return 15;
  if (length >= 45) return 5;
  return 1;
}

/** The cut minute for a pointer minute: rounded to the target's step and kept inside it. */
export function cutMinute(minute: number, target: { start: number; end: number }): number {
  const step = cutStep(target.end - target.start);
  const rounded = Math.round(minute / step) * step;
  return Math.min(Math.floor(target.end), Math.max(Math.ceil(target.start), rounded));
}

export interface SceneDeletionChanges {
  /** The neighbour stretched over the gap, with its new range. */
  stretched: { id: string; start: number; end: number; startClock: boolean; endClock: boolean } | null;
  /** The event's own range, kept at its old extent. */
  event: { start: number; end: number; startClock: boolean; endClock: boolean } | null;
}

export const CANNOT_DELETE_SCENE = "当前无法删除此子事件。";

const overlaps = (a: { start: number; end: number }, b: { start: number; end: number }) =>
  (a.start === a.end && b.start === b.end && a.start === b.start) || (b.start < a.end && a.start < b.end);

/**
 * What deleting a scene changes first: a direct neighbour in its row that
 * is a span closes the gap (the previous one first), and the event keeps its
 * extent. A text when the changes would leave the calendar.
 */
export function sceneDeletionChanges(events: Events, sceneId: string): SceneDeletionChanges | string {
  const scene = events.get(sceneId)!;
  const eventId = scene.parentId!;
  const row = timelineRows(events, eventId).find((r) => r.scenes.includes(sceneId))!;
  const at = row.scenes.indexOf(sceneId);
  const others = scenesOf(events, eventId).filter((id) => id !== sceneId);
  let stretched: SceneDeletionChanges["stretched"] = null;
  if (scene.start !== scene.end) {
    const tryStretch = (id: string | undefined, side: "end" | "start") => {
      if (!id) return null;
      const n = events.get(id)!;
      if (n.start === n.end) return null;
      const next =
        side === "end"
          ? { id, start: n.start, end: scene.end, startClock: n.startClock, endClock: scene.endClock }
          : { id, start: scene.start, end: n.end, startClock: scene.startClock, endClock: n.endClock };
      const clash = others.some((o) => o !== id && overlaps(next, events.get(o)!));
      return clash ? null : next;
    };
    stretched = tryStretch(row.scenes[at - 1], "end") ?? tryStretch(row.scenes[at + 1], "start");
  }
  const before = envelope(events, eventId);
  const remaining = new Map(events);
  remaining.delete(sceneId);
  if (stretched) remaining.set(stretched.id, { ...events.get(stretched.id)!, ...stretched });
  const after = envelope(remaining, eventId);
  let event: SceneDeletionChanges["event"] = null;
  if (after.start > before.start || after.end < before.end) {
    const own = events.get(eventId)!;
    event = {
      start: after.start > before.start ? before.start : own.start,
      startClock: after.start > before.start ? before.startClock : own.startClock,
      end: after.end < before.end ? before.end : own.end,
      endClock: after.end < before.end ? before.endClock : own.endClock,
    };
  }
  const inside = (t: number) => t >= CALENDAR_MIN && t <= CALENDAR_MAX;
  for (const r of [stretched, event]) if (r && (!inside(r.start) || !inside(r.end))) return CANNOT_DELETE_SCENE;
  return { stretched, event };
}

/** The scene picked after deleting one: the neighbour that closed the gap, else the previous in its row, else the next. */
export function successorOf(events: Events, sceneId: string, stretched: string | null): string | null {
  if (stretched) return stretched;
  const row = timelineRows(events, events.get(sceneId)!.parentId!).find((r) => r.scenes.includes(sceneId))!;
  const at = row.scenes.indexOf(sceneId);
  return row.scenes[at - 1] ?? row.scenes[at + 1] ?? null;
}
