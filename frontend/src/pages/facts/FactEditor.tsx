import { useState } from "react";
import type { ChapterEntry, Plan, TimelineEntity, TimelineSegment } from "../../bridge/wireFacts";
import { saveFact, type EditStep, type FactForm } from "./factEdits";
import { planOrdinal, type Ordinals, type Units } from "./timelineModel";

const AUTO_COLOR = "#6489cc";

export interface EditorProps {
  entity: TimelineEntity;
  laneKey: string | null;
  edited: { segment: TimelineSegment } | { plan: Plan } | { at: number };
  chapters: readonly ChapterEntry[];
  ordinals: Ordinals;
  frontier: number;
  units: Units;
  busy: boolean;
  onSave: (step: EditStep) => void;
  onClose: () => void;
  onMessage: (text: string) => void;
}

/** The form of a fact or plan: its key when new, the value, the chapter, a note and a colour. */
export function FactEditor(props: EditorProps) {
  const { entity, edited, units: u, frontier, chapters, ordinals, busy } = props;
  const segment = "segment" in edited ? edited.segment : null;
  const plan = "plan" in edited ? edited.plan : null;
  const lane = props.laneKey === null ? null : (entity.lanes.find((l) => l.key === props.laneKey) ?? null);
  const row = segment?.row ?? plan;
  const start = segment ? segment.start : plan ? planOrdinal(plan, ordinals) : "at" in edited ? edited.at : frontier;
  const [form, setForm] = useState<FactForm>(() => ({
    key: props.laneKey ?? "",
    value: row?.value ?? "",
    targetId: row?.targetId ?? null,
    action: plan?.action ?? "set",
    n: String(start),
    untilChapter: segment?.row.untilChapter ?? null,
    note: row?.note ?? "",
    color: row?.color ?? null,
  }));
  const set = (over: Partial<FactForm>) => setForm((f) => ({ ...f, ...over }));
  const n = Number(form.n);
  const planned = plan !== null || n > frontier;
  const chapter = Number.isInteger(n) && n >= 1 ? chapters[n - 1] : undefined;
  const link = row?.targetId != null;

  const save = () => {
    const out = saveFact({ entity, lane, link, multi: lane?.multi ?? false, segment, plan }, form, frontier, chapters, ordinals, u);
    if ("error" in out) props.onMessage(out.error);
    else if ("close" in out) props.onClose();
    else props.onSave(out);
  };

  return (
    <form
      className="fact-editor"
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy) save();
      }}
    >
      {props.laneKey === null && (
        <label>
          资料项
          <input value={form.key} maxLength={80} list={`fact-keys-${entity.id}`} onChange={(e) => set({ key: e.target.value })} />
          <datalist id={`fact-keys-${entity.id}`}>
            {entity.lanes
              .filter((l) => !(entity.kind === "person" && l.key === "关系"))
              .map((l) => (
                <option key={l.key} value={l.key} />
              ))}
          </datalist>
        </label>
      )}
      <label>
        {link ? "说明" : "变成"}
        <input value={form.value} maxLength={500} onChange={(e) => set({ value: e.target.value })} />
      </label>
      <label>
        {planned ? `计划在哪一${u.unit}` : `从第几${u.unit}起`}
        <input type="number" min={planned ? 1 : 0} max={99999} value={form.n} onChange={(e) => set({ n: e.target.value })} />
        <small>{n === 0 && !planned ? "从开头起" : chapter ? chapter.title : "未写"}</small>
      </label>
      {lane?.multi && !planned && (
        <label>
          到哪一{u.unit}结束
          <select value={form.untilChapter ?? ""} onChange={(e) => set({ untilChapter: e.target.value ? Number(e.target.value) : null })}>
            <option value="">持续</option>
            {chapters.slice(0, frontier).map((c, i) => (
              <option key={c.id} value={c.id} disabled={i + 1 < n}>
                {c.title}
              </option>
            ))}
          </select>
        </label>
      )}
      <label>
        {plan ? "为什么" : "备注"}
        <input value={form.note} placeholder="给自己留一句备注" maxLength={500} onChange={(e) => set({ note: e.target.value })} />
      </label>
      <div className="fact-editor-color">
        状态条颜色
        <input type="color" aria-label="状态条颜色" value={form.color ?? AUTO_COLOR} onChange={(e) => set({ color: e.target.value })} />
        <button type="button" className="button" disabled={busy || form.color === null} onClick={() => set({ color: null })}>
          {row?.color ? "恢复自动配色" : "自动配色"}
        </button>
      </div>
      <footer>
        <button type="submit" className="button is-primary" disabled={busy}>
          保存
        </button>
      </footer>
    </form>
  );
}
