// The plan editor: where the turn lies ("约" while it is a chart click's
// guess, or the number field once the author adjusts it), its level, label,
// presets and trigger.
import type { Affinity, PlanRecord } from "../../../bridge/wireRelations";
import { Dialog } from "../../../shell/Dialog";
import { LevelField, ProblemLine } from "../LevelField";
import { AFFINITY_LABELS, impliedAffinity, trimText } from "../relationModel";
import { PlanBaselineNote } from "./PlanBaselineNote";
import type { PlanBaseline, PlanDraftState } from "./planDrafts";

export type PlanDraft = Omit<PlanDraftState, "openedUnder"> & { openedUnder?: string };

const PRESETS = [
  ["敌对", "敌对"],
  ["停战", "暂时停战"],
  ["同盟", "同盟"],
  ["亲近", "亲近"],
] as const;

/** A draft of a saved plan, as it was saved. */
export const draftOfPlan = (plan: PlanRecord): PlanDraft => ({
  plan,
  ordinal: plan.targetOrdinal === null ? "" : String(plan.targetOrdinal),
  level: plan.affinity ?? "",
  label: plan.label,
  trigger: plan.trigger,
  approximate: false,
  adjusting: false,
});

/** A new plan at an ordinal; `approximate` when the ordinal is where the chart was clicked. */
export const newPlanDraft = (ordinal: number, level: Affinity | "", approximate: boolean): PlanDraft => ({
  plan: null,
  ordinal: String(ordinal),
  level,
  label: level === "" ? "" : AFFINITY_LABELS[level],
  trigger: "",
  approximate,
  adjusting: false,
});

/** The position line: "约第 {n} {unit}", "第 {n} {unit}" or "{unit}次待定". */
export function planPosition(draft: Pick<PlanDraft, "ordinal" | "approximate">, unit: string): string {
  const n = trimText(draft.ordinal.normalize("NFKC"));
  if (n === "") return `${unit}次待定`;
  return `${draft.approximate ? "约" : ""}第 ${n} ${unit}`;
}

export function PlanEditor(props: {
  draft: PlanDraft;
  unit: string;
  baseline: PlanBaseline;
  busy: string | null;
  problem: string | null;
  onChange: (draft: PlanDraft) => void;
  onRetry: () => void;
  onSave: () => void;
  onDelete: (plan: PlanRecord) => void;
  onDismiss: () => void;
}) {
  const { draft, unit, baseline, busy, onChange } = props;
  const title = draft.plan ? "编辑计划" : "计划转折";
  return (
    <Dialog label={title} className="reldialog" onCancel={props.onDismiss}>
      <h2>{title}</h2>
      {draft.adjusting ? (
        <div className="relplan-ordinal">
          <label>
            {unit}次
            <input inputMode="numeric" autoFocus value={draft.ordinal} onChange={(e) => onChange({ ...draft, ordinal: e.target.value })} />
          </label>
          <button type="button" aria-pressed={trimText(draft.ordinal) === ""} onClick={() => onChange({ ...draft, ordinal: "" })}>
            待定
          </button>
        </div>
      ) : (
        <p className="relplan-ordinal">
          <span data-testid="relplan-position">{planPosition(draft, unit)}</span>
          <button type="button" onClick={() => onChange({ ...draft, adjusting: true, approximate: false })}>
            调整{unit}次
          </button>
        </p>
      )}
      <LevelField level={draft.level} label={draft.label} emptyText={"按关系名称判断"} onChange={(level, label) => onChange({ ...draft, level, label })} />
      <label>
        想变成的关系
        <input value={draft.label} onChange={(e) => onChange({ ...draft, label: e.target.value })} />
      </label>
      <div className="reldialog-presets" role="group" aria-label="常用关系">
        {PRESETS.map(([name, label]) => (
          <button key={name} type="button" onClick={() => onChange({ ...draft, label, level: impliedAffinity(label) ?? "" })}>
            {name}
          </button>
        ))}
      </div>
      <label>
        触发条件（选填）
        <textarea value={draft.trigger} onChange={(e) => onChange({ ...draft, trigger: e.target.value })} />
      </label>
      <PlanBaselineNote baseline={baseline} onRetry={props.onRetry} />
      <ProblemLine text={props.problem} />
      <div className="reldialog-actions">
        {draft.plan && baseline.kind !== "changed" && (
          <button type="button" disabled={busy !== null} onClick={() => props.onDelete(draft.plan!)}>
            {busy ? "正在删除…" : "删除计划"}
          </button>
        )}
        <button type="button" onClick={props.onDismiss}>
          取消
        </button>
        <button
          type="button"
          className="is-primary"
          disabled={busy !== null || baseline.kind === "checking" || baseline.kind === "failed"}
          onClick={props.onSave}
        >
          {busy ? "正在保存…" : baseline.kind === "changed" ? "另存为新计划" : "保存"}
        </button>
      </div>
    </Dialog>
  );
}
