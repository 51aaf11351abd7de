// What a bar of an event with scenes marks: the stretches the reading order
// tells, the told instants, and the gaps its scenes leave, in real time.
import type { WorkingFact } from "../model/types";

export interface Stretch {
  start: number;
  end: number;
}

export interface ToldMarks {
  stretches: Stretch[];
  instants: number[];
}

/** The told scenes merged in scene order; nothing when nothing is told or one stretch covers the bar exactly. */
export function toldMarks(bar: Stretch, scenes: readonly string[], events: ReadonlyMap<string, WorkingFact>, told: (id: string) => boolean): ToldMarks {
  const stretches: Stretch[] = [];
  const instants: number[] = [];
  for (const id of scenes) {
    if (!told(id)) continue;
    const s = events.get(id)!;
    if (s.start === s.end) {
      instants.push(s.start);
      continue;
    }
    const last = stretches[stretches.length - 1];
    if (last && s.start <= last.end) last.end = Math.max(last.end, s.end);
    else stretches.push({ start: s.start, end: s.end });
  }
  if (stretches.length === 0 && instants.length === 0) return { stretches, instants };
  const full =
    bar.start === bar.end ? instants.includes(bar.start) : stretches.length === 1 && stretches[0].start === bar.start && stretches[0].end === bar.end;
  if (full) return { stretches: [], instants: [] };
  return { stretches, instants: instants.filter((m) => !stretches.some((s) => m >= s.start && m <= s.end)) };
}

/** The stretches of [from, to) no scene covers, walking the scenes in order with a cursor at the latest end. */
export function gapMarks(from: number, to: number, scenes: readonly string[], events: ReadonlyMap<string, WorkingFact>): Stretch[] {
  if (scenes.length === 0) return [];
  const gaps: Stretch[] = [];
  let cursor = from;
  for (const id of scenes) {
    const s = events.get(id)!;
    if (s.start > cursor && cursor < to) gaps.push({ start: cursor, end: Math.min(s.start, to) });
    cursor = Math.max(cursor, s.end);
  }
  if (cursor < to) gaps.push({ start: cursor, end: to });
  return gaps;
}
