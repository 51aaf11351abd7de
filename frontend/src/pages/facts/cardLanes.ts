import type { FactsRelations, RelationPair, TimelineEntity, TimelineLane } from "../../bridge/wireFacts";
import { trackMarks, type Mark } from "./relationReading";
import { isFactionLane, isRelationLane, laneChanged, laneTracks, placed, planOrdinal, type Ordinals, type Track } from "./timelineModel";

/** The rows of an opened card, in the order they are drawn. */
export interface LaneRow {
  id: string;
  lane: TimelineLane;
  track: Track;
  label: string;
  multi: boolean;
}

export interface RelationRow {
  id: string;
  label: string;
  marks: Mark[];
  dated: boolean;
  /** The pair of the row; null for the card's own relation notes. */
  pair: RelationPair | null;
}

export interface CardLanes {
  changed: LaneRow[];
  factions: LaneRow[];
  relations: RelationRow[];
  still: { name: string; lane?: LaneRow; relation?: RelationRow }[];
}

export const GROUP_OPEN_LIMIT = 4;

export function cardLanes(
  entity: TimelineEntity,
  relations: FactsRelations | null,
  kindOf: (id: number) => string | undefined,
  nameOf: (id: number) => string,
  ordinals: Ordinals = new Map(),
): CardLanes {
  const out: CardLanes = { changed: [], factions: [], relations: [], still: [] };
  const factionLanes = entity.lanes.filter((l) => !isRelationLane(entity, l) && isFactionLane(entity, l, kindOf));
  for (const lane of entity.lanes) {
    if (isRelationLane(entity, lane)) continue;
    const tracks = laneTracks(lane, nameOf);
    if (factionLanes.includes(lane)) {
      for (const track of tracks) {
        const label = track.targetId === null ? lane.key : factionLanes.length > 1 ? `${track.label} · ${lane.key}` : track.label;
        const row = { id: track.id, lane, track, label, multi: false };
        const changed = track.plans.length > 0 || lane.conflicts.length > 0 || track.segments.some((s) => s.start > 0 || s.stop !== null || s.warning !== null);
        if (changed) out.factions.push(row);
        else out.still.push({ name: label, lane: row });
      }
      continue;
    }
    const rows = tracks.map((track) => ({ id: track.id, lane, track, label: lane.multi ? `${lane.key} · ${track.label}` : lane.key, multi: lane.multi }));
    if (laneChanged(lane)) out.changed.push(...rows);
    else out.still.push(...rows.map((r) => ({ name: r.label, lane: r })));
  }
  if (entity.kind === "person") {
    const relationLanes = entity.lanes.filter((l) => isRelationLane(entity, l));
    const laneMarks = laneRelationMarks(relationLanes, ordinals);
    const pairTargets = new Set<number>();
    for (const track of relations?.tracks ?? []) {
      const { a, b } = track.pair;
      if (a.entityId !== entity.id && b.entityId !== entity.id) continue;
      const other = a.entityId === entity.id ? b : a;
      const marks = relations ? trackMarks(track, relations) : [];
      if (other.entityId !== null) {
        pairTargets.add(other.entityId);
        if (!track.history) joinLaneMarks(marks, laneMarks.get(other.entityId) ?? [], track.marks);
      }
      const row = { id: track.pair.key, label: `与${other.name}`, marks, dated: marks.some((m) => m.at > 0), pair: track.pair };
      if (row.dated) out.relations.push(row);
      else out.still.push({ name: row.label, relation: row });
    }
    // Targets of the card's relation links that no pair track covers still get their row.
    for (const [target, marks] of laneMarks) {
      if (pairTargets.has(target)) continue;
      const name = nameOf(target);
      const self = { key: `person:${entity.id}`, entityId: entity.id, name: entity.name };
      const pair = { key: "", a: self, b: { key: `person:${target}`, entityId: target, name } };
      const sorted = marks.map((m) => m.mark).sort((x, y) => x.at - y.at || Number(x.planned) - Number(y.planned));
      const row = { id: `link:${target}`, label: `与${name}`, marks: sorted, dated: sorted.some((m) => m.at > 0), pair };
      if (row.dated) out.relations.push(row);
      else out.still.push({ name: row.label, relation: row });
    }
    const untargeted = entity.lanes.filter((l) => isRelationLane(entity, l)).flatMap((l) => l.segments.filter((s) => placed(s) && s.row.targetId === null));
    if (untargeted.length > 0) {
      const marks: Mark[] = untargeted.map((s) => ({
        at: s.start,
        stop: s.stop,
        label: s.value,
        stateLabel: s.value,
        affinity: s.relationAffinity ?? null,
        chapterId: s.row.fromChapter,
        edit: null,
        planned: false,
        stateSegment: false,
        row: s.row,
      }));
      const row = { id: "summary", label: "关系概括", marks, dated: marks.some((m) => m.at > 0), pair: null };
      if (row.dated) out.relations.push(row);
      else out.still.push({ name: row.label, relation: row });
    }
  }
  return out;
}

