// The chosen screenplay event suggestions as weave events, each spread over
// the period by its episodes and told on the episodes it covers.
import type { ScriptWeaveSuggestion } from "../../../bridge/wireScriptWeave";
import { MINUTES_PER_DAY, type Document, type Occurrence, type Part } from "../../../storyWeave/model/types";
import type { StoryPeriod } from "./period";

export interface ScriptEpisode {
  ordinal: number;
  episodeId: number;
}

const freeId = (taken: Set<string>, base: string, first: number) => {
  let n = first;
  while (taken.has(base + n)) n += 1;
  return base + n;
};

/** Every part sized, and a part "剧本" for the episodes the parts cannot hold. */
function sizedParts(parts: Part[], episodes: number): Part[] {
  const sized = parts.map((p) => (p.chapters !== null ? p : { ...p, chapters: Math.max(1, ...p.occurrences.map((o) => o.from + o.span)) }));
  const held = sized.reduce((sum, p) => sum + (p.chapters ?? 0), 0);
  if (held >= episodes) return sized;
  const taken = new Set(parts.map((p) => p.id));
  const id = taken.has("script-ai-part") ? freeId(taken, "script-ai-part-", 2) : "script-ai-part";
  return [...sized, { id, title: "剧本", chapters: episodes - held, units: [], occurrences: [] }];
}

/** Tellings without a unit, or with one the part lacks, come after all units; then by their first position. */
function orderTellings(part: Part): Part {
  const rank = (o: Occurrence) => {
    const index = o.unitId === null ? -1 : part.units.findIndex((u) => u.id === o.unitId);
    return index < 0 ? part.units.length : index;
  };
  return { ...part, occurrences: [...part.occurrences].sort((a, b) => rank(a) - rank(b) || a.from - b.from) };
}

export function placeScriptEvents(
  document: Document,
  suggestions: readonly ScriptWeaveSuggestion[],
  episodeList: readonly ScriptEpisode[],
  period: StoryPeriod,
): { document: Document; imported: number } {
  const episodes = episodeList.length;
  const byOrdinal = new Map(episodeList.map((e) => [e.ordinal, e.episodeId]));
  const parts = sizedParts(document.parts, episodes).map((p) => ({ ...p, occurrences: [...p.occurrences] }));
  const facts = [...document.facts];
  const taken = new Set(facts.map((f) => f.id));
  const tracks = new Set(document.tracks.map((t) => t.id));
  const days = Math.max(1, Math.round((period.end - period.start) / MINUTES_PER_DAY));
  let imported = 0;
  for (const s of suggestions) {
    if (s.title === "" || s.fromEpisode < 1 || s.toEpisode > episodes || s.fromEpisode > s.toEpisode || !tracks.has(s.track)) continue;
    const id = freeId(taken, "script-ai-event-", facts.length + 1);
    taken.add(id);
    const startDay = Math.floor(((s.fromEpisode - 1) * days) / episodes);
    const endDay = Math.max(startDay + 1, Math.ceil((s.toEpisode * days) / episodes));
    const start = period.start + startDay * MINUTES_PER_DAY;
    const end = period.start + endDay * MINUTES_PER_DAY;
    facts.push({ id, title: s.title, track: s.track, start, end, startClock: false, endClock: false, note: s.summary, beats: [] });
    let first = 1;
    for (const part of parts) {
      const size = part.chapters ?? 0;
      const a = Math.max(first, s.fromEpisode);
      const b = Math.min(first + size - 1, s.toEpisode);
      const episodeId = byOrdinal.get(a);
      if (a <= b && episodeId !== undefined)
        part.occurrences.push({
          id: "episode-telling-" + episodeId + "-" + id,
          factId: id,
          unitId: null,
          from: a - first,
          span: b - a + 1,
          note: "",
          beats: [],
        });
      first += size;
    }
    imported += 1;
  }
  if (imported === 0) return { document, imported: 0 };
  const range = document.axisRange;
  const axisRange = range ? { start: Math.min(range.start, period.start), end: Math.max(range.end, period.end) } : { ...period };
  return { document: { ...document, axisRange, facts, parts: parts.map(orderTellings) }, imported };
}
