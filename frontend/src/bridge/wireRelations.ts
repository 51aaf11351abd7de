// The relations page's commands: the network read with its pair tokens and
// evidence ids, planned turns, keyframes with their undo record, and the
// decisions on evidence; their records and one typed call per command.
import { invokeWithDraft } from "./draft";

export type Affinity = "hostile" | "strained" | "neutral" | "friendly" | "close";
export type RelationBasis = "stated" | "inferred";
export type RelationKind = "interaction" | "identity";
export type RelationDirection = "forward" | "mutual" | "opposed" | "convergent";

/** A person as relation records name them; entityId null for a name only. */
export interface RelationPersonRef {
  name: string;
  entityId?: number | null;
}

export interface RelationWording {
  label: string;
  basis?: RelationBasis;
}

export interface RelationWordings {
  from: RelationWording;
  to: RelationWording;
}

/** The relation an evidence speaks of, or the author's correction of it. */
export interface RelationCorrection {
  from: RelationPersonRef;
  to: RelationPersonRef;
  label: string;
  kind: RelationKind;
  direction: RelationDirection;
  wordings?: RelationWordings;
}

export interface RelationValues {
  affinity?: Affinity | null;
  wordings: RelationWordings;
}

/** Sent back exactly as the read gave it. */
export interface RelationConflict {
  actors: [RelationPersonRef, RelationPersonRef];
  current: RelationValues;
  proposed: RelationValues;
  affinityBasis?: RelationBasis | null;
}

export type ChapterScanStatus = "empty" | "pending" | "ready" | "stale";

export interface RelationChapter {
  id: number;
  title: string;
  volumeTitle: string | null;
  arcId: number | null;
  arcTitle: string | null;
  ordinal: number;
  hasContent: boolean;
  status: ChapterScanStatus;
  ruleUpdate: boolean;
  contextUpdate: boolean;
  ignored: boolean;
}

/** A person of the network; key is "person:<id>" or "name:<name>". */
export interface RelationCastEntry {
  key: string;
  entityId: number | null;
  name: string;
  storyRole?: string;
}

export interface RelationEvidence {
  /** A public evidence id (positive), or an id that stands for no row. */
  id: number;
  chapterId: number;
  quote: string;
  start?: number;
  end?: number;
  adopted?: true;
  conflict?: RelationConflict;
  overview?: "state" | "inferred" | "hypothesis" | "action";
  timeKind?: "current" | "recalled";
  occurredWhen?: string;
  affinity?: Affinity;
  contactKind?: "meeting" | "call" | "correspondence";
  revelationKind?: "staged" | "controlled" | "impersonated" | "clarified";
  revisedBy?: { id: number; chapterId: number; quote: string; start: number; end: number; kind: string };
  wordings?: RelationWordings;
  wordingActors?: [RelationPersonRef, RelationPersonRef];
}

/** One whole entity_links row, as the keyframe commands compare it. */
export interface LinkRow {
  note?: string | null;
  color?: string | null;
  id: number;
  entityId: number;
  field: string;
  targetId: number;
  label: string;
  relationBasis?: RelationBasis | null;
  sort: number;
  fromChapter: number | null;
  untilChapter: number | null;
  moved: boolean;
  affinity: Affinity | null;
  replacesChapter: number | null;
  fromDirad: number | null;
}

export interface RelationChange {
  id: number;
  chapterId: number;
  previousLabel?: string;
  label: string;
  relationKey?: string;
  kind: RelationKind;
  direction: "aToB" | "bToA" | "mutual" | "opposed" | "convergent";
  source: "author" | "ai";
  evidence: RelationEvidence[];
  timeKind?: "current" | "recalled";
  occurredWhen?: string;
  affinity?: Affinity;
  /** On the map's read, whose changes come without their evidence: whether a piece of it confirms the change. */
  confirmed?: boolean;
  /** Left out when the change was never relabelled. */
  labelHistory?: { chapterId: number; label: string; relationKey?: string; source: "author" | "ai" }[];
}

export interface RelationAuthorEdit {
  chapterId: number | null;
  label: string;
  affinity?: Affinity;
  replacesChapterId?: number;
  links?: LinkRow[];
  basis?: RelationBasis;
}

