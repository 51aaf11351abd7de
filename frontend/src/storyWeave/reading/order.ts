// The reading order's planners: how parts lie along the chapters, how a
// telling of a whole event is divided among its scenes, and where tellings go
// when some are removed or inserted. Plain data in, plain data out.
import { AXIS_CAPACITY, DEFAULT_PART_SIZE, type Document, type Occurrence, type Part } from "../model/types";

/** The fields of a fact the reading order needs; times in (fractional) minutes. */
export interface SourceFact {
  parentId?: string | null;
  start: number;
  end: number;
}

const endOf = (t: Occurrence) => t.from + t.span;
const lastChapterOf = (t: Occurrence) => t.from + t.span - 1;

/** The chapters a part occupies on the reading axis: its own count, or its laid-out size. */
export function partSize(part: Part): number {
  return part.chapters ?? laidOutPart(part).chapters!;
}

/** Each part's first chapter on the whole reading axis, counted from 0. */
export function partOffsets(parts: Part[]): number[] {
  const offsets: number[] = [];
  let at = 0;
  for (const part of parts) {
    offsets.push(at);
    at += partSize(part);
  }
  return offsets;
}

/** A sized part as it is; a sizeless one with its tellings one after another. */
export function laidOutPart(part: Part): Part {
  if (part.chapters !== null) return part;
  let at = 0;
  const occurrences = part.occurrences.map((t) => {
    const placed = t.from === at ? t : { ...t, from: at };
    at += t.span;
    return placed;
  });
  return { ...part, chapters: Math.max(DEFAULT_PART_SIZE, at), occurrences };
}

/** Scenes of an event in scene order: by start, end, then id. */
export function scenesOf(events: Map<string, SourceFact>, eventId: string): string[] {
  const scenes: [string, SourceFact][] = [];
  for (const [id, fact] of events) if (fact.parentId === eventId) scenes.push([id, fact]);
  scenes.sort(([ai, a], [bi, b]) => a.start - b.start || a.end - b.end || (ai < bi ? -1 : ai > bi ? 1 : 0));
  return scenes.map(([id]) => id);
}

/** What a telling of this record tells: a scene itself, an event's scenes, or a bare event. */
export function sourcesOfTelling(events: Map<string, SourceFact>, id: string): string[] {
  const fact = events.get(id);
  if (!fact) return [];
  if (fact.parentId) return [id];
  const scenes = scenesOf(events, id);
  return scenes.length > 0 ? scenes : [id];
}

/** The tellings that replace one telling divided among its sources. */
export function divideTelling(sources: string[], telling: Occurrence, partChapters: number | null, newId: (k: number) => string): Occurrence[] {
  const n = sources.length;
  const span = telling.span;
  return sources.map((factId, k) => {
    let from: number;
    let pieceSpan: number;
    if (partChapters === null) {
      from = 0;
      pieceSpan = k === 0 ? span : 1;
    } else {
      const start = Math.min(span - 1, Math.ceil((k * span) / n));
      const end = Math.ceil(((k + 1) * span) / n);
      from = telling.from + start;
      pieceSpan = Math.max(1, end - start);
    }
    if (k === 0) return { ...telling, factId, from, span: pieceSpan };
    return { id: newId(k), factId, unitId: telling.unitId, from, span: pieceSpan, note: "", beats: [] };
  });
}

/** Document facts by id with their seconds folded into the minutes. */
export function sourceFacts(doc: Document): Map<string, SourceFact> {
  const events = new Map<string, SourceFact>();
  for (const f of doc.facts) {
    events.set(f.id, { parentId: f.parentId, start: f.start + (f.startSecond ?? 0) / 60, end: f.end + (f.endSecond ?? 0) / 60 });
  }
  return events;
}

