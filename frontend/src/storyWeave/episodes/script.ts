// A screenplay draft's view of its weave: the episodes with their scenes, the
// novel chapters each event comes from, the events the novel tells that the
// screenplay does not yet, and the episodes and scenes behind each telling.
import type { Document, Occurrence, Part } from "../model/types";

export interface ScriptScene {
  id: string;
  label: string;
  place: string;
  people: string[];
}

export interface ScriptEpisode {
  episodeId: number;
  ordinal: number;
  scenes: ScriptScene[];
}

export interface ScriptView {
  episodes: ScriptEpisode[];
  sourceRanges: Record<string, string>;
  supplementIds: string[];
  /** (episode chapter id, telling id) pairs the author pinned. */
  anchors: [number, string][];
}

const LIMIT = 20000;
const text = (v: unknown, max = 200) => (typeof v === "string" ? v.slice(0, max) : "");
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The host's screenplay view, bounded and with anything malformed left out; null without one. */
export function readScript(raw: unknown): ScriptView | null {
  if (!isRecord(raw)) return null;
  const episodes = (Array.isArray(raw.episodes) ? raw.episodes : []).slice(0, LIMIT).flatMap((e): ScriptEpisode[] => {
    if (!isRecord(e) || !Number.isSafeInteger(e.episodeId) || !Number.isSafeInteger(e.ordinal)) return [];
    const scenes = (Array.isArray(e.scenes) ? e.scenes : []).slice(0, 500).filter(isRecord);
    return [
      {
        episodeId: e.episodeId as number,
        ordinal: e.ordinal as number,
        scenes: scenes.map((s) => ({
          id: text(s.id),
          label: text(s.label),
          place: text(s.place),
          people: (Array.isArray(s.people) ? s.people : []).slice(0, 50).map((p) => text(p, 40)),
        })),
      },
    ];
  });
  const sourceRanges: Record<string, string> = {};
  if (isRecord(raw.sourceRanges))
    for (const [id, label] of Object.entries(raw.sourceRanges).slice(0, LIMIT)) if (typeof label === "string") sourceRanges[id] = label.slice(0, 200);
  const supplementIds = (Array.isArray(raw.supplementIds) ? raw.supplementIds : []).filter((v): v is string => typeof v === "string").slice(0, LIMIT);
  const anchors = (Array.isArray(raw.anchors) ? raw.anchors : []).filter(
    (a): a is [number, string] => Array.isArray(a) && Number.isSafeInteger(a[0]) && typeof a[1] === "string",
  );
  return { episodes, sourceRanges, supplementIds, anchors };
}

/** The ids of every record some telling names. */
export function toldIds(parts: readonly Part[]): Set<string> {
  const out = new Set<string>();
  for (const p of parts) for (const o of p.occurrences) out.add(o.factId);
  return out;
}

/** Events the novel tells (listed in the source ranges, still present) that no telling names, in document order. */
export function untold(document: Pick<Document, "facts" | "parts">, view: ScriptView): string[] {
  const told = toldIds(document.parts);
  return document.facts.filter((f) => f.id in view.sourceRanges && !told.has(f.id)).map((f) => f.id);
}

/** The label of an untold bar: its origin and whether the novel can supplement it. */
export function untoldLabel(view: ScriptView, id: string): string {
  return `${view.sourceRanges[id]} · ${view.supplementIds.includes(id) ? "待补排" : "待转换"}`;
}

/** Supplement candidates no telling tells yet. */
export function supplementCount(document: Pick<Document, "parts">, view: ScriptView): number {
  const told = toldIds(document.parts);
  return view.supplementIds.filter((id) => !told.has(id)).length;
}

/** Each part's first episode number, counting the sized parts before it. */
export function firstEpisodes(parts: readonly Part[]): Map<string, number> {
  const out = new Map<string, number>();
  let at = 1;
  for (const p of parts) {
    out.set(p.id, at);
    at += p.chapters ?? 0;
  }
  return out;
}

/**
 * The episode numbers a telling covers. `loaded` is its start as loaded: while
 * it has not moved, a pinned episode chapter decides the start.
 */
export function tellingEpisodes(view: ScriptView, telling: Occurrence, partFirst: number, loaded: number | undefined): number[] {
  let start = partFirst + telling.from;
  if (loaded === start) {
    const pin = view.anchors.find((a) => a[1] === telling.id);
    const episode = pin && view.episodes.find((e) => e.episodeId === pin[0]);
    if (episode) start = episode.ordinal;
  }
  return Array.from({ length: telling.span }, (_, i) => start + i);
}

/** The screenplay scenes of those episodes, in episode order, with their episode chapter. */
export function tellingScenes(view: ScriptView, numbers: readonly number[]): (ScriptScene & { episodeId: number })[] {
  const wanted = new Set(numbers);
  return view.episodes
    .filter((e) => wanted.has(e.ordinal))
    .sort((a, b) => a.ordinal - b.ordinal)
    .flatMap((e) => e.scenes.map((s) => ({ ...s, episodeId: e.episodeId })));
}

/** The people of the given scenes, most frequent first, joined by "、". */
export function peopleOf(scenes: readonly ScriptScene[]): string {
  const count = new Map<string, number>();
  for (const s of scenes) for (const p of new Set(s.people)) if (p) count.set(p, (count.get(p) ?? 0) + 1);
  return [...count]
    .sort((a, b) => b[1] - a[1])
    .map(([p]) => p)
    .join("、");
}
