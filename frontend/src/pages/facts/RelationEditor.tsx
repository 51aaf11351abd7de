import { useId, useState } from "react";
import type { ChapterEntry } from "../../bridge/wireFacts";
import { isModuleOn } from "../../modules";
import { useAppStore } from "../../store/appStore";
import { ChapterField, EditorForm, OpenLink } from "./EditorForm";
import { saveRelation, TONES, toneOf, type RelationForm, type RelationOutcome, type RelationTarget } from "./relationEdits";
import type { Units } from "./timelineModel";

export interface RelationEditorProps {
  target: RelationTarget;
  draftId: number;
  chapters: readonly ChapterEntry[];
  frontier: number;
  units: Units;
  names: readonly string[];
  busy: boolean;
  onSend: (out: Exclude<RelationOutcome, { error: string } | { close: true }>) => void;
  onClose: () => void;
  onMessage: (text: string) => void;
}

/** The relation of a pair (or a card's relation note) at one chapter: its word, its tone and its place. */
export function RelationEditor(props: RelationEditorProps) {
  const { target, units: u, busy, chapters } = props;
  const { mark, pair } = target;
  const relationsOn = useAppStore((s) => isModuleOn(s.prefs, "relations"));
  const listId = useId();
  // The form stays as typed across a refused save, so nothing typed is lost.
  const [form, setForm] = useState<RelationForm>(() => ({ label: mark?.label ?? "", tone: null, n: String(mark?.at ?? target.at) }));
  const set = (over: Partial<RelationForm>) => setForm((f) => ({ ...f, ...over }));
  const tone = form.tone ?? toneOf(mark?.affinity);
  const n = Number(form.n);
  const chapter = Number.isInteger(n) && n >= 1 ? chapters[n - 1] : undefined;
  const other = pair ? (pair.a.entityId === target.cardId ? pair.b : pair.a) : null;
  const keyframe = pair !== null && !(mark?.planned ?? false) && !(n > props.frontier);

  return (
    <EditorForm
      label="编辑角色关系"
      busy={busy}
      save={() => saveRelation(target, form, props.frontier, chapters, u)}
      onSend={props.onSend}
      onClose={props.onClose}
      onMessage={props.onMessage}
    >
      <p className="fact-pop-value">{pair ? `${pair.a.name} · ${pair.b.name}` : "关系概括"}</p>
      <label>
        关系
        <input
          value={form.label}
          maxLength={200}
          list={listId}
          placeholder={keyframe ? "未有依据" : "如盟友、诀别"}
          onChange={(e) => set({ label: e.target.value })}
        />
        <datalist id={listId}>
          {props.names.slice(0, 50).map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
      </label>
      <fieldset className="fact-tones">
        <legend>关系倾向</legend>
        {TONES.map((t) => (
          <label key={t.tone}>
            <input type="radio" name={`${listId}-tone`} checked={tone === t.tone} onChange={() => set({ tone: t.tone })} /> {t.name}
          </label>
        ))}
      </fieldset>
      <ChapterField
        label={keyframe ? `从第几${u.unit}起` : `计划在哪一${u.unit}`}
        min={target.at === 0 ? 0 : 1}
        value={form.n}
        onChange={(text) => set({ n: text })}
        hint={n === 0 ? "从开头起" : chapter ? chapter.title : "未写"}
      />
      <div className="fact-editor-links">
        {other?.entityId != null && (
          <OpenLink busy={busy} onClose={props.onClose} to={{ view: "lore", draftScope: props.draftId, entity: other.entityId }}>
            打开对方设定卡 ↗
          </OpenLink>
        )}
        {pair && relationsOn && (
          <OpenLink busy={busy} onClose={props.onClose} to={{ view: "relations", draftScope: props.draftId, entityId: target.cardId, pairKey: pair.key }}>
            查看人物关系 ↗
          </OpenLink>
        )}
      </div>
    </EditorForm>
  );
}