/** Older books told a whole event that now has scenes: one telling per scene instead. */
export function normaliseWholeEventTellings(doc: Document): Document {
  const events = sourceFacts(doc);
  const withScenes = new Set<string>();
  for (const fact of events.values()) if (fact.parentId) withScenes.add(fact.parentId);
  if (withScenes.size === 0) return doc;
  const used = new Set(doc.parts.flatMap((p) => p.occurrences.map((t) => t.id)));
  const freshId = (base: string) => {
    let id = base;
    for (let i = 1; used.has(id); i++) id = `${base}-${i}`;
    used.add(id);
    return id;
  };
  let changed = false;
  const parts = doc.parts.map((part) => {
    if (!part.occurrences.some((t) => withScenes.has(t.factId) && !events.get(t.factId)?.parentId)) return part;
    changed = true;
    const occurrences = part.occurrences.flatMap((t) => {
      const fact = events.get(t.factId);
      if (!fact || fact.parentId || !withScenes.has(t.factId)) return [t];
      return divideTelling(scenesOf(events, t.factId), t, part.chapters, (k) => freshId(`${t.id}-segment-${k + 1}`));
    });
    return { ...part, occurrences };
  });
  return changed ? { ...doc, parts } : doc;
}

/** Sizeless parts get their laid-out size while the book's chapter total allows it. */
export function normaliseChapterCounts(doc: Document, limit = AXIS_CAPACITY): Document {
  // Every sized part counts, wherever it stands, so the total never passes the limit.
  let left = limit - doc.parts.reduce((sum, p) => sum + (p.chapters ?? 0), 0);
  let changed = false;
  const parts = doc.parts.map((part) => {
    if (part.chapters !== null) return part;
    const laid = laidOutPart(part);
    if (laid.chapters! > left) return part;
    left -= laid.chapters!;
    changed = true;
    return laid;
  });
  return changed ? { ...doc, parts } : doc;
}

/** The page's load normalisation, also what the host compares kept histories against. */
export function normaliseForDisplay(doc: Document): Document {
  return normaliseChapterCounts(normaliseWholeEventTellings(doc));
}

/** The tellings whose chapters cover a chapter of the whole book (counted from 1). */
export function tellingsAtChapter(doc: Document, chapter: number): { part: Part; telling: Occurrence }[] {
  const parts = normaliseForDisplay(doc).parts.map(laidOutPart);
  const offsets = partOffsets(parts);
  const found: { part: Part; telling: Occurrence }[] = [];
  parts.forEach((part, i) => {
    const local = chapter - 1 - offsets[i];
    if (local < 0 || local >= part.chapters!) return;
    for (const telling of part.occurrences) if (telling.from <= local && local < endOf(telling)) found.push({ part, telling });
  });
  return found;
}

/** The index range [start, end) of a unit's tellings in the part's list; null is the group without unit. */
export function unitBounds(part: Part, unitId: string | null, tellings: Occurrence[] = part.occurrences): { start: number; end: number } {
  const rankOf = (id: string | null) => {
    const i = id === null ? -1 : part.units.findIndex((u) => u.id === id);
    return i < 0 ? part.units.length : i;
  };
  const rank = rankOf(unitId);
  let start = 0;
  let count = 0;
  for (const t of tellings) {
    const r = rankOf(t.unitId);
    if (r < rank) start++;
    else if (r === rank) count++;
  }
  return { start, end: start + count };
}

/** The part's tellings once these are removed; later ones close up in a sized part. */
export function planRemoval(part: Part, ids: ReadonlySet<string>): Occurrence[] {
  const list = part.occurrences;
  const first = list.findIndex((t) => ids.has(t.id));
  if (first < 0) return list;
  const before = list.slice(0, first);
  const after = list.slice(first + 1).filter((t) => !ids.has(t.id));
  if (part.chapters === null || after.length === 0) return [...before, ...after];
  const closed: Occurrence[] = [];
  let prevNew = before.at(-1) ?? null;
  let prevOld = prevNew;
  for (const t of after) {
    let from: number;
    if (!prevNew) from = list[first].from;
    else from = endOf(prevNew) - (prevOld && t.from === lastChapterOf(prevOld) ? 1 : 0);
    const placed = from === t.from ? t : { ...t, from };
    closed.push(placed);
    prevOld = t;
    prevNew = placed;
  }
  return [...before, ...closed];
}

export interface InsertionOptions {
  /** A reorder that keeps the tellings' spans back to back. */
  contiguous?: boolean;
  /** Leading tellings that may not move. */
  fixedPrefix?: number;
}

const leastFootprint = (list: Occurrence[]) => list.reduce((sum, t) => sum + t.span - 1, 0);

