// The dated facts of the cards along a draft's chapters, the relation tracks
// of its people, and the patches every edit of them travels in.
import { invokeWithDraft } from "./draft";

export type Affinity = "hostile" | "strained" | "neutral" | "friendly" | "close";

export interface FactRow {
  entityId: number;
  key: string;
  value: string;
  targetId: number | null;
  fromChapter: number | null;
  untilChapter: number | null;
  sort: number;
  moved: boolean;
  color?: string;
  note?: string;
  relationAffinity?: Affinity;
  replacesChapter?: number;
  relationBasis?: "stated" | "inferred";
}

export interface Plan {
  id: number | null;
  entityId: number;
  key: string;
  value: string;
  targetId: number | null;
  action: "set" | "end";
  chapterId: number | null;
  ordinal: number | null;
  note: string;
  weaveRef: string | null;
  color?: string;
  relationAffinity?: Affinity;
}

export interface Delta<T> {
  before: T | null;
  after: T | null;
}

export interface Patch {
  facts: Delta<FactRow>[];
  plans: Delta<Plan>[];
  review?: { id: number; before: string; after: string };
  creatingLane?: boolean;
}

export interface FactEvidence {
  chapterId: number;
  chapterTitle: string;
  quote: string;
  startOffset: number | null;
}

export interface TimelineSegment {
  row: FactRow;
  value: string;
  start: number;
  stop: number | null;
  relationAffinity?: Affinity;
  origin: "verified" | "author";
  evidence: FactEvidence | null;
  terminal: boolean;
  warning: string | null;
}

export interface TimelineConflict {
  id: number;
  chapterId: number;
  ordinal: number;
  current: string;
  proposed: string;
  evidence: FactEvidence | null;
}

export interface TimelineLane {
  key: string;
  multi: boolean;
  segments: TimelineSegment[];
  conflicts: TimelineConflict[];
  plans: Plan[];
}

export interface TimelineEntity {
  id: number;
  name: string;
  kind: string;
  lanes: TimelineLane[];
  otherCount: number;
}

export interface ChapterEntry {
  id: number;
  volumeId: number | null;
  title: string;
  wordCount: number;
  changeStatus: string;
  arcId: number | null;
}

export interface ArcEntry {
  id: number;
  parentId: number | null;
  title: string;
  color: number;
  source: string;
  chapters: number;
  firstIndex: number | null;
}

export interface FactsTimeline {
  chapters: ChapterEntry[];
  frontier: number;
  totalChapters: number;
  arcs: ArcEntry[];
  entities: TimelineEntity[];
}

export interface CastEntry {
  key: string;
  entityId: number | null;
  name: string;
}

export interface RelationPair {
  key: string;
  a: CastEntry;
  b: CastEntry;
}

export interface RelationAuthorEdit {
  chapterId: number | null;
  label: string;
  affinity?: Affinity;
  replacesChapterId?: number;
  links?: { untilChapter?: number | null; label?: string; [member: string]: unknown }[];
  basis?: "stated" | "inferred";
}

export interface RelationEvidence {
  id: number;
  chapterId: number;
  quote: string;
  start: number | null;
  end: number | null;
  overview?: "state" | "action" | "inferred" | "hypothesis";
  timeKind?: "recalled" | "current";
  affinity?: Affinity;
  revisedBy?: unknown;
  revelationKind?: string;
}

export interface RelationChange {
  id: number;
  chapterId: number;
  previousLabel: string | null;
  label: string;
  relationKey: string | null;
  kind: "interaction" | "identity";
  direction: string;
  source: "author" | "ai";
  evidence: RelationEvidence[];
  timeKind?: "recalled" | "current";
  affinity?: Affinity;
}

export interface RelationPairState extends RelationPair {
  changes: RelationChange[];
  authorEdits?: RelationAuthorEdit[];
}

export interface TrackMark {
  at: number;
  label: string;
  planned: boolean;
  note?: string;
  affinity: Affinity | null;
  chapterId: number | null;
  planId: number | null;
  edit: RelationAuthorEdit | null;
}

export interface RelationTrack {
  pair: RelationPair;
  marks: TrackMark[];
  history?: RelationPairState;
}

export interface RelationChapter {
  id: number;
  title: string;
  ordinal: number;
  hasContent?: boolean;
  status?: "empty" | "ready" | "pending" | "stale";
  ignored?: boolean;
}

export interface FactsRelations {
  chapters: RelationChapter[];
  lastWrittenOrdinal: number | null;
  tracks: RelationTrack[];
}

export interface PlanPoint {
  ordinal: number;
  label: string;
  note: string;
  affinity?: Affinity;
}

/** One person of a relation edit, as the page names it. */
export interface PersonRef {
  name: string;
  entityId?: number;
}

/** An edit of a pair's relation: applied only while the book still holds `before`. */
export type AffinityChange =
  | { kind: "planEntry"; id: number | null; before: PlanPoint | null; after: PlanPoint | null }
  | { kind: "frame"; chapterId: number | null; before: RelationAuthorEdit | null; after: RelationAuthorEdit | null };

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args, { large: true });

export const factsApi = {
  timeline: (bookPath: string, draftId: number, entityIds?: number[]) =>
    call<FactsTimeline>("facts_timeline", entityIds ? { bookPath, draftId, entityIds } : { bookPath, draftId }),
  relations: (bookPath: string, draftId: number) => call<FactsRelations>("facts_relations", { bookPath, draftId }),
  edit: (bookPath: string, draftId: number, patch: Patch) =>
    call<Patch>("facts_edit", patch.creatingLane ? { bookPath, draftId, patch, creatingLane: true } : { bookPath, draftId, patch }),
  restore: (bookPath: string, draftId: number, patch: Patch) => call<Patch>("facts_restore", { bookPath, draftId, patch }),
  fulfill: (bookPath: string, draftId: number, plan: Plan) => call<Patch>("setting_plan_fulfill", { bookPath, draftId, plan }),
  relationAffinity: (bookPath: string, draftId: number, actors: [PersonRef, PersonRef], change: AffinityChange) =>
    call<number | null>("facts_relation_affinity", { bookPath, draftId, actors, change }),
  review: (bookPath: string, draftId: number, id: number, accept: boolean) => call<Patch>("facts_review", { bookPath, draftId, id, accept }),
};
