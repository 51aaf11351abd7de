import type { FactsRelations, RelationPair, TimelineEntity, TimelineLane } from "../../bridge/wireFacts";
import { trackMarks, type Mark } from "./relationReading";
import { isFactionLane, isRelationLane, laneChanged, laneTracks, placed, type Track } from "./timelineModel";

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
  if (entity.kind === "person" && relations) {
    for (const track of relations.tracks) {
      const { a, b } = track.pair;
      if (a.entityId !== entity.id && b.entityId !== entity.id) continue;
      const other = a.entityId === entity.id ? b : a;
      const marks = trackMarks(track, relations);
      const row = { id: track.pair.key, label: `与${other.name}`, marks, dated: marks.some((m) => m.at > 0), pair: track.pair };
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