/** Where new tellings go in a part; null when they do not fit. */
export function planInsertion(
  part: Part,
  added: Occurrence[],
  index: number,
  hint: number | null,
  limit: number | null,
  fresh: boolean,
  { contiguous = false, fixedPrefix = 0 }: InsertionOptions = {},
): { tellings: Occurrence[]; chapters: number | null } | null {
  const list = part.occurrences;
  index = Math.max(0, Math.min(index, list.length));
  if (part.chapters === null) {
    const total = list.reduce((sum, t) => sum + t.span, 0);
    const cap = limit ?? Math.max(DEFAULT_PART_SIZE, total);
    if (total + added.reduce((sum, t) => sum + t.span, 0) > cap) return null;
    const placed = added.map((t) => (t.from === 0 ? t : { ...t, from: 0 }));
    return { tellings: [...list.slice(0, index), ...placed, ...list.slice(index)], chapters: null };
  }
  const cap = Math.min(part.chapters, limit ?? Infinity);
  if (added.length === 0) return { tellings: list, chapters: part.chapters };
  if (leastFootprint(added) > cap - 1 - leastFootprint(list)) return null;
  const overlap = fresh || contiguous ? 0 : 1;
  const prev = index > 0 ? list[index - 1] : null;
  const next = index < list.length ? list[index] : null;
  const earliest = prev ? endOf(prev) - overlap : 0;
  const desired = hint !== null && !contiguous ? hint : prev ? earliest : (next?.from ?? 0);
  const start = Math.max(earliest, Math.min(desired, next ? next.from : cap));
  const placed: Occurrence[] = [];
  let at = start;
  for (const t of added) {
    placed.push(t.from === at ? t : { ...t, from: at });
    at += t.span;
  }
  const following = list.slice(index);
  const shift = following.length > 0 ? Math.max(0, at - overlap - following[0].from) : 0;
  const moved = shift === 0 ? following : following.map((t) => ({ ...t, from: t.from + shift }));
  const planned = [...list.slice(0, index), ...placed, ...moved];
  if (endOf(planned.at(-1)!) <= cap) return { tellings: planned, chapters: part.chapters };
  const fitted = fitWithin(planned, cap, Math.min(fixedPrefix, planned.length));
  return fitted ? { tellings: fitted, chapters: part.chapters } : null;
}

/** Packs the tellings after the fixed ones so the last ends within the limit, or null. */
function fitWithin(planned: Occurrence[], cap: number, fixed: number): Occurrence[] | null {
  const out = planned.slice(0, fixed);
  let reserve = leastFootprint(planned.slice(fixed + 1));
  for (let i = fixed; i < planned.length; i++) {
    const t = planned[i];
    const prev = out.at(-1);
    let from = Math.min(t.from, cap - t.span - reserve);
    if (prev) from = Math.max(from, lastChapterOf(prev));
    from = Math.max(0, from);
    out.push(from === t.from ? t : { ...t, from });
    if (i + 1 < planned.length) reserve -= planned[i + 1].span - 1;
  }
  return out.length === 0 || endOf(out.at(-1)!) <= cap ? out : null;
}

export interface UnitInsertion {
  /** undefined: the planner picks the unit from the neighbours; null: the group without unit. */
  unitId?: string | null;
  hint: number | null;
  limit: number | null;
  fresh: boolean;
  /** A reorder inside one part passes the telling's old index. */
  oldIndex?: number;
  /** The telling is being put on other chapters, not only into another slot. */
  repositioned?: boolean;
}

/** The page's entry to the planner: the unit decides where in the list the tellings may go. */
export function insertWithUnits(part: Part, added: Occurrence[], index: number, opts: UnitInsertion) {
  const list = part.occurrences;
  let unitId = opts.unitId;
  if (unitId === undefined) unitId = list[index - 1]?.unitId ?? list[index]?.unitId ?? part.units[0]?.id ?? null;
  if (unitId !== null && !part.units.some((u) => u.id === unitId)) unitId = null;
  const bounds = unitBounds(part, unitId);
  const at = Math.max(bounds.start, Math.min(index, bounds.end));
  const withUnit = added.map((t) => (t.unitId === unitId ? t : { ...t, unitId }));
  const reorder = opts.oldIndex !== undefined;
  const contiguous = reorder && !opts.repositioned;
  const fixedPrefix = reorder ? Math.min(opts.oldIndex!, at) : 0;
  const plan = planInsertion(part, withUnit, at, contiguous ? null : opts.hint, opts.limit, opts.fresh, { contiguous, fixedPrefix });
  return plan && { ...plan, index: at, unitId };
}
