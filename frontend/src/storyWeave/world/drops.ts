// The targets and appliers of drags on the time axis: a new event from a
// double click, one record dropped on a lane, and a selected group shifted.
// Each planner reads plain data; each applier changes the events in place.
import type { WorkingFact } from "../model/types";
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";
import { snapStep, type Geometry } from "./axis";
import type { Card, TimelineIndex } from "./lanes";
import { groupPlacer, place, shiftTiming, type Blocker, type Member } from "./moves";
import type { Timing } from "./time";

const SECOND = 1 / 60;
const timingOf = (f: Timing): Timing => ({ start: f.start, end: f.end, startClock: f.startClock, endClock: f.endClock });

/** The timing of an event created by a double click at x. */
export function newEventTiming(g: Geometry, x: number): Timing {
  const windowEnd = g.window.start + g.window.span;
  const minute = Math.min(windowEnd, Math.max(g.window.start, g.minuteAt(x)));
  const step = snapStep(g.projSpan);
  const day = step === MINUTES_PER_DAY;
  const rounded = (day ? Math.floor(minute / step) : Math.round(minute / step)) * step;
  const start = Math.max(CALENDAR_MIN, Math.min(rounded, Math.ceil(windowEnd / step) * step - step));
  const reach = g.minuteAt(g.x(start) + 26) - start;
  const steps = Math.min(day ? 30 : 8, Math.max(2, Math.ceil(reach / step)));
  const end = Math.min(start + steps * step, CALENDAR_MAX);
  return { start, end, startClock: !day, endClock: !day && end < CALENDAR_MAX };
}

/** The range a record is moved by: its card's for a bar, else its own. */
export function moveRange(
  index: TimelineIndex,
  events: ReadonlyMap<string, WorkingFact>,
  id: string,
): { start: number; end: number; occupied: number; instant: boolean } {
  const card = index.cards.get(id);
  if (card) return { start: card.start, end: card.end, occupied: card.occupiedEnd, instant: card.start === card.end };
  const f = events.get(id)!;
  return { start: f.start, end: f.end, occupied: f.end + (f.start === f.end ? 1 : 0), instant: f.start === f.end };
}

/** What blocks a record moved onto a line, the moving set left out. */
export function blockersFor(index: TimelineIndex, events: ReadonlyMap<string, WorkingFact>, id: string, track: string, moving: ReadonlySet<string>): Blocker[] {
  const fact = events.get(id)!;
  const out: Blocker[] = [];
  const skip = new Set<string>([id, ...(index.scenesByEvent.get(id) ?? [])]);
  if (fact.parentId) {
    skip.add(fact.parentId);
    for (const sibling of index.scenesByEvent.get(fact.parentId) ?? []) {
      skip.add(sibling);
      if (sibling === id || moving.has(sibling)) continue;
      const s = events.get(sibling)!;
      out.push({ start: s.start, end: s.end + (s.start === s.end ? 1 : 0), instant: s.start === s.end });
    }
  }
  for (const card of index.cardsByTrack.get(track) ?? []) {
    if (skip.has(card.id) || moving.has(card.id) || moving.has(card.event)) continue;
    out.push({ start: card.start, end: card.occupiedEnd, instant: card.start === card.end });
  }
  return out;
}

export interface LaneTarget {
  id: string;
  track: string;
  delta: number;
  start: number;
}

export interface LaneDrag {
  id: string;
  track: string;
  /** The grab point as a minute inside the record's range. */
  grab: number;
  /** The travel of the grab point in minutes (none before 5 px of movement). */
  travel: number;
  direction: -1 | 0 | 1;
}

