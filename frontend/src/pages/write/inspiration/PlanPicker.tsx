import { useState } from "react";
import { Dialog } from "../../../shell/Dialog";
import { PickerSearch, PLAN_MAX, rowText, usePickerSearch } from "./InspirationPicker";
import "../../inspiration/inspiration.css";
import "./inspirationPicker.css";

/**
 * The picker's multiple mode, for the story weave planner: up to five items
 * with a planning text, answered in the order they were chosen, or null when
 * cancelled.
 */
export function PlanPicker({ actionLabel, onDone }: { actionLabel: string; onDone: (ids: number[] | null) => void }) {
  const { search, setSearch, items, status } = usePickerSearch("", true);
  const [chosen, setChosen] = useState<number[]>([]);
  const toggle = (id: number, on: boolean) =>
    setChosen((ids) => (on ? (ids.length < PLAN_MAX && !ids.includes(id) ? [...ids, id] : ids) : ids.filter((x) => x !== id)));
  return (
    <Dialog label="选择编排灵感" className="insp-plan-picker" onCancel={() => onDone(null)}>
      <h2>选择编排灵感</h2>
      <p className="insp-picker-help">{"选择 1–" + PLAN_MAX + " 条灵感。灵感素材只发送选中项的文字和备注。图片可用备注或已识别的文字。"}</p>
      <div className="insp-picker">
        <PickerSearch search={search} setSearch={setSearch} status={status} />
        <ul className="insp-picker-rows">
          {items?.map((item) => {
            const on = chosen.includes(item.id);
            return (
              <li key={item.id}>
                <label className="insp-picker-text">
                  <input
                    type="checkbox"
                    aria-label={"选中灵感 #" + item.id}
                    checked={on}
                    disabled={!on && chosen.length >= PLAN_MAX}
                    onChange={(e) => toggle(item.id, e.target.checked)}
                  />
                  {rowText(item, true)}
                </label>
              </li>
            );
          })}
        </ul>
      </div>
      <div className="insp-plan-chosen">
        {chosen.map((id) => (
          <button key={id} type="button" onClick={() => toggle(id, false)}>
            {"#" + id + " ×"}
          </button>
        ))}
      </div>
      <div className="insp-dialog-actions">
        <button type="button" onClick={() => onDone(null)}>
          取消
        </button>
        <button type="button" className="primary" disabled={chosen.length === 0} onClick={() => onDone(chosen)}>
          {actionLabel}（{chosen.length}）
        </button>
      </div>
    </Dialog>
  );
}
