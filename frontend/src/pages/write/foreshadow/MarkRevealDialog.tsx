import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { SourceInput } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { Dialog } from "../../../shell/Dialog";
import { BOOK_SWITCHED } from "../../foreshadow/undoStack";
import { markOptions, matchesSearch, type ClueOption, type WaitingRevealOption } from "./markOptions";
import { CHAPTER_SWITCHED, SELECTION_MOVED, type MarkChoice, type RegisterPlace } from "./registerFlow";
import { selectionToSourceInput, type ChapterNumbering, type TextSelection } from "./tracking";
import "../../../drafts/draftDialogs.css";
import "./foreshadow.css";

const store = () => useAppStore.getState();

interface Loaded {
  passage: SourceInput;
  waiting: WaitingRevealOption[];
  clues: ClueOption[];
}

export interface MarkRevealDialogProps {
  place: RegisterPlace;
  selection: TextSelection;
  numbering: ChapterNumbering;
  /** Sends the choice; rejects with the text to show. */
  onConfirm: (choice: MarkChoice) => Promise<unknown>;
  /** Whether the chapter's editor is still the one the selection came from. */
  editorOpen: () => boolean;
  onClose: () => void;
}

/** "记为揭示": the selected passage becomes a new reveal answering earlier clues, or the passage of a waiting reveal. */
export function MarkRevealDialog({ place, selection, numbering, onConfirm, editorOpen, onClose }: MarkRevealDialogProps) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [waitingId, setWaitingId] = useState<number | null>(null);
  const [title, setTitle] = useState("");
  const [chosen, setChosen] = useState<number[]>([]);
  const [query, setQuery] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const titleField = useRef<HTMLInputElement>(null);
  const offered = useRef(false);

  useEffect(() => {
    let gone = false;
    setLoadError(null);
    setLoaded(null);
    const load = async () => {
      await store().flushPending();
      const same = () => store().book?.path === place.bookPath && store().bookRevision === place.bookRevision;
      if (!same()) throw BOOK_SWITCHED;
      const [chapter, registry] = await Promise.all([api.getChapter(place.bookPath, place.chapterId), api.foreshadowRegistry(place.bookPath)]);
      if (!same()) throw BOOK_SWITCHED;
      const passage = selectionToSourceInput(place.chapterId, chapter.content, selection);
      if (!passage) throw SELECTION_MOVED;
      const options = markOptions(registry, { chapterId: passage.chapterId, start: passage.start, end: passage.start + passage.quote.length }, numbering);
      return { passage, ...options };
    };
    load().then(
      (next) => {
        if (gone) return;
        setLoaded(next);
        if (!offered.current) {
          // A reveal planned ahead and still waiting is what a marked passage most often pays off.
          offered.current = true;
          setWaitingId(next.waiting[0]?.id ?? null);
        } else {
          // A choice that is no longer offered is dropped.
          setWaitingId((id) => (id !== null && next.waiting.some((w) => w.id === id) ? id : null));
        }
        setChosen((ids) => ids.filter((id) => next.clues.some((c) => c.id === id)));
      },
      (failure) => {
        if (!gone) setLoadError(errorText(failure));
      },
    );
    return () => {
      gone = true;
    };
  }, [place, selection, numbering, attempt]);

  useEffect(() => {
    if (loaded && waitingId === null) titleField.current?.focus();
    // Focused once when the options arrive.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded]);

  const shownClues = useMemo(() => loaded?.clues.filter((c) => matchesSearch(c, query)) ?? [], [loaded, query]);
  const waitingOffered = waitingId !== null && !!loaded?.waiting.some((w) => w.id === waitingId);
  const canConfirm = !!loaded && !saving && (waitingId === null ? title.trim() !== "" : waitingOffered);

  const close = useCallback(() => {
    if (!saving) onClose();
  }, [saving, onClose]);

  const confirm = async () => {
    if (!canConfirm) return;
    if (!editorOpen()) {
      setError(CHAPTER_SWITCHED);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await onConfirm(waitingId === null ? { title: title.trim(), clueIds: chosen } : { revealId: waitingId });
      setSaving(false);
      onClose();
    } catch (failure) {
      setSaving(false);
      setError(errorText(failure));
    }
  };

  const toggle = (id: number, on: boolean) => setChosen((ids) => (on ? [...ids, id] : ids.filter((x) => x !== id)));

  return (
    <Dialog label="记为揭示" className="draft-dialog mark-reveal-dialog" onCancel={close}>
      <h2>记为揭示</h2>
      <blockquote className="mark-reveal-quote">{selection.text.slice(selection.start, selection.end)}</blockquote>
      {loadError !== null ? (
        <div className="mark-reveal-failed">
          <p className="draft-dialog-error" role="alert">
            {loadError}
          </p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            重新读取
          </button>
        </div>
      ) : !loaded ? (
        <p className="mark-reveal-loading">正在读取伏笔…</p>
      ) : (
        <>
          {loaded.waiting.length > 0 && (
            <fieldset className="mark-reveal-group">
              <legend>这里揭开的是</legend>
              {loaded.waiting.map((w) => (
                <label key={w.id} className="mark-reveal-choice">
                  <input type="radio" name="mark-reveal-target" checked={waitingId === w.id} onChange={() => setWaitingId(w.id)} />
                  <span className="mark-reveal-title">{w.title}</span>
                  <span className="mark-reveal-detail">{w.detail}</span>
                </label>
              ))}
              <label className="mark-reveal-choice">
                <input type="radio" name="mark-reveal-target" checked={waitingId === null} onChange={() => setWaitingId(null)} />
                <span className="mark-reveal-title">新的揭示</span>
              </label>
            </fieldset>
          )}
          {waitingId === null && (
            <>
              <label className="mark-reveal-field">
                <span>揭示标题</span>
                <input
                  ref={titleField}
                  required
                  placeholder="例如“身世”"
                  value={title}
                  onChange={(e) => setTitle(e.currentTarget.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                      e.preventDefault();
                      void confirm();
                    }
                  }}
                />
              </label>
              {loaded.clues.length > 0 ? (
                <fieldset className="mark-reveal-group">
                  <legend>呼应前面的伏笔（可多选）</legend>
                  <input
                    type="search"
                    aria-label="搜索伏笔"
                    placeholder="搜索原文或章节"
                    value={query}
                    onChange={(e) => setQuery(e.currentTarget.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") e.preventDefault();
                    }}
                  />
                  <div className="mark-reveal-clues">
                    {shownClues.map((c) => (
                      <label key={c.id} className="mark-reveal-choice">
                        <input type="checkbox" checked={chosen.includes(c.id)} onChange={(e) => toggle(c.id, e.currentTarget.checked)} />
                        <span className="mark-reveal-title">{c.label}</span>
                        <span className="mark-reveal-detail">{c.anchor.quote}</span>
                      </label>
                    ))}
                    {shownClues.length === 0 && <p className="mark-reveal-hint">没有符合搜索的伏笔。</p>}
                  </div>
                  {chosen.length > 0 && <p className="mark-reveal-hint">{`已选 ${chosen.length} 条伏笔`}</p>}
                </fieldset>
              ) : (
                <p className="mark-reveal-hint">以后登记的伏笔可以在边注里安排到这里。</p>
              )}
            </>
          )}
        </>
      )}
      {error !== null && (
        <p className="draft-dialog-error" role="alert">
          {error}
        </p>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" disabled={saving} onClick={close}>
          取消
        </button>
        <button type="button" className="is-primary" disabled={!canConfirm} onClick={() => void confirm()}>
          {saving ? "正在保存…" : "记为揭示"}
        </button>
      </div>
    </Dialog>
  );
}
