// Small reads of the working model that splits and deletions share: an
// event's envelope and the names records are shown by.
import type { WorkingFact } from "../../model/types";
import { scenesOf as orderedScenes } from "../../reading/order";

export type Events = ReadonlyMap<string, WorkingFact>;

export interface Range {
  start: number;
  end: number;
  startClock: boolean;
  endClock: boolean;
}

/** The scenes of an event in scene order. */
export const scenesOf = (events: Events, eventId: string): string[] => orderedScenes(events as Map<string, WorkingFact>, eventId);

/** The event's range widened by its scenes, with the clock flags of the records that widen it. */
export function envelope(events: Events, eventId: string): Range {
  const event = events.get(eventId)!;
  const out: Range = { start: event.start, end: event.end, startClock: event.startClock, endClock: event.endClock };
  for (const id of scenesOf(events, eventId)) {
    const scene = events.get(id)!;
    if (scene.start < out.start) {
      out.start = scene.start;
      out.startClock = scene.startClock;
    }
    if (scene.end > out.end) {
      out.end = scene.end;
      out.endClock = scene.endClock;
    }
  }
  return out;
}

/** The name a record is shown by. */
export function nameOf(fact: WorkingFact | undefined): string {
  if (!fact) return "";
  return fact.title.trim() || (fact.parentId ? "未命名子事件" : "未命名事件");
}

/** A minute off midnight carries a clock. */
export const clockAt = (minute: number) => minute % 1440 !== 0;
