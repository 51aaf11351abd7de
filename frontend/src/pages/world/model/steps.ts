// Ticking the steps of a what-if draft's branches: a step brings the steps it
// needs along, and displaces ticked steps that change the same relation.
import { WorldRefusal, tieKey } from "./document";
import type { Tie } from "./document";

export const SUGGESTION_BROKEN = "建议里有不完整、重复或对不上设定的内容，已保留原状，请重试。";

/** A relation as an operation sets it: a tie without its row identity and span. */
export type SetTie = Omit<Tie, "id" | "since" | "until">;

export type Operation = { op: "set"; tie: SetTie; until?: string } | { op: "end"; key: string };

export interface Step {
  id: string;
  text: string;
  leap: string | null;
  basis: string[];
  needs: string[];
  ops: Operation[];
}

export interface Branch {
  id: string;
  title: string;
  gist: string;
  steps: Step[];
  questions: { id: string; text: string; answer: string | null }[];
}

export const operationKey = (op: Operation): string => (op.op === "set" ? tieKey(op.tie) : op.key);

/**
 * The new `picked` after the author toggles `stepId`; the order is the order
 * in which the steps were added. A tick the needs cannot satisfy refuses.
 */
export function toggleStep(branches: readonly Branch[], picked: readonly string[], stepId: string): string[] {
  const steps = new Map<string, Step>();
  for (const branch of branches) for (const step of branch.steps) steps.set(step.id, step);
  const start = steps.get(stepId);
  if (!start) throw new WorldRefusal(SUGGESTION_BROKEN);

  let ticked = [...picked];
  const untick = (id: string) => {
    if (!ticked.includes(id)) return;
    ticked = ticked.filter((other) => other !== id);
    for (const other of [...ticked]) if (steps.get(other)?.needs.includes(id)) untick(other);
  };

  if (ticked.includes(stepId)) {
    untick(stepId);
    return ticked;
  }

  const active = new Set<string>();
  const tick = (step: Step) => {
    if (active.has(step.id)) throw new WorldRefusal(SUGGESTION_BROKEN);
    active.add(step.id);
    for (const need of step.needs) {
      const needed = steps.get(need);
      if (!needed) throw new WorldRefusal(SUGGESTION_BROKEN);
      tick(needed);
    }
    const keys = new Set(step.ops.map(operationKey));
    for (const other of [...ticked]) {
      if (steps.get(other)?.ops.some((op) => keys.has(operationKey(op)))) untick(other);
    }
    if (!step.needs.every((need) => ticked.includes(need))) throw new WorldRefusal(SUGGESTION_BROKEN);
    ticked.push(step.id);
    active.delete(step.id);
  };
  tick(start);
  return ticked;
}
