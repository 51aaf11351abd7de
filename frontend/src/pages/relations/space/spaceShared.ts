import { type RemainingScanChapter } from "../../../bridge/wireRelationScan";
import { type RelationPairState, type RelationPersonRef } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import { type ViewRange } from "../../facts/relationEvents";
import { type PairDialog } from "../pair/PairDialogs";
import { type KeyframeDraft } from "../pair/KeyframeEditor";
import { type PlanDraft } from "../pair/PlanEditor";
import { type MapFilter } from "../relationModel";

export const store = () => useAppStore.getState();

export interface Location {
  pairKey?: string;
  cutoffChapterId?: number;
  planOrdinal?: number;
  chartRange?: ViewRange;
}

export type Overlay =
  | ({ kind: "keyframe" } & KeyframeDraft)
  | ({ kind: "plan" } & PlanDraft)
  | { kind: "plans" }
  | { kind: "queue" }
  | { kind: "pair"; open: PairDialog }
  | { kind: "scan"; resume?: RemainingScanChapter[] }
  | null;

export const FILTERS: [MapFilter, string][] = [
  ["all", "全部"],
  ["recent", "近期变化"],
  ["planned", "有计划"],
];

/** Whether the window still shows what it showed when an action began. */
export function noteWindow(bookPath: string) {
  const { bookRevision, draftId, pageRevision } = store();
  return () => {
    const now = store();
    return (
      now.book?.path === bookPath &&
      now.bookRevision === bookRevision &&
      now.draftId === draftId &&
      now.pageRevision === pageRevision &&
      now.view === "relations" &&
      now.manuscript === null
    );
  };
}

export const actorsOf = (pair: RelationPairState): [RelationPersonRef, RelationPersonRef] => [
  { entityId: pair.a.entityId, name: pair.a.name },
  { entityId: pair.b.entityId, name: pair.b.name },
];