export interface RelationPairState {
  /** The pair token the plan commands take. */
  key: string;
  a: RelationCastEntry;
  b: RelationCastEntry;
  changes: RelationChange[];
  authorEdits: RelationAuthorEdit[];
}

export interface PendingRelationEvidence {
  evidence: RelationEvidence;
  from: string;
  to: string;
  label: string;
  kind: RelationKind;
  direction: RelationDirection;
  reason: string;
  ignored: boolean;
  adoptable?: true;
  optional?: true;
}

export interface UndatedRelation {
  factOrdinal?: number;
  planOrdinal?: number;
  affinity?: Affinity;
  from: RelationCastEntry;
  to: RelationCastEntry | null;
  label: string;
}

export interface RelationsRead {
  chapters: RelationChapter[];
  cutoffChapterId: number | null;
  latestChapterId: number | null;
  lastWrittenOrdinal: number | null;
  people: RelationCastEntry[];
  pairs: RelationPairState[];
  plannedPairs: { key: string; a: RelationCastEntry; b: RelationCastEntry }[];
  pending: PendingRelationEvidence[];
  undated: UndatedRelation[];
  /** Present once, after the book's links were aligned with its keyframes. */
  alignedCount?: number;
  /** Present on the map's read: its pairs carry their identity changes only, and `pending` holds only the rows a view asked for. */
  counts?: PendingCounts;
  /** Present on the map's read: how many pairs it leaves out (no identity change, no author edit); relations_read_pairs reads them. */
  otherPairs?: number;
  /**
   * Present on a map read whose pairs hold only what they show at these
   * chapters (ids): each pair without author edits keeps the confirmed
   * changes that hold there, dated to the first of them it holds at. Their
   * history, read beside, takes this away.
   */
  stateAt?: number[];
  /** The map read's digest of its pairs and their history, as the history read answers it for the same. */
  historyStamp?: string;
}

/** The map read's count of the pending evidence in place of its rows. */
export interface PendingCounts {
  /** [chapter id, n]: the items the review count counts, per chapter. */
  pendingCounts: [number, number][];
  pendingTotal: number;
  /** Items ignored or optional. */
  pendingSetAside: number;
}

export interface RelationsReadRequest {
  cutoffChapterId?: number | null;
  wholeBook?: boolean;
  /** The map read only: the chapter, besides the last written one, that its pairs' state is for. */
  stateAtChapterId?: number;
}

/** A planned turn; targetOrdinal null while pending (待定). */
export interface PlanRecord {
  id: number;
  targetOrdinal: number | null;
  label: string;
  trigger: string;
  affinity?: Affinity;
}

export interface PlanDraft {
  /** Absent or null: a new plan. */
  id?: number | null;
  targetOrdinal?: number | null;
  label: string;
  trigger?: string;
  affinity?: Affinity | null;
}

export interface PlanMove {
  targetOrdinal: number;
  /** Absent keeps the stored one. */
  label?: string;
  /** Absent keeps the stored one. */
  affinity?: Affinity;
}

export interface UnresolvedEdit {
  id: number;
  /** The stored actors JSON text, untouched. */
  actors: string;
  label: string;
  affinity: Affinity | null;
  replaces: number | null;
  wordings?: string | null;
}

export interface EditScope {
  chapterId: number | null;
  links: LinkRow[];
  unresolved: UnresolvedEdit[];
}

/** What a keyframe command answers; handed back whole to undo it. */
export interface RelationEditUndo {
  actors: [RelationPersonRef, RelationPersonRef];
  before: EditScope[];
  after: EditScope[];
}

export interface RelationEditOptions {
  replacesChapterId?: number | null;
  createOnly?: boolean;
  focusedEntityId?: number | null;
  /** The links the page last saw at the keyframe; absent: not checked. */
  expectedLinks?: LinkRow[] | null;
  labels?: { id: number; label: string }[];
}

/** Absent keeps the stored affinity; null clears it. */
export type AffinityEdit = Affinity | null | undefined;

export type AdoptionOutcome = { status: "adopted"; evidenceId: number } | { status: "skipped"; evidenceId: number; reason: string };

