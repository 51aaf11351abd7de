import { memo, useEffect, useRef, useState, type FocusEvent } from "react";
import type { CardFieldEdit, EntityField, RemovedField } from "../../bridge/api";
import { EditText } from "./CardEditorText";
import { groupId, groupValue, nameTaken, placeholderOf, schemaFields, type FieldGroup, type Timeline } from "./cardFields";
import "./cardEditorFields.css";

/** What the rows need of the editor; the callbacks stay the same for the editor's life. */
export interface FieldRowsContext {
  type: string;
  unit: string;
  entries: string;
  timeline: Timeline | null;
  fields: readonly EntityField[];
  /** Bumped when the rows must show their values afresh (chapters read, a field edit answered). */
  generation: number;
  busy: boolean;
  focusGroup: string | null;
  setValue: (key: string, occurrence: number, value: string) => void;
  setStart: (index: number, chapterId: number) => void;
  leaveValue: () => void;
  edit: (edit: CardFieldEdit, place: string) => Promise<boolean>;
  /** Moves to the field of a taken name: its value, or a link field's picker. */
  goToName: (name: string) => void;
}

interface FieldRowProps {
  ctx: FieldRowsContext;
  fieldKey: string;
  occurrence: number;
  group: FieldGroup | undefined;
  /** Own lines can be renamed and removed. */
  own: boolean;
  error: string | null;
}

/** One line of the card: its name, the value that holds at the frontier, and for a dated row where it starts. */
export const FieldRow = memo(function FieldRow({ ctx, fieldKey, occurrence, group, own, error }: FieldRowProps) {
  const { index, value } = groupValue(ctx.fields, group, ctx.timeline);
  const row = index === null ? null : ctx.fields[index];
  const id = groupId(fieldKey, occurrence);
  const [naming, setNaming] = useState(false);
  const [nameHint, setNameHint] = useState("");
  const name = fieldKey || "未命名的一行";
  const chapter = row?.fromChapter != null && ctx.timeline ? ctx.timeline.chapters.find((c) => c.id === row.fromChapter) : undefined;
  const startGone = row?.fromChapter != null && ctx.timeline !== null && chapter === undefined;

  const rename = (text: string, enter: boolean) => {
    const next = text.trim();
    if (next === fieldKey) return setNaming(false);
    if (next && nameTaken(next, ctx.type, ctx.fields)) {
      if (enter) {
        setNaming(false);
        ctx.goToName(next);
      } else setNameHint("上面已经有了，换个名字，或按回车去写。");
      return;
    }
    setNaming(false);
    void ctx.edit({ type: "rename", key: fieldKey, occurrence, name: next }, id);
  };

  return (
    <div className="lore-field" data-field={fieldKey}>
      <div className="lore-field-name">
        {own && naming ? (
          <EditText
            className="lore-field-rename"
            initial={fieldKey}
            label="这一行的名字"
            maxChars={20}
            autoFocus
            disabled={ctx.busy}
            onLeave={(text) => rename(text, false)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                rename(e.currentTarget.value, true);
              } else if (e.key === "Escape") setNaming(false);
            }}
          />
        ) : own ? (
          <button type="button" className="lore-field-label" title="点一下改名字" disabled={ctx.busy} onClick={() => setNaming(true)}>
            {name}
          </button>
        ) : (
          <span className="lore-field-label">{fieldKey}</span>
        )}
      </div>
      <div className="lore-field-value">
        <EditText
          key={`${id}:${ctx.generation}`}
          initial={value}
          label={name}
          placeholder={own ? "写点什么" : placeholderOf(ctx.type, fieldKey)}
          multiline
          disabled={ctx.busy}
          autoFocus={ctx.focusGroup === id}
          onChange={(text) => ctx.setValue(fieldKey, occurrence, text)}
          onLeave={ctx.leaveValue}
        />
        {startGone && index !== null && (
          <label className="lore-field-since lore-hint-warn">
            起始{ctx.unit}已删除，请重新指定
            <select aria-label={`选择${ctx.entries}`} value="" onChange={(e) => ctx.setStart(index, Number(e.target.value))}>
              <option value="">选择{ctx.entries}</option>
              {ctx.timeline?.chapters.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.title}
                </option>
              ))}
            </select>
          </label>
        )}
        {chapter && value && <span className="lore-field-since">{chapter.title}起</span>}
        {naming && nameHint && <p className="lore-hint">{nameHint}</p>}
        {error && (
          <p className="lore-field-error" role="alert">
            {error}
          </p>
        )}
      </div>
      {own && (
        <button
          type="button"
          className="lore-field-trash"
          title="删掉这一行"
          aria-label={`从这张卡删掉「${name}」`}
          disabled={ctx.busy}
          onClick={() => void ctx.edit({ type: "remove", key: fieldKey, occurrence }, id)}
        >
          删掉
        </button>
      )}
    </div>
  );
});

