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
  /** The ordinal came from a click on the chart ("约"). */
  approximate: boolean;
  /** The ordinal field is shown. */
  adjusting: boolean;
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

// Plan moves being saved, keyed by [bookPath, pair token]: a pair has one
// draft or one move at a time, and the rule holds across a change of view.
const moves = new Set<string>();
const moveListeners = new Set<() => void>();
export const planMoveKey = (bookPath: string, pairKey: string) => JSON.stringify([bookPath, pairKey]);
export const planMoving = (key: string) => moves.has(key);

export function setPlanMoving(key: string, on: boolean) {
  if (on) moves.add(key);
  else moves.delete(key);
  for (const tell of moveListeners) tell();
}

export function watchPlanMoves(tell: () => void) {
  moveListeners.add(tell);
  return () => void moveListeners.delete(tell);
}

export const PLAN_MOVING = "这对人物的计划正在移动，请稍候。";
export const DRAFT_OPEN = "请先保存或关闭这对人物的计划草稿，再移动计划。";
export const OTHER_DRAFT = "这对人物已有一份未保存的计划草稿，请先保存或关闭它。";

/**
 * Whether a pair may open a plan draft or start a move now: one draft or one
 * move per pair, and no move while a draft is open. Null when it may.
 */
export function planLock(want: "draft" | "move", state: { draftOpen: boolean; moving: boolean }): string | null {
  if (state.moving) return PLAN_MOVING;
  if (want === "move" && state.draftOpen) return DRAFT_OPEN;
  return null;
}

/** For tests. */
export const clearPlanDrafts = () => (drafts.clear(), moves.clear());
