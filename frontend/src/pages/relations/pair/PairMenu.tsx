// The "⋯" menus of the relations page, and the plan list the pair view's
// menu opens.
import type { ReactNode } from "react";
import type { PlanRecord } from "../../../bridge/wireRelations";
import { Dialog } from "../../../shell/Dialog";
import { MenuButton } from "../../../shell/PopupMenu";
import "./pair.css";
import type { CoursePoint } from "../relationModel";

/** "⋯" (更多操作): each entry closes the menu before it runs. */
export function MoreMenu({ entries, tour }: { entries: ([string, () => void] | false | ReactNode)[]; tour?: string }) {
  return (
    <span className="relspace-morewrap" data-tour-id={tour}>
      <MenuButton className="relspace-more" menuClassName="tab-menu relspace-menu" label="更多操作" content="⋯">
        {(close) =>
          entries.map((entry, i) =>
            Array.isArray(entry) ? (
              <button key={i} type="button" role="menuitem" onClick={() => (close(), entry[1]())}>
                {entry[0]}
              </button>
            ) : (
              entry || null
            ),
          )
        }
      </MenuButton>
    </span>
  );
}

/** The pair's author keyframes as the menu lists them: "开篇", "全局" or "第 {n} {unit}", and the label. */
export const keyframeEntry = (p: CoursePoint, unit: string) =>
  `${p.chapterId === null ? ((p.edit?.links?.length ?? 0) > 0 ? "开篇" : "全局") : `第 ${p.ordinal} ${unit}`} · ${p.label || "未有依据"}`;

/** Plans by target ordinal, the ones without one last, then by id. */
export const sortedPlans = (plans: readonly PlanRecord[]) =>
  [...plans].sort((x, y) => (x.targetOrdinal ?? Infinity) - (y.targetOrdinal ?? Infinity) || x.id - y.id);

export function planEntry(plan: PlanRecord, limit: number, unit: string) {
  const at = plan.targetOrdinal === null ? `${unit}次待定` : `第 ${plan.targetOrdinal} ${unit}`;
  return `${at}${plan.targetOrdinal !== null && plan.targetOrdinal <= limit ? ` · 已到目标${unit}` : ""} · ${plan.label}`;
}

export function PlanList(props: {
  plans: PlanRecord[];
  loading: boolean;
  error: string | null;
  problem: string | null;
  limit: number;
  unit: string;
  onRetry: () => void;
  /** Whether an ordinal lies in the chart's visible range. */
  visible: (ordinal: number) => boolean;
  onLocate: (plan: PlanRecord) => void;
  onNew: () => void;
  onOpen: (plan: PlanRecord) => void;
  onClose: () => void;
}) {
  return (
    <Dialog label="关系计划" className="reldialog" onCancel={props.onClose}>
      <h2>关系计划</h2>
      <button type="button" onClick={props.onNew}>
        ＋计划转折
      </button>
      {props.loading && <p>正在读取计划…</p>}
      {props.error && (
        <p className="relspace-problem">
          {props.error}
          <button type="button" onClick={props.onRetry}>
            重试
          </button>
        </p>
      )}
      {props.problem && (
        <p className="relspace-problem" role="alert">
          {props.problem}
        </p>
      )}
      {!props.loading && !props.error && props.plans.length === 0 && (
        <p className="relplan-empty">
          还没有计划转折。计划转折记下两人在还没写到的{props.unit}里想变成的关系，写到那里前可以随时改。点「＋计划转折」，或在图上「计划 ·
          还没写到」的区域点一下添加。
        </p>
      )}
      <ul>
        {sortedPlans(props.plans).map((plan) => (
          <li key={plan.id}>
            <button type="button" onClick={() => props.onOpen(plan)}>
              {planEntry(plan, props.limit, props.unit)}
            </button>
            {plan.targetOrdinal !== null && !props.visible(plan.targetOrdinal) && (
              <button
                type="button"
                className="relplan-locate"
                aria-label={`定位 ${planEntry(plan, props.limit, props.unit)}`}
                onClick={() => props.onLocate(plan)}
              >
                定位
              </button>
            )}
          </li>
        ))}
      </ul>
      <div className="reldialog-actions">
        <button type="button" onClick={props.onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}
