import { useState } from "react";
import type { ChapterEntry, Plan, TimelineEntity, TimelineSegment } from "../../bridge/wireFacts";
import { ChapterField, EditorForm, OpenLink } from "./EditorForm";
import { linkFields } from "../lore/cardFields";
import { linkChoices, saveFact, type CardChoice, type EditStep, type FactForm } from "./factEdits";
import { planOrdinal, type Ordinals, type Units } from "./timelineModel";

const AUTO_COLOR = "#6489cc";

export interface EditorProps {
  entity: TimelineEntity;
  laneKey: string | null;
  edited: { segment: TimelineSegment } | { plan: Plan } | { at: number; prefill?: { value: string; targetId: number | null } };
  /** The live cards of the book, offered as link targets. */
  cards: readonly CardChoice[];
  chapters: readonly ChapterEntry[];
  ordinals: Ordinals;
  frontier: number;
  units: Units;
  busy: boolean;
  onSave: (step: EditStep) => void;
  onClose: () => void;
  onMessage: (text: string) => void;
}

/** Beside the end field: 持续 while blank, else the chapter's title or why it cannot end there. */
function untilHint(text: string, start: number, frontier: number, chapters: readonly ChapterEntry[]) {
  const t = text.trim();
  if (!t) return "持续";
  const n = Number(t);
  if (!Number.isInteger(n) || n < 1 || n > frontier) return "未写";
  if (n < start) return "在起始之前";
  return chapters[n - 1]?.title ?? "未写";
}

/** The form of a fact or plan: its key when new, the value, the chapter, a note and a colour. */
export function FactEditor(props: EditorProps) {
  const { entity, edited, units: u, frontier, chapters, ordinals, busy } = props;
  const segment = "segment" in edited ? edited.segment : null;
  const plan = "plan" in edited ? edited.plan : null;
  const lane = props.laneKey === null ? null : (entity.lanes.find((l) => l.key === props.laneKey) ?? null);
  const prefill = "at" in edited ? edited.prefill : undefined;
  const row = segment?.row ?? plan;
  const start = segment ? segment.start : plan ? planOrdinal(plan, ordinals) : "at" in edited ? edited.at : frontier;
  const [form, setForm] = useState<FactForm>(() => ({
    key: props.laneKey ?? "",
    value: row?.value ?? prefill?.value ?? "",
    targetId: row?.targetId ?? prefill?.targetId ?? null,
    action: plan?.action ?? "set",
    n: String(start),
    untilChapter: segment?.row.untilChapter ?? null,
    untilText: segment?.row.untilChapter != null ? String(ordinals.get(segment.row.untilChapter) ?? "") : "",
    note: row?.note ?? "",
    color: row?.color ?? null,
  }));
  const set = (over: Partial<FactForm>) => setForm((f) => ({ ...f, ...over }));
  const n = Number(form.n);
  const planned = plan !== null || n > frontier;
  const chapter = Number.isInteger(n) && n >= 1 ? chapters[n - 1] : undefined;
  const [query, setQuery] = useState("");
  const def = linkFields(entity.kind).find((d) => d.key === form.key.trim());
  const link = def !== undefined || (row?.targetId ?? prefill?.targetId ?? null) !== null || (lane?.segments.some((x) => x.row.targetId !== null) ?? false);
  const choices = link ? linkChoices(props.cards, def ? def.link : null, entity.id, query, form.targetId) : null;
  const targetName = form.targetId === null ? null : (props.cards.find((c) => c.id === form.targetId)?.name ?? null);

  return (
    <EditorForm
      busy={busy}
      save={() => saveFact({ entity, lane, link, multi: lane?.multi ?? false, segment, plan }, form, frontier, chapters, ordinals, u)}
      onSend={props.onSave}
      onClose={props.onClose}
      onMessage={props.onMessage}
    >
      {props.laneKey === null && (
        <label>
          资料项
          <input value={form.key} maxLength={80} list={`fact-keys-${entity.id}`} onChange={(e) => set({ key: e.target.value })} />
          <datalist id={`fact-keys-${entity.id}`}>
            {entity.lanes
              .filter((l) => !(entity.kind === "person" && l.key === "关系"))
              .map((l) => l.key)
              .concat(linkFields(entity.kind).map((d) => d.key))
              .filter((k, i, all) => all.indexOf(k) === i && !(entity.kind === "person" && k === "关系"))
              .map((k) => (
                <option key={k} value={k} />
              ))}
          </datalist>
        </label>
      )}
      {choices && (
        <div className="fact-link-target">
          <label>
            关联对象
            <input type="search" placeholder="搜索设定" aria-label="搜索关联对象" value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
          <select aria-label="选择设定" value={form.targetId ?? ""} onChange={(e) => set({ targetId: e.target.value ? Number(e.target.value) : null })}>
            <option value="">选择设定</option>
            {choices.shown.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
          {choices.more > 0 && <small>还有 {choices.more} 个，请输入名称搜索</small>}
          {targetName !== null && form.targetId !== null && (
            <OpenLink busy={busy} onClose={props.onClose} to={{ view: "lore", entity: form.targetId }}>
              打开「{targetName}」的设定卡 ↗
            </OpenLink>
          )}
        </div>
      )}
      <label>
        {link ? "说明" : "变成"}
        <input value={form.value} maxLength={500} onChange={(e) => set({ value: e.target.value })} />
      </label>
      <ChapterField
        label={planned ? `计划在哪一${u.unit}` : `从第几${u.unit}起`}
        min={planned ? 1 : 0}
        value={form.n}
        onChange={(text) => set({ n: text })}
        hint={n === 0 && !planned ? "从开头起" : chapter ? chapter.title : "未写"}
      />
      {lane?.multi && !planned && (
        <label>
          到哪一{u.unit}结束
          <input
            inputMode="numeric"
            placeholder="持续"
            aria-label={`到哪一${u.unit}结束`}
            value={form.untilText ?? ""}
            onChange={(e) => set({ untilText: e.target.value })}
          />
          <small>{untilHint(form.untilText ?? "", n, frontier, chapters)}</small>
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
    </EditorForm>
  );
}
