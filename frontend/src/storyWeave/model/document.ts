// The page's working model of a document, loaded from the stored form and
// written back as text in the stored key order with the seconds split out.
import { linksForFacts, storedFact, timelineFact } from "../scene/book";
import type { AxisRange, Beat, BeatEndpoint, BeatLink, Document, Fact, Occurrence, Part, TimeFold, Track, WorkingFact } from "./types";

export interface DocumentModel {
  tracks: Track[];
  events: Map<string, WorkingFact>;
  parts: Part[];
  axisRange: AxisRange | null;
  timeFolds: TimeFold[];
  beatLinks: BeatLink[];
}

/**
 * The working form of a checked document. It shares nothing with the given
 * one unless `owned` says the caller hands it over (a document just parsed).
 */
export function loadDocument(document: Document, owned = false): DocumentModel {
  const copy = owned ? document : structuredClone(document);
  const events = new Map<string, WorkingFact>();
  for (const fact of copy.facts) {
    const { id, ...rest } = timelineFact(fact);
    events.set(id, rest);
  }
  return {
    tracks: copy.tracks,
    events,
    parts: copy.parts.map((p) => ({ ...p, chapters: p.chapters ?? null })),
    axisRange: copy.axisRange ?? null,
    timeFolds: copy.timeFolds ?? [],
    beatLinks: copy.beatLinks ?? [],
  };
}

const set = (v: unknown) => v !== undefined && v !== null;
const beat = (b: Beat) => ({ id: b.id, text: b.text });
const endpoint = (e: BeatEndpoint) => ({ event: e.event, scene: e.scene ?? null, beat: e.beat });

function factRecord(id: string, working: WorkingFact): Record<string, unknown> {
  const f = storedFact({ ...working, id }) as Fact;
  const out: Record<string, unknown> = { id };
  if (set(f.parentId)) out.parentId = f.parentId;
  out.title = f.title;
  out.track = f.track;
  if (set(f.color)) out.color = f.color;
  out.start = f.start;
  out.end = f.end;
  if (f.startSecond) out.startSecond = f.startSecond;
  if (f.endSecond) out.endSecond = f.endSecond;
  if (set(f.sceneOpening)) out.sceneOpening = f.sceneOpening;
  if (set(f.sceneEnding)) out.sceneEnding = f.sceneEnding;
  out.startClock = f.startClock;
  out.endClock = f.endClock;
  out.note = f.note;
  out.beats = f.beats.map(beat);
  if (set(f.plotSlots))
    out.plotSlots = f.plotSlots!.map((s) => (set(s.summary) ? { id: s.id, title: s.title, summary: s.summary } : { id: s.id, title: s.title }));
  if (set(f.opening)) out.opening = f.opening;
  if (set(f.ending)) out.ending = f.ending;
  return out;
}

const telling = (o: Occurrence) => ({
  id: o.id,
  factId: o.factId,
  unitId: o.unitId ?? null,
  from: o.from,
  span: o.span,
  note: o.note,
  beats: o.beats.map(beat),
});

function partRecord(p: Part): Record<string, unknown> {
  const out: Record<string, unknown> = { id: p.id, title: p.title };
  if (set(p.summary)) out.summary = p.summary;
  out.chapters = p.chapters ?? null;
  out.units = p.units.map((u) => ({ id: u.id, title: u.title }));
  out.occurrences = p.occurrences.map(telling);
  return out;
}

/** The stored form of the model, as a plain object in the writer's key order. */
export function documentRecord(model: DocumentModel): Document {
  const out: Record<string, unknown> = { version: 1 };
  out.axisRange = model.axisRange ? { start: model.axisRange.start, end: model.axisRange.end } : null;
  if (model.timeFolds.length > 0) out.timeFolds = model.timeFolds.map((f) => ({ start: f.start, end: f.end, collapsed: f.collapsed }));
  out.tracks = model.tracks.map((t) => ({ id: t.id, title: t.title, color: t.color, hidden: t.hidden }));
  out.facts = [...model.events].map(([id, f]) => factRecord(id, f));
  const links = linksForFacts(model.beatLinks, model.events);
  if (links.length > 0) out.beatLinks = links.map((l) => ({ id: l.id, from: endpoint(l.from), to: endpoint(l.to) }));
  out.parts = model.parts.map(partRecord);
  return out as unknown as Document;
}

export function writeDocument(model: DocumentModel): string {
  return JSON.stringify(documentRecord(model));
}
