// Small reads of the working model that splits and deletions share: scenes
// in scene order, an event's envelope, names, and the telling divider.
import type { Occurrence, WorkingFact } from "../../model/types";

export type Events = ReadonlyMap<string, WorkingFact>;

export interface Range {
  start: number;
  end: number;
  startClock: boolean;
  endClock: boolean;
}

/** Scene order: start, then end, then id. */
export function sceneOrder(events: Events, a: string, b: string): number {
  const fa = events.get(a)!;
  const fb = events.get(b)!;
  return fa.start - fb.start || fa.end - fb.end || (a < b ? -1 : a > b ? 1 : 0);
}

/** The scenes of an event in scene order. */
export function scenesOf(events: Events, eventId: string): string[] {
  const out: string[] = [];
  for (const [id, fact] of events) if (fact.parentId === eventId) out.push(id);
  return out.sort((a, b) => sceneOrder(events, a, b));
}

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

/**
 * The tellings that replace one telling divided among n sources: in a sized
 * part they share or split its chapters in place; in a sizeless part each
 * starts at 0, the first keeping the span. The first keeps the record.
 */
export function divideTelling(telling: Occurrence, sources: readonly string[], sized: boolean, newId: () => string): Occurrence[] {
  const n = sources.length;
  const span = telling.span;
  return sources.map((factId, k) => {
    const piece: Occurrence = k === 0 ? { ...telling, factId } : { id: newId(), factId, unitId: telling.unitId, from: 0, span: 1, note: "", beats: [] };
    if (sized) {
      const from = telling.from + Math.min(span - 1, Math.ceil((k * span) / n));
      const end = telling.from + Math.ceil(((k + 1) * span) / n);
      piece.from = from;
      piece.span = Math.max(1, end - from);
    } else {
      piece.from = 0;
      piece.span = k === 0 ? span : 1;
    }
    return piece;
  });
}

/**
 * A part's tellings after removing some: the ones after the first removed
 * close up, each starting where the one now before it ends (on its last
 * chapter when it shared that seam before). Sizeless parts just drop them.
 */
export function closeUp(part: { chapters: number | null; occurrences: readonly Occurrence[] }, ids: readonly string[]): Occurrence[] {
  const gone = new Set(ids);
  const list = part.occurrences;
  const first = list.findIndex((o) => gone.has(o.id));
  if (first < 0) return [...list];
  const kept = list.slice(0, first);
  const rest = list.slice(first + 1).filter((o) => !gone.has(o.id));
  if (part.chapters === null || rest.length === 0) return [...kept, ...rest];
  let before = kept.length > 0 ? kept[kept.length - 1] : null;
  let oldBefore = before;
  let end = before ? before.from + before.span : list[first].from;
  const out = [...kept];
  for (const o of rest) {
    const shared = oldBefore !== null && o.from === oldBefore.from + oldBefore.span - 1;
    const from = shared ? end - 1 : end;
    const placed = from === o.from ? o : { ...o, from };
    out.push(placed);
    oldBefore = o;
    before = placed;
    end = before.from + before.span;
  }
  return out;
}