/** A removed line where it stood, with its undo. */
export function RemovedNotice(props: { name: string; changes: number; busy: boolean; error: string | null; onUndo: () => void }) {
  const { name, changes, busy, error, onUndo } = props;
  return (
    <div className="lore-field lore-field-removed" role="status">
      <span>
        已删掉「{name}」{changes > 0 && `和它的 ${changes} 次变化`}
      </span>
      <button type="button" disabled={busy} onClick={onUndo}>
        撤销
      </button>
      {error && (
        <p className="lore-field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

interface NewRowProps {
  ctx: FieldRowsContext;
  typeLabel: string;
  suggestions: string[] | null;
  removed: readonly RemovedField[];
  /** A restore whose name is taken asks for a new one here. */
  renaming: RemovedField | null;
  error: string | null;
  onRestore: (entry: RemovedField, name?: string) => void;
  onClose: () => void;
}

/** "+ 加一行": a name and a content, with the names other cards use and the removed lines to bring back. */
export function NewRow({ ctx, typeLabel, suggestions, removed, renaming, error, onRestore, onClose }: NewRowProps) {
  const [name, setName] = useState("");
  const [value, setValue] = useState("");
  const row = useRef<HTMLDivElement>(null);
  const typed = useRef({ name, value });
  typed.current = { name, value };
  const trimmed = name.trim();
  const removedMatch = removed.find((r) => r.key === trimmed);
  const taken = trimmed !== "" && !removedMatch && nameTaken(trimmed, ctx.type, ctx.fields);
  const sent = useRef(false);

  useEffect(() => {
    if (renaming) setName("");
  }, [renaming]);

  const add = (withName = typed.current.name) => {
    if (sent.current || ctx.busy) return;
    const { value: content } = typed.current;
    if (!withName.trim() && !content.trim()) return;
    sent.current = true;
    void ctx.edit({ type: "add", name: withName, value: content }, "new").then((done) => {
      sent.current = false;
      if (done) onClose();
    });
  };
  const enter = () => {
    if (renaming) return trimmed && onRestore(renaming, trimmed);
    if (removedMatch) return onRestore(removedMatch);
    add();
  };
  const leave = (e: FocusEvent) => {
    if (renaming || (e.relatedTarget instanceof Node && row.current?.contains(e.relatedTarget))) return;
    const { name: n, value: v } = typed.current;
    if (n.trim() && removed.some((r) => r.key === n.trim())) return;
    if (n.trim() && nameTaken(n, ctx.type, ctx.fields)) return;
    if (n.trim() || v.trim()) add();
  };
  const keys = (e: React.KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      enter();
    } else if (e.key === "Escape" && !typed.current.name.trim() && !typed.current.value.trim()) {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <div className="lore-field lore-field-new" ref={row} onBlur={leave}>
      <div className="lore-field-name">
        <EditText
          key={renaming ? `rename-${renaming.id}` : "name"}
          initial=""
          label="名字"
          placeholder="名字"
          maxChars={20}
          autoFocus
          disabled={ctx.busy}
          onChange={setName}
          onKeyDown={keys}
        />
      </div>
      <div className="lore-field-value">
        {renaming ? (
          <>
            <p className="lore-hint">原名字已被使用，请为找回的行起个新名字</p>
            <button type="button" className="button" disabled={ctx.busy || !trimmed} onClick={() => onRestore(renaming, trimmed)}>
              用这个名字找回
            </button>
          </>
        ) : (
          <EditText initial="" label="内容" placeholder="内容" multiline disabled={ctx.busy} onChange={setValue} onKeyDown={keys} />
        )}
        {!renaming && trimmed === "" && (
          <div className="lore-new-options">
            <p className="lore-hint">只加在这张卡。</p>
            {suggestions && suggestions.length > 0 && (
              <div className="lore-new-choices">
                <span className="lore-hint">别的{typeLabel}写过</span>
                {suggestions.map((s) => (
                  <button key={s} type="button" disabled={ctx.busy} onClick={() => add(s)}>
                    {s}
                  </button>
                ))}
              </div>
            )}
            {removed.length > 0 && (
              <div className="lore-new-choices">
                <span className="lore-hint">删掉的</span>
                {removed.map((r) => (
                  <button key={r.id} type="button" disabled={ctx.busy} onClick={() => onRestore(r)}>
                    找回「{r.key}」
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        {!renaming && taken && (
          <p className="lore-hint">
            「{trimmed}」上面已经有了。
            <button type="button" onClick={() => ctx.goToName(trimmed)}>
              去填写
            </button>
          </p>
        )}
        {!renaming && removedMatch && (
          <p className="lore-hint">
            「{trimmed}」删掉过。
            <button type="button" disabled={ctx.busy} onClick={() => onRestore(removedMatch)}>
              找回
            </button>
          </p>
        )}
        {error && (
          <p className="lore-field-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}

/** Whether a name is one of the type's built-in link fields. */
export const isLinkField = (type: string, name: string) => schemaFields(type).some((d) => d.key === name && d.link.length > 0);
