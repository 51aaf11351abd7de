import { useEffect, useRef, useState } from "react";
import { api, type BiographyEdit, type BiographyLayout, type BiographySection } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { EditText } from "./CardEditorText";
import {
  additionFor,
  checkBiographyEdit,
  editNotice,
  hiddenItems,
  itemText,
  newItemKey,
  relationLines,
  sectionProgress,
  SECTIONS,
  visibleItems,
  writtenSummary,
  type Biography,
} from "./cardBiography";
import "./cardEditorBiography.css";

const NOTICE_MS = 6500;

export interface BiographyProps {
  bookPath: string;
  layout: BiographyLayout;
  biography: Biography | null;
  /** The labelled person relations in either direction, for "按关系生成". */
  relations: { holder: string; other: string; label: string }[];
  onText: (key: string, text: string) => void;
  onLayout: (layout: BiographyLayout) => void;
}

/** A person's biography: the book-wide items in four sections, and the editing of those items for the whole book. */
export function CardBiography({ bookPath, layout, biography, relations, onText, onLayout }: BiographyProps) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState<{ text: string; undo: BiographyEdit | null } | null>(null);
  // The relations text is rebuilt into its field, which then shows the new text.
  const [generation, setGeneration] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);

  const items = visibleItems(layout);
  const hidden = hiddenItems(layout);

  const send = async (edit: BiographyEdit) => {
    const refused = checkBiographyEdit(layout, edit);
    if (refused) return setError(refused);
    setBusy(true);
    setError("");
    try {
      const next = await api.editBiographyItem(bookPath, layout, edit);
      onLayout(next);
      const undo: BiographyEdit | null = edit.type === "hide" ? { type: "restore", key: edit.key } : null;
      setNotice({ text: editNotice(edit, layout), undo });
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
    } catch (failure) {
      setError(errorText(failure));
      // What the book holds now, so the next edit is judged against it.
      await api.getBiographyLayout(bookPath).then(onLayout, () => undefined);
    } finally {
      setBusy(false);
    }
  };

  const generated = relationLines(relations);
  return (
    <section className="lore-card-section lore-bio" aria-label="人物小传">
      <button type="button" className="lore-bio-summary" aria-expanded={open} onClick={() => setOpen(!open)}>
        人物小传 <span className="lore-hint">{writtenSummary(layout, biography)}</span>
      </button>
      <p className="lore-hint">记下故事开始时的人物设定。小传不会随剧情变化，AI 也不会参考。</p>
      {!open && (
        <p className="lore-bio-progress">
          {sectionProgress(layout, biography)
            .filter((p) => p.total > 0)
            .map((p) => `${p.label} ${p.written}/${p.total}`)
            .join(" · ")}
        </p>
      )}
      {open && (
        <>
          <div className="lore-bio-tools">
            <button type="button" className="lore-inline" onClick={() => setEditing(!editing)}>
              {editing ? "完成" : "增删条目"}
            </button>
          </div>
          {editing && <p className="lore-hint">全书人物共用这些条目，每个人的内容分别保存。</p>}
          {SECTIONS.map((section) => (
            <div key={section.id} className="lore-bio-section">
              <h4>{section.label}</h4>
              {items
                .filter((i) => i.section === section.id)
                .map((item) => (
                  <div key={item.key} className="lore-bio-item">
                    {editing && !item.builtIn ? (
                      <EditText
                        className="lore-bio-label"
                        initial={item.label}
                        label={`「${item.label}」的名字`}
                        maxChars={12}
                        disabled={busy}
                        onLeave={(text) => text.trim() !== item.label && void send({ type: "rename", key: item.key, label: text })}
                      />
                    ) : (
                      <span className="lore-bio-label">{item.label}</span>
                    )}
                    <EditText
                      key={item.key === "relationships" ? `rel-${generation}` : item.key}
                      initial={itemText(biography, item.key)}
                      label={item.label}
                      multiline={item.key !== "fullName"}
                      rows={2}
                      onChange={(text) => onText(item.key, text)}
                    />
                    {item.key === "relationships" && (
                      <span>
                        <button
                          type="button"
                          className="lore-inline"
                          disabled={!generated}
                          title={generated ? undefined : "人物卡上还没有可填入的关系"}
                          onClick={() => {
                            onText(item.key, generated);
                            setGeneration((g) => g + 1);
                          }}
                        >
                          按关系生成
                        </button>
                        {!generated && <span className="lore-hint">人物卡上还没有可填入的关系</span>}
                      </span>
                    )}
                    {editing && item.key !== "fullName" && (
                      <button type="button" className="lore-inline" disabled={busy} onClick={() => void send({ type: "hide", key: item.key })}>
                        从全书删掉
                      </button>
                    )}
                  </div>
                ))}
              {editing && <AddItem section={section.id} label={section.label} suggestions={section.suggestions} layout={layout} busy={busy} onSend={send} />}
            </div>
          ))}
          {editing && hidden.length > 0 && (
            <div className="lore-bio-hidden">
              <h4>删掉的</h4>
              {hidden.map((item) => (
                <button key={item.key} type="button" disabled={busy} onClick={() => void send({ type: "restore", key: item.key })}>
                  找回「{item.label}」{itemText(biography, item.key).trim() && <span className="lore-badge">写过</span>}
                </button>
              ))}
            </div>
          )}
        </>
      )}
      {error && (
        <p className="lore-field-error" role="alert">
          {error}
        </p>
      )}
      {notice && (
        <p className="lore-bio-notice" role="status">
          {notice.text}
          {notice.undo && (
            <button type="button" className="lore-inline" disabled={busy} onClick={() => notice.undo && void send(notice.undo)}>
              撤销
            </button>
          )}
        </p>
      )}
    </section>
  );
}

function AddItem(props: {
  section: BiographySection;
  label: string;
  suggestions: string[];
  layout: BiographyLayout;
  busy: boolean;
  onSend: (edit: BiographyEdit) => Promise<void>;
}) {
  const { section, label, suggestions, layout, busy, onSend } = props;
  const [round, setRound] = useState(0);
  const present = new Set(
    visibleItems(layout)
      .filter((i) => i.section === section)
      .map((i) => i.label),
  );
  const add = (text: string) => {
    if (!text.trim()) return;
    void onSend(additionFor(layout, section, text, newItemKey)).then(() => setRound((r) => r + 1));
  };
  return (
    <div className="lore-bio-add">
      <EditText
        key={round}
        initial=""
        label={`给「${label}」加一条`}
        placeholder={`给「${label}」加一条`}
        maxChars={12}
        disabled={busy}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            add(e.currentTarget.value);
          }
        }}
      />
      {suggestions
        .filter((s) => !present.has(s))
        .map((s) => (
          <button key={s} type="button" className="lore-inline" disabled={busy} onClick={() => add(s)}>
            + {s}
          </button>
        ))}
    </div>
  );
}
