import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api, errorText } from "../../bridge";
import type { MemeView } from "../../bridge/wireMemes";
import { useAppStore } from "../../store/appStore";
import { AUTOSAVE_MS, RISK_LABELS, emptyForm, formFromEntry, formValues, newFormTouched, savePatch, type MemeForm } from "./memesModel";

const store = () => useAppStore.getState();

export const NEW_ENTRY_PENDING = "请先保存或取消这条新词条";
/** Saves that can never succeed however often they are sent. */
const PERMANENT = new Set(["词条已被修改，请重新打开再操作", "找不到这个词条"]);
const STUCK_LEAVE = "这条词条的改动没能保存，请先复制出来或放弃";

export interface MemeEntryFormProps {
  /** The entry to edit; absent for a new entry. */
  entry?: MemeView;
  /** The title a new entry starts with. */
  newTitle?: string;
  onSaved: (entry: MemeView) => void;
  onClose: () => void;
}

/** The typed texts of a form, one block per field, for copying out. */
function formText(form: MemeForm): string {
  const parts: [string, string][] = [
    ["标题", form.title],
    ["释义", form.summary],
    ["用法", form.usage],
    ["来源", form.origin],
    ["其他", form.other],
    ["年代", form.era],
    ["别名", form.aliasText],
    ["标签", form.tagText],
    ["我的笔记", form.note],
  ];
  return parts
    .filter(([, v]) => v !== "")
    .map(([k, v]) => k + "：" + v)
    .join("\n\n");
}

/** Edits an entry, saving by itself while the author types, or creates a self-made one. */
export function MemeEntryForm({ entry, newTitle = "", onSaved, onClose }: MemeEntryFormProps) {
  const creating = entry === undefined;
  const [form, setForm] = useState<MemeForm>(() => (entry ? formFromEntry(entry) : emptyForm(newTitle)));
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState("");
  // A save that can never succeed: its reason; autosave stops and the text stays.
  const [stuck, setStuck] = useState<string | null>(null);
  const formRef = useRef(form);
  const saved = useRef<MemeView | undefined>(entry);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const stuckRef = useRef<string | null>(null);
  const copied = useRef(false);
  const alive = useRef(true);
  const props = useRef({ onSaved });
  useLayoutEffect(() => {
    formRef.current = form;
    props.current = { onSaved };
  });

  const saveStep = useRef((): Promise<void> => {
    const run = chain.current
      .catch(() => undefined)
      .then(async () => {
        const current = formRef.current;
        if (!saved.current) {
          if (newFormTouched(current, newTitle)) throw NEW_ENTRY_PENDING;
          return;
        }
        if (stuckRef.current !== null) {
          if (copied.current) return;
          throw STUCK_LEAVE;
        }
        const patch = savePatch(current, saved.current);
        if (!patch) return;
        if (alive.current) {
          setSaving(true);
          setStatus("正在保存…");
        }
        try {
          const answer = await api.memeUpdate(saved.current.id, patch);
          saved.current = answer;
          if (alive.current) setStatus("已保存");
          props.current.onSaved(answer);
          store().bumpMemesVersion();
        } catch (failure) {
          const text = errorText(failure);
          if (alive.current) {
            setStatus(text);
            if (PERMANENT.has(text)) {
              stuckRef.current = text;
              setStuck(text);
            }
          }
          throw failure;
        } finally {
          if (alive.current) setSaving(false);
        }
      });
    chain.current = run;
    return run;
  }).current;

  // While open, a navigation first saves the form.
  useEffect(() => {
    alive.current = true;
    store().setFlushPending(saveStep);
    return () => {
      alive.current = false;
      if (store().flushPending === saveStep) store().setFlushPending(null);
    };
  }, [saveStep]);

  // Autosave of an existing entry, 750 ms after the last change; letters an
  // input method is still composing are not saved, the chosen text is.
  const composing = useRef(false);
  const [composed, setComposed] = useState(0);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (creating || stuck !== null) return;
    const timer = setTimeout(() => {
      if (!composing.current) void saveStep().catch(() => undefined);
    }, AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [form, composed, creating, stuck, saveStep]);

  const set = (change: Partial<MemeForm>) => setForm((f) => ({ ...f, ...change }));

  const finish = async () => {
    try {
      await saveStep();
      onClose();
    } catch {
      // The status shows why; the form stays open.
    }
  };

  const create = async () => {
    const values = formValues(form);
    setSaving(true);
    setStatus("正在保存…");
    try {
      const made = await api.memeCreate(values, form.note, form.risk);
      if (!alive.current) return;
      saved.current = made;
      onSaved(made);
      onClose();
      store().bumpMemesVersion();
    } catch (failure) {
      if (alive.current) setStatus(errorText(failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const copyOut = async () => {
    try {
      await navigator.clipboard.writeText(formText(form));
      copied.current = true;
      store().showToast("已复制没能保存的内容");
    } catch {
      store().showToast("没能复制，请手动选中文字复制");
    }
  };

  const text = (key: "summary" | "usage" | "origin" | "other" | "note", label: string, rows: number, max: number) => (
    <label className="meme-form-field">
      <span>{label}</span>
      <textarea rows={rows} maxLength={max} value={form[key]} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );
  const line = (key: "title" | "era" | "aliasText" | "tagText", label: string, extra: { placeholder?: string; maxLength?: number; required?: boolean }) => (
    <label className="meme-form-field">
      <span>{label}</span>
      <input type="text" {...extra} value={form[key]} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );

  return (
    <form
      className="meme-form"
      aria-label={creating ? "新建词条" : "编辑词条"}
      onSubmit={(e) => e.preventDefault()}
      onCompositionStart={() => (composing.current = true)}
      onCompositionEnd={() => {
        composing.current = false;
        setComposed((n) => n + 1);
      }}
    >
      <h3>{creating ? "新建词条" : "编辑词条"}</h3>
      {stuck !== null && (
        <div className="meme-form-stuck" role="alert">
          <p>这些改动没能保存：{stuck}。内容还在表单里，可以先复制出来，再放弃。</p>
          <div className="meme-form-actions">
            <button type="button" onClick={() => void copyOut()}>
              复制内容
            </button>
            <button type="button" onClick={onClose}>
              放弃这些改动
            </button>
          </div>
        </div>
      )}
      {line("title", "标题", { maxLength: 160, required: true })}
      {text("summary", "释义", 4, 20000)}
      {text("usage", "用法", 2, 20000)}
      {text("origin", "来源", 2, 20000)}
      {text("other", "其他", 2, 20000)}
      {line("era", "年代", { maxLength: 160 })}
      {line("aliasText", "别名", { placeholder: "用逗号分开" })}
      {line("tagText", "标签", { placeholder: "用逗号分开" })}
      <label className="meme-form-field">
        <span>敏感度</span>
        <select value={form.risk === null ? "" : String(form.risk)} onChange={(e) => set({ risk: e.target.value === "" ? null : Number(e.target.value) })}>
          <option value="">按标签推算</option>
          {RISK_LABELS.map((label, level) => (
            <option key={level} value={String(level)}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {text("note", "我的笔记", 2, 10000)}
      <p className="meme-form-status" aria-live="polite">
        {status}
      </p>
      <div className="meme-form-actions">
        <button type="button" disabled={saving} onClick={onClose}>
          {creating ? "取消" : "放弃未保存的改动"}
        </button>
        <button
          type="button"
          className="meme-main-button"
          disabled={saving || form.title.trim() === "" || (!creating && stuck !== null)}
          onClick={() => void (creating ? create() : finish())}
        >
          {creating ? "保存词条" : "完成"}
        </button>
      </div>
    </form>
  );
}
