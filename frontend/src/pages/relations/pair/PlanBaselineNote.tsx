import type { PlanBaseline } from "./planDrafts";

/** What the plan editor says while a draft of a saved plan is checked against the fresh list. */
export function PlanBaselineNote({ baseline, onRetry }: { baseline: PlanBaseline; onRetry: () => void }) {
  if (baseline.kind === "ok") return null;
  if (baseline.kind === "checking") return <p className="relplan-baseline">正在核对原计划…</p>;
  if (baseline.kind === "failed")
    return (
      <p className="relplan-baseline relspace-problem">
        无法核对原计划。{baseline.text}
        <button type="button" onClick={onRetry}>
          重试
        </button>
      </p>
    );
  return <p className="relplan-baseline">原计划的保存版本已变化。可以将草稿另存为新计划。</p>;
}
