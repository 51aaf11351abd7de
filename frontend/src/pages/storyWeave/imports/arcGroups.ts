// The catalogue's chapters grouped by their top-level arc, the stretches of
// sub-arcs inside each group, and the runs of one arc in catalogue order that
// share out a story period.
import type { Document } from "../../../storyWeave/model/types";

export const CROWDED_PERIOD = "这个时段放不下所有篇章，请选更长的时段。";

export interface ImportArc {
  id: number;
  parentId: number | null;
  title: string;
  color: number;
}

export interface ImportChapter {
  arcId: number | null;
}

export interface Reading {
  arc: ImportArc;
  from: number;
  span: number;
}

export interface ArcGroup {
  arc: ImportArc;
  chapters: number;
  readings: Reading[];
}

export interface Run {
  arcId: number;
  topId: number;
  through: number;
}

export interface Grouping {
  groups: ArcGroup[];
  runs: Run[];
  assigned: number;
  unassignedChapters: number;
}

export interface TitleConflict {
  title: string;
  facts: string[];
  parts: string[];
}

/** Groups in order of their first chapter; a chapter of an unknown arc, or of a third level, stays unassigned. */
export function groupChaptersByArc(arcs: readonly ImportArc[], chapters: readonly ImportChapter[]): Grouping {
  const byId = new Map(arcs.map((arc) => [arc.id, arc]));
  const groups = new Map<number, ArcGroup>();
  const runs: Run[] = [];
  let assigned = 0;
  for (const chapter of chapters) {
    const arc = chapter.arcId === null ? undefined : byId.get(chapter.arcId);
    if (!arc) continue;
    const top = arc.parentId === null ? arc : byId.get(arc.parentId);
    if (!top || top.parentId !== null) continue;
    let group = groups.get(top.id);
    if (!group) groups.set(top.id, (group = { arc: top, chapters: 0, readings: [] }));
    const position = group.chapters;
    group.chapters += 1;
    const last = runs[runs.length - 1];
    if (arc !== top) {
      if (last?.arcId === arc.id) group.readings[group.readings.length - 1].span += 1;
      else group.readings.push({ arc, from: position, span: 1 });
    }
    assigned += 1;
    if (last?.arcId === arc.id) last.through = assigned;
    else runs.push({ arcId: arc.id, topId: top.id, through: assigned });
  }
  return { groups: [...groups.values()], runs, assigned, unassignedChapters: chapters.length - assigned };
}

const hasParent = (fact: { parentId?: string | null }) => fact.parentId !== undefined && fact.parentId !== null;

/** The top arcs' trimmed titles that events without a parent or parts of the weave already bear; one entry per title. */
export function findTitleConflicts(groups: readonly ArcGroup[], document: Document): TitleConflict[] {
  const conflicts: TitleConflict[] = [];
  const seen = new Set<string>();
  for (const group of groups) {
    const title = group.arc.title.trim();
    if (seen.has(title)) continue;
    seen.add(title);
    const facts = document.facts.filter((f) => !hasParent(f) && f.title.trim() === title).map((f) => f.id);
    const parts = document.parts.filter((p) => p.title.trim() === title).map((p) => p.id);
    if (facts.length > 0 || parts.length > 0) conflicts.push({ title, facts, parts });
  }
  return conflicts;
}

export interface ArcImportSummary {
  arcCount: number;
  unassignedChapters: number;
  conflicts: TitleConflict[];
}

export function arcImportSummary(arcs: readonly ImportArc[], chapters: readonly ImportChapter[], document: Document): ArcImportSummary {
  const grouping = groupChaptersByArc(arcs, chapters);
  return { arcCount: grouping.groups.length, unassignedChapters: grouping.unassignedChapters, conflicts: findTitleConflicts(grouping.groups, document) };
}

export interface ArcTimes {
  ranges: Map<number, { start: number; end: number }>;
  withClock: boolean;
}

const GRANULARITIES = [1440, 60, 1];

/**
 * Shares the period among the runs in proportion to the chapters they reach,
 * in whole days, else hours, else minutes; every run gets at least one unit.
 */
export function allocateArcTimes(grouping: Grouping, period: { start: number; end: number }): ArcTimes {
  const { runs, assigned } = grouping;
  const count = runs.length;
  const unit = GRANULARITIES.find((g) => period.start % g === 0 && period.end % g === 0 && (period.end - period.start) / g >= count);
  if (unit === undefined) throw new Error(CROWDED_PERIOD);
  const slots = (period.end - period.start) / unit;
  const ranges = new Map<number, { start: number; end: number }>();
  let cursor = 0;
  runs.forEach((run, k) => {
    // Rounded to the nearest slot, halves upwards, in whole numbers.
    const share = Math.floor((2 * slots * run.through + assigned) / (2 * assigned));
    const end = Math.min(slots - (count - k - 1), Math.max(cursor + 1, share));
    const range = { start: period.start + cursor * unit, end: period.start + end * unit };
    cursor = end;
    // A sub-arc keeps its first run; the top arc reaches to the last run of any of its arcs.
    if (!ranges.has(run.topId)) ranges.set(run.topId, { ...range });
    if (!ranges.has(run.arcId)) ranges.set(run.arcId, { ...range });
    ranges.get(run.topId)!.end = range.end;
  });
  return { ranges, withClock: unit !== 1440 };
}