/** Where one event or scene dragged onto a lane would land, or null. */
export function laneTarget(g: Geometry, index: TimelineIndex, events: ReadonlyMap<string, WorkingFact>, drag: LaneDrag): LaneTarget | null {
  const fact = events.get(drag.id);
  if (!fact) return null;
  const range = moveRange(index, events, drag.id);
  const step = snapStep(g.projSpan);
  const wanted = range.start + Math.round(drag.travel / step) * step;
  const currentTrack = index.cards.get(drag.id)?.track ?? fact.track;
  if (wanted === range.start && drag.track === currentTrack) return null;
  const scene = Boolean(fact.parentId);
  const duration = scene ? range.end - range.start : range.occupied - range.start;
  const max = CALENDAR_MAX - (scene && range.instant ? SECOND : 0);
  const start = place({
    wanted,
    duration,
    blockers: blockersFor(index, events, drag.id, drag.track, new Set()),
    bounds: { min: CALENDAR_MIN, max },
    window: { start: g.window.start, end: g.window.start + g.window.span },
    x: g.x,
    grab: drag.grab - range.start,
    direction: drag.direction,
    instant: range.instant,
  });
  if (start === null || (start === range.start && drag.track === currentTrack)) return null;
  return { id: drag.id, track: drag.track, delta: start - range.start, start };
}

/** Shifts the record and its scenes; a top event's scenes on its old line follow it to the new one. */
export function applyLaneDrop(events: Map<string, WorkingFact>, index: TimelineIndex, target: LaneTarget): void {
  const fact = events.get(target.id)!;
  const oldTrack = fact.track;
  const scenes = fact.parentId ? [] : (index.scenesByEvent.get(target.id) ?? []);
  for (const id of [target.id, ...scenes]) {
    const f = events.get(id)!;
    const moved = shiftTiming(timingOf(f), target.delta);
    const track = id === target.id || (target.track !== oldTrack && f.track === oldTrack) ? target.track : f.track;
    events.set(id, { ...f, ...moved, track });
  }
}

/** The records a group drag moves: the roots and all their scenes. */
export function movingSet(
  index: TimelineIndex,
  events: ReadonlyMap<string, WorkingFact>,
  selected: readonly string[],
): { roots: string[]; moving: Set<string> } {
  const chosen = new Set(selected);
  const roots = selected.filter((id) => {
    const parent = events.get(id)?.parentId;
    return events.has(id) && !(parent && chosen.has(parent));
  });
  const moving = new Set<string>();
  for (const id of roots) {
    moving.add(id);
    for (const s of index.scenesByEvent.get(id) ?? []) moving.add(s);
  }
  return { roots, moving };
}

export function groupMembers(index: TimelineIndex, events: ReadonlyMap<string, WorkingFact>, moving: ReadonlySet<string>): Member[] {
  const members: Member[] = [];
  for (const id of moving) {
    const f = events.get(id);
    if (!f) continue;
    const parentMoves = f.parentId !== undefined && f.parentId !== null && moving.has(f.parentId);
    if (parentMoves && !index.cards.has(id)) continue;
    const range = moveRange(index, events, id);
    const track = index.cards.get(id)?.track ?? f.track;
    members.push({
      start: range.start,
      end: f.parentId ? range.end : range.occupied,
      instant: range.instant,
      blockers: blockersFor(index, events, id, track, moving),
    });
  }
  return members;
}

/** The allowed delta of a group drag, the grab point kept in view when it can. */
export function groupDelta(g: Geometry, members: readonly Member[], grab: number, travel: number): number | null {
  if (travel === 0) return null;
  const step = snapStep(g.projSpan);
  const wanted = Math.round(travel / step) * step;
  const placer = groupPlacer(members);
  const window = { lo: g.window.start - grab, hi: g.window.start + g.window.span - grab };
  const delta = placer.place(wanted, travel > 0 ? 1 : -1, window);
  return delta === 0 ? null : delta;
}

export function applyGroupShift(events: Map<string, WorkingFact>, moving: ReadonlySet<string>, delta: number): void {
  for (const id of moving) {
    const f = events.get(id)!;
    events.set(id, { ...f, ...shiftTiming(timingOf(f), delta) });
  }
}

export type { Card };
