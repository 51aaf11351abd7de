// The model's answer to "simulate": branches of consequences of a what-if
// change, read strictly against the base era's relations, the cards, the
// change itself and the relations the author marked as fixed.
import type { BoardCard } from "../../../bridge/wireWorld";
import { type Tie, type WorldDocument, tieKey, tiesInForce } from "../model/document";
import type { Draft } from "../model/draft";
import { type Branch, type Operation, type SetTie, type Step, operationKey } from "../model/steps";
import { itemUse } from "../places/relations";
import { broken, isObject, list, text } from "./answerReading";

// The card types at the two ends of each kind the model may set.
const ENDS: Record<string, [string, string]> = {
  holds: ["faction", "place"],
  has: ["faction", "item"],
  needs: ["faction", "item"],
  yields: ["place", "item"],
  at: ["item", "place"],
  stance: ["faction", "faction"],
  cut: ["place", "place"],
  applies: ["rule", "place"],
};

const id = (v: unknown): string => (typeof v === "string" && v.trim() && v.length <= 40 ? v : broken());

/** What "simulate" is sent: the base era's relations with their keys, the cards they touch, the change and the fixed relations. */
export function simulateInput(doc: WorldDocument, draft: Draft, cards: ReadonlyMap<number, BoardCard>) {
  const ties = tiesInForce(doc, draft.baseEra);
  const touched = new Set(ties.flatMap((t) => [t.from, t.to]));
  return {
    cards: [...touched].flatMap((c) => {
      const card = cards.get(c);
      return card ? [{ id: card.id, name: card.name, type: card.type }] : [];
    }),
    relations: ties.map((t) => ({ ...t, key: tieKey(t) })),
    change: draft.change,
    constraints: draft.constraints,
  };
}

function readOperation(v: unknown, ties: readonly Tie[], blocked: ReadonlySet<string>, doc: WorldDocument, cards: ReadonlyMap<number, BoardCard>): Operation {
  if (!isObject(v)) return broken();
  if (v.op === "end") {
    const key = v.key;
    if (typeof key !== "string" || blocked.has(key) || !ties.some((t) => tieKey(t) === key)) return broken();
    return { op: "end", key };
  }
  if (v.op !== "set" || !isObject(v.tie)) return broken();
  const t = v.tie;
  const kind = t.kind;
  if (typeof kind !== "string" || !(kind in ENDS) || t.source !== "ai") return broken();
  const [fromType, toType] = ENDS[kind];
  const from = typeof t.from === "number" ? cards.get(t.from) : undefined;
  const to = typeof t.to === "number" ? cards.get(t.to) : undefined;
  if (!from || !to || from.id === to.id || from.type !== fromType || to.type !== toType) return broken();
  const item = fromType === "item" ? from : toType === "item" ? to : null;
  if (item && itemUse(doc, item.id) === (kind === "at" ? "resource" : "prop")) return broken();
  const tie = { kind, from: from.id, to: to.id, source: "ai" } as SetTie;
  if (kind === "stance" || kind === "cut") tie.label = text(t.label, 60);
  if (kind === "cut") {
    const mode = t.mode;
    const span = t.span;
    if (mode !== "road" && mode !== "water") return broken();
    if (!Array.isArray(span) || span.length !== 2 || !span.every((n) => typeof n === "number" && Number.isFinite(n))) return broken();
    const [start, end] = span as [number, number];
    if (!(start >= 0 && start < end && end <= 1)) return broken();
    const road = ties.some((r) => r.kind === "links" && r.mode === mode && ((r.from === from.id && r.to === to.id) || (r.from === to.id && r.to === from.id)));
    if (!road) return broken();
    tie.mode = mode;
    tie.span = [start, end];
  }
  if (blocked.has(tieKey(tie))) return broken();
  return { op: "set", tie };
}

/** The checked branches of the answer; anything incomplete, repeated or off the board refuses the whole answer. */
export function readBranches(answer: unknown, doc: WorldDocument, draft: Draft, cards: ReadonlyMap<number, BoardCard>): Branch[] {
  if (!isObject(answer)) return broken();
  const ties = tiesInForce(doc, draft.baseEra);
  const tieIds = new Set(ties.map((t) => t.id));
  // Neither a fixed relation nor one the change touches may be changed by a step.
  const blocked = new Set([...draft.constraints.map((c) => c.id), ...draft.change.ops.map(operationKey)]);
  const seen = new Set<string>();
  const fresh = (v: unknown) => {
    const value = id(v);
    if (seen.has(value)) return broken();
    seen.add(value);
    return value;
  };
  return list(answer.branches, 1, 3).map((b): Branch => {
    if (!isObject(b)) return broken();
    const branchId = fresh(b.id);
    const earlier = new Set<string>();
    const steps = list(b.steps, 1, 6).map((s): Step => {
      if (!isObject(s)) return broken();
      const stepId = fresh(s.id);
      const needs = (s.needs === undefined ? [] : list(s.needs, 0, 6)).map((n) => (typeof n === "string" && earlier.has(n) ? n : broken()));
      const basis = list(s.basis, 1, 6).map((n) => (typeof n === "string" && tieIds.has(n) ? n : broken()));
      const ops = list(s.ops, 1, 6).map((o) => readOperation(o, ties, blocked, doc, cards));
      if (new Set(ops.map(operationKey)).size !== ops.length) return broken();
      earlier.add(stepId);
      const leap = s.leap === null || s.leap === undefined ? null : text(s.leap, 120);
      return { id: stepId, text: text(s.text, 60), leap, basis, needs, ops };
    });
    const questions = (b.questions === undefined ? [] : list(b.questions, 0, 4)).map((q) => {
      if (!isObject(q)) return broken();
      return { id: fresh(q.id), text: text(q.text, 60), answer: null };
    });
    return { id: branchId, title: text(b.title, 20), gist: text(b.gist, 120), steps, questions };
  });
}