export type RelationReviewDecision =
  | { action: "ignore" }
  | { action: "restore" }
  | { action: "correct"; change: RelationCorrection }
  | { action: "adopt"; change?: RelationCorrection | null }
  | { action: "resolveConflict"; conflict: RelationConflict; useEvidence: boolean };

/** Failures after which the page must read the network again. */
export function asksForRereading(error: string): boolean {
  return error.includes("刚在人物卡里改过") || error.includes("冲突已变化");
}

/** The ids a batch adopted, and the reason of each one it skipped, in order. */
export function splitAdoption(outcomes: AdoptionOutcome[]): {
  adopted: number[];
  skipped: { evidenceId: number; reason: string }[];
} {
  const adopted: number[] = [];
  const skipped: { evidenceId: number; reason: string }[] = [];
  for (const o of outcomes) {
    if (o.status === "adopted") adopted.push(o.evidenceId);
    else skipped.push({ evidenceId: o.evidenceId, reason: o.reason });
  }
  return { adopted, skipped };
}

// An absent affinity is left out of the arguments, so that the command keeps
// the stored one; null is sent and clears it.
const withAffinity = (args: Record<string, unknown>, affinity: AffinityEdit) => (affinity === undefined ? args : { ...args, affinity });

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args, { large: true });

export const relationsApi = {
  read: (bookPath: string, request: RelationsReadRequest = {}) => call<RelationsRead>("relations_read", { bookPath, ...request }),
  planList: (bookPath: string, pairKey: string) => invokeWithDraft<PlanRecord[]>("relations_plan_list", { bookPath, pairKey }),
  planSave: (bookPath: string, pairKey: string, draft: PlanDraft) => invokeWithDraft<PlanRecord>("relations_plan_save", { bookPath, pairKey, draft }),
  planMove: (bookPath: string, pairKey: string, id: number, move: PlanMove) =>
    invokeWithDraft<PlanRecord>("relations_plan_move", { bookPath, pairKey, id, ...move }),
  planDelete: (bookPath: string, pairKey: string, id: number) => invokeWithDraft<null>("relations_plan_delete", { bookPath, pairKey, id }),
  editSave: (
    bookPath: string,
    actors: [RelationPersonRef, RelationPersonRef],
    chapterId: number | null,
    label: string,
    affinity: AffinityEdit,
    options?: RelationEditOptions,
  ) =>
    invokeWithDraft<RelationEditUndo>("relations_edit_save", withAffinity({ bookPath, actors, chapterId, label, ...(options ? { options } : {}) }, affinity)),
  editMove: (
    bookPath: string,
    actors: [RelationPersonRef, RelationPersonRef],
    fromChapterId: number | null,
    toChapterId: number,
    label: string | undefined,
    affinity: AffinityEdit,
    options?: RelationEditOptions,
  ) =>
    invokeWithDraft<RelationEditUndo>(
      "relations_edit_move",
      withAffinity(
        {
          bookPath,
          actors,
          fromChapterId,
          toChapterId,
          ...(label === undefined ? {} : { label }),
          ...(options ? { options } : {}),
        },
        affinity,
      ),
    ),
  editDelete: (bookPath: string, actors: [RelationPersonRef, RelationPersonRef], chapterId: number | null, expectedLinks?: LinkRow[]) =>
    invokeWithDraft<RelationEditUndo>("relations_edit_delete", {
      bookPath,
      actors,
      chapterId,
      ...(expectedLinks ? { expectedLinks } : {}),
    }),
  linksRestore: (bookPath: string, undo: RelationEditUndo) => invokeWithDraft<null>("relations_links_restore", { bookPath, undo }),
  record: (bookPath: string, evidenceId: number, personId: number, label: string) =>
    invokeWithDraft<unknown>("relations_record", { bookPath, evidenceId, personId, label }),
  adoptPending: (bookPath: string, evidenceIds: number[]) => invokeWithDraft<AdoptionOutcome[]>("relations_adopt_pending", { bookPath, evidenceIds }),
  review: (bookPath: string, evidenceId: number, decision: RelationReviewDecision) =>
    invokeWithDraft<null>("relations_review", { bookPath, evidenceId, decision }),
};
