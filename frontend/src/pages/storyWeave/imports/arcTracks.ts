// Which story line each imported event goes on: its parent's line or the
// main line when free there, else a spare line of an earlier import, else a
// new one.
import { TRACK_TONES, type Fact, type Track } from "../../../storyWeave/model/types";

const SPARE = /^manuscript-track-\d+$/;

interface Held {
  id: string;
  start: number;
  end: number;
}

export interface ArcTracks {
  tracks: Track[];
  /** The line for a range, a scene naming its parent; adds a line when none is free. */
  place: (range: { start: number; end: number }, parent: { id: string; track: string } | null) => string;
  /** Marks an item as holding its line over its range. */
  reserve: (id: string, track: string, range: { start: number; end: number }) => void;
}

const firstFree = (taken: Set<string>, base: string) => {
  let n = 1;
  while (taken.has(base + n)) n += 1;
  return n;
};

export function arcImportTracks(lines: readonly Track[], kept: readonly Fact[]): ArcTracks {
  const tracks = lines.map((t) => ({ ...t }));
  const taken = new Set(tracks.map((t) => t.id));
  const held = new Map<string, Held[]>();
  const reserve = (id: string, track: string, range: { start: number; end: number }) => {
    // An instant still holds one minute of its line.
    const end = range.end > range.start ? range.end : range.start + 1;
    const list = held.get(track) ?? [];
    list.push({ id, start: range.start, end });
    held.set(track, list);
  };
  for (const fact of kept) reserve(fact.id, fact.track, fact);
  const spares = tracks.filter((t) => !t.hidden && SPARE.test(t.id)).map((t) => t.id);
  const add = (id: string, title: string) => {
    const track: Track = { id, title, color: tracks.length % TRACK_TONES, hidden: false };
    tracks.push(track);
    taken.add(id);
    return id;
  };
  let main = tracks.find((t) => !t.hidden)?.id;
  if (main === undefined) main = add("track-" + firstFree(taken, "track-"), "主线");
  const free = (track: string, range: { start: number; end: number }, parent: string | null) => {
    const end = range.end > range.start ? range.end : range.start + 1;
    return !(held.get(track) ?? []).some((h) => h.id !== parent && h.start < end && h.end > range.start);
  };
  const place: ArcTracks["place"] = (range, parent) => {
    const candidate = parent ? parent.track : main;
    const parentId = parent?.id ?? null;
    if (free(candidate, range, parentId)) return candidate;
    const spare = spares.find((id) => free(id, range, parentId));
    if (spare !== undefined) return spare;
    const n = firstFree(taken, "manuscript-track-");
    const id = add("manuscript-track-" + n, n === 1 ? "正文篇章" : "正文篇章 " + n);
    spares.push(id);
    return id;
  };
  return { tracks, place, reserve };
}
