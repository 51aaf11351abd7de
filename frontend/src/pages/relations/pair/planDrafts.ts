// The window's plan drafts: a plan being written outlives the relations page
// and a change of view, keyed by the book and the pair's two people, so that
// it comes back when the pair is shown again, even under a new pair token.
import type { Affinity, PlanRecord, RelationPairState } from "../../../bridge/wireRelations";

export interface PlanDraftState {
  /** The saved plan as it was when the draft was opened; null for a new plan. */
  plan: PlanRecord | null;
  /** The pair token the draft was opened under. */
  openedUnder: string;
  ordinal: string;
  level: Affinity | "";
  label: string;
  trigger: string;
}

const MAX_DRAFTS = 64;
const drafts = new Map<string, PlanDraftState>();

/** [bookPath, the two person keys sorted], or the pair token when a person has no key. */
export function planDraftKey(bookPath: string, pair: Pick<RelationPairState, "key" | "a" | "b">): string {
  const keys = [pair.a.key, pair.b.key];
  return JSON.stringify(keys.every((k) => typeof k === "string" && k !== "") ? [bookPath, ...keys.sort()] : [bookPath, pair.key]);
}

export const planDraftOf = (key: string) => drafts.get(key) ?? null;

export function keepPlanDraft(key: string, draft: PlanDraftState) {
  drafts.delete(key);
  drafts.set(key, draft);
  // The oldest drafts go first when the window holds too many.
  while (drafts.size > MAX_DRAFTS) drafts.delete(drafts.keys().next().value!);
}

export const dropPlanDraft = (key: string) => void drafts.delete(key);

export type PlanBaseline = { kind: "ok" } | { kind: "checking" } | { kind: "failed"; text: string } | { kind: "changed" };

const samePlan = (a: PlanRecord, b: PlanRecord) =>
  a.id === b.id && a.targetOrdinal === b.targetOrdinal && a.label === b.label && a.trigger === b.trigger && (a.affinity ?? null) === (b.affinity ?? null);

/**
 * Whether a draft of a saved plan may still save over it. One opened under
 * another pair token is compared with the fresh list: while it loads the save
 * waits, and a plan that is gone or differs is saved as a new plan instead.
 */
export function planBaseline(
  draft: Pick<PlanDraftState, "plan" | "openedUnder">,
  pairKey: string,
  list: PlanRecord[] | null,
  listError: string | null,
): PlanBaseline {
  if (!draft.plan || draft.openedUnder === pairKey) return { kind: "ok" };
  if (listError !== null) return { kind: "failed", text: listError };
  if (list === null) return { kind: "checking" };
  const fresh = list.find((p) => p.id === draft.plan!.id);
  return fresh && samePlan(fresh, draft.plan) ? { kind: "ok" } : { kind: "changed" };
}

/** For tests. */
export const clearPlanDrafts = () => drafts.clear();
