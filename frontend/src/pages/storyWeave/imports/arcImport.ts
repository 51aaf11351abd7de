// The arc import: every top-level arc with chapters becomes an event spread
// over the story period by its share of chapters, each sub-arc a scene of it,
// and the chapters one reading part per top arc whose tellings follow the
// sub-arcs. A pure function of its inputs; a failure throws the author's text.
import { AXIS_CAPACITY, CALENDAR_MAX, type Document, type Fact, type Occurrence, type Part } from "../../../storyWeave/model/types";
import { allocateArcTimes, findTitleConflicts, groupChaptersByArc, type ArcGroup, type ImportArc, type ImportChapter } from "./arcGroups";
import { arcImportTracks } from "./arcTracks";
import { BAD_PERIOD, validPeriod, type StoryPeriod } from "./period";

export const ARC_EVENT_COLORS = ["#E57B60", "#6B93DF", "#5BA77B", "#D4992F", "#9C7DD1", "#CE729F", "#42A89E", "#BC936A", "#8998A8", "#A1A24B"];
export const OVER_CAPACITY = "导入后会超过故事脉络的 " + AXIS_CAPACITY + " 章上限。";

export interface ArcImportStats {
  importedArcs: number;
  importedEvents: number;
  skippedArcs: number;
  unassignedChapters: number;
}

export interface ArcImportInput {
  arcs: readonly ImportArc[];
  chapters: readonly ImportChapter[];
  period: StoryPeriod;
  document: Document;
  /** Trimmed titles the author chose to replace. */
  overwrite: ReadonlySet<string>;
  /** The weave was never saved (revision 0). */
  unsaved: boolean;
}

const hasParent = (fact: Fact) => fact.parentId !== undefined && fact.parentId !== null;
const empty = (v: unknown) => v === undefined || v === null;

/** The placeholder a new weave starts with: nothing but an empty "fact-2". */
function isDefaultDocument(document: Document): boolean {
  if (document.parts.length !== 0 || document.facts.length !== 1) return false;
  const f = document.facts[0];
  return f.id === "fact-2" && f.title === "" && f.note === "" && f.beats.length === 0 && empty(f.plotSlots) && empty(f.opening) && empty(f.ending);
}

export function paletteColor(color: number): string {
  const index = Number.isInteger(color) ? ((color % 10) + 10) % 10 : 0;
  return ARC_EVENT_COLORS[index];
}

/** Hands out ids from a base, with "-2", "-3", … while the base is taken. */
function idMaker(taken: Set<string>) {
  return (base: string) => {
    let id = base;
    for (let n = 2; taken.has(id); n += 1) id = base + "-" + n;
    taken.add(id);
    return id;
  };
}

interface Kept {
  facts: Fact[];
  parts: Part[];
  beatLinks: Document["beatLinks"];
  axisRange: Document["axisRange"];
}

/** What stays of the weave once the overwritten titles and, for a new weave, the placeholder are gone. */
function keptContent(document: Document, overwritten: ReadonlySet<string>, unsaved: boolean): Kept {
  const removed = new Set(document.facts.filter((f) => !hasParent(f) && overwritten.has(f.title.trim())).map((f) => f.id));
  let axisRange = document.axisRange;
  if (unsaved && isDefaultDocument(document)) {
    removed.add(document.facts[0].id);
    axisRange = null;
  }
  const facts = document.facts.filter((f) => !removed.has(f.id) && !(hasParent(f) && removed.has(f.parentId!)));
  const live = new Set(facts.map((f) => f.id));
  const parts = document.parts
    .filter((p) => !overwritten.has(p.title.trim()))
    .map((p) => ({ ...p, occurrences: p.occurrences.filter((o) => live.has(o.factId)) }));
  // A link to a removed event would leave the weave unreadable.
  const links = document.beatLinks?.filter(
    (l) => live.has(l.from.event) && live.has(l.to.event) && (l.from.scene === null || live.has(l.from.scene)) && (l.to.scene === null || live.has(l.to.scene)),
  );
  return { facts, parts, beatLinks: links, axisRange };
}

export function buildArcImport(input: ArcImportInput): { document: Document; stats: ArcImportStats } {
  const { arcs, chapters, period, document, overwrite, unsaved } = input;
  const grouping = groupChaptersByArc(arcs, chapters);
  const conflicts = new Set(findTitleConflicts(grouping.groups, document).map((c) => c.title));
  const imported = grouping.groups.filter((g) => !conflicts.has(g.arc.title.trim()) || overwrite.has(g.arc.title.trim()));
  const stats: ArcImportStats = {
    importedArcs: imported.length,
    importedEvents: 0,
    skippedArcs: grouping.groups.length - imported.length,
    unassignedChapters: grouping.unassignedChapters,
  };
  if (imported.length === 0) return { document, stats };
  const overwritten = new Set([...conflicts].filter((t) => overwrite.has(t)));
  const kept = keptContent(document, overwritten, unsaved);
  const chaptersAfter = kept.parts.reduce((sum, p) => sum + (p.chapters ?? 0), 0) + imported.reduce((sum, g) => sum + g.chapters, 0);
  if (chaptersAfter > AXIS_CAPACITY) throw new Error(OVER_CAPACITY);
  if (!validPeriod(period)) throw new Error(BAD_PERIOD);
  const times = allocateArcTimes(grouping, period);
  const lines = arcImportTracks(document.tracks, kept.facts);
  const taken = new Set<string>([...kept.facts.map((f) => f.id), ...kept.parts.map((p) => p.id), ...kept.parts.flatMap((p) => p.occurrences.map((o) => o.id))]);
  const newId = idMaker(taken);
  const facts: Fact[] = [];
  const parts: Part[] = [];

  const event = (arc: ImportArc, parent: Fact | null): Fact => {
    const range = times.ranges.get(arc.id)!;
    const track = lines.place(range, parent);
    const fact: Fact = {
      id: newId("manuscript-fact-" + arc.id),
      ...(parent ? { parentId: parent.id } : {}),
      title: arc.title,
      track,
      ...(parent ? {} : { color: paletteColor(arc.color) }),
      start: range.start,
      end: range.end,
      startClock: times.withClock,
      endClock: times.withClock && range.end < CALENDAR_MAX,
      note: "",
      beats: [],
    };
    lines.reserve(fact.id, track, range);
    facts.push(fact);
    return fact;
  };

  const importGroup = (group: ArcGroup) => {
    const top = event(group.arc, null);
    const scenes = new Map<number, Fact>();
    const tellings: Occurrence[] = group.readings.map((reading) => {
      let scene = scenes.get(reading.arc.id);
      if (!scene) scenes.set(reading.arc.id, (scene = event(reading.arc, top)));
      return { id: newId("manuscript-occ-" + reading.arc.id), factId: scene.id, unitId: null, from: reading.from, span: reading.span, note: "", beats: [] };
    });
    parts.push({ id: newId("manuscript-part-" + group.arc.id), title: group.arc.title, chapters: group.chapters, units: [], occurrences: tellings });
  };
  imported.forEach(importGroup);

  stats.importedEvents = facts.length;
  const next: Document = { ...document, tracks: lines.tracks, facts: [...kept.facts, ...facts], parts: [...parts, ...kept.parts] };
  if (kept.axisRange !== document.axisRange) next.axisRange = kept.axisRange;
  if (document.beatLinks !== undefined) next.beatLinks = kept.beatLinks;
  return { document: next, stats };
}