interface LaneMark {
  mark: Mark;
  fromChapter: number | null;
  /** The stop a fact with an until chapter lends to a pair mark at its place. */
  stop: number | null;
}

/** The facts and plans of a person's relation lanes that point to a card, as marks per target. */
function laneRelationMarks(lanes: readonly TimelineLane[], ordinals: Ordinals): Map<number, LaneMark[]> {
  const out = new Map<number, LaneMark[]>();
  const add = (target: number, m: LaneMark) => out.set(target, [...(out.get(target) ?? []), m]);
  for (const lane of lanes) {
    for (const s of lane.segments) {
      if (s.row.targetId === null || !placed(s)) continue;
      const mark: Mark = {
        at: s.start,
        stop: null,
        label: s.value,
        stateLabel: s.value,
        affinity: s.relationAffinity ?? s.row.relationAffinity ?? null,
        chapterId: s.row.fromChapter,
        edit: null,
        planned: false,
        stateSegment: false,
        row: s.row,
      };
      add(s.row.targetId, { mark, fromChapter: s.row.fromChapter, stop: s.row.untilChapter !== null ? s.stop : null });
    }
    for (const p of lane.plans) {
      const at = planOrdinal(p, ordinals);
      if (p.targetId === null || at <= 0) continue;
      const mark: Mark = {
        at,
        stop: null,
        label: p.value,
        stateLabel: p.value,
        affinity: p.relationAffinity ?? null,
        chapterId: p.chapterId,
        edit: null,
        planned: true,
        stateSegment: false,
        planId: p.id,
        note: p.note,
      };
      add(p.targetId, { mark, fromChapter: null, stop: null });
    }
  }
  return out;
}

/**
 * A pair without history takes its person's lane facts as marks, except where
 * a pair mark already sits or a pair edit replaces the fact's chapter; a fact
 * with an end lends its stop to the unplanned pair mark at its place.
 */
function joinLaneMarks(marks: Mark[], lane: readonly LaneMark[], own: RelationTrackMarks) {
  const replaced = new Set(own.flatMap((m) => (m.edit?.replacesChapterId !== undefined ? [m.edit.replacesChapterId] : [])));
  for (const l of lane) {
    const here = marks.find((m) => m.at === l.mark.at && !m.planned && !m.stateSegment);
    if (here && !l.mark.planned && l.stop !== null && here.stop === null) here.stop = l.stop;
    if (marks.some((m) => m.at === l.mark.at) || (l.fromChapter !== null && replaced.has(l.fromChapter))) continue;
    marks.push(l.mark);
  }
  marks.sort((a, b) => a.at - b.at || Number(a.planned) - Number(b.planned));
}

type RelationTrackMarks = FactsRelations["tracks"][number]["marks"];

/** Local storage key of one lane group's fold. */
export const groupKey = (bookPath: string, draftId: number, cardId: number, group: "factions" | "relations") =>
  "quillstead:fact-lane-group:" + JSON.stringify([bookPath, draftId, cardId, group]);

export function readGroupOpen(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

export function writeGroupOpen(key: string, open: boolean): void {
  try {
    if (open) window.localStorage.setItem(key, "1");
    else window.localStorage.removeItem(key);
  } catch {
    // A full or closed storage only forgets the fold.
  }
}
