import { useEffect, useMemo, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { SourceInput } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { norm } from "../../write/foreshadow/tracking";
import { catalogueLabel, entriesWord, pickSelection, standsAt, type Unit } from "./passageText";
import "./passage.css";

export const BEFORE_MOVED = "这处情节的原文已改动，请重扫后再补录。";

export interface PickerChapter {
  id: number;
  title: string;
}

/** A passage the picked one must come before: the text is cut where it starts. */
export interface BeforePassage {
  chapterId: number;
  start: number;
  quote: string;
}

export interface PassagePickerProps {
  bookPath: string;
  /** The chapters to offer, in catalogue order; their labels are numbered by place in this list. */
  chapters: readonly PickerChapter[];
  /** The chapter shown first; the first of the list when it is not offered. */
  firstChapterId: number | null;
  /** The label of the chapter choice. */
  chapterLabel: string;
  unit: Unit;
  before?: BeforePassage | null;
  saving: boolean;
  picked: SourceInput | null;
  onPick: (passage: SourceInput | null) => void;
}

type Loaded = { chapterId: number; text: string } | { chapterId: number; error: string };

/** A chapter's text, read-only, in which the author drags over a passage to pick it. */
export function PassagePicker({ bookPath, chapters, firstChapterId, chapterLabel, unit, before, saving, picked, onPick }: PassagePickerProps) {
  const offered = (id: number | null) => id !== null && chapters.some((c) => c.id === id);
  const [chosen, setChosen] = useState<number | null>(() => (offered(firstChapterId) ? firstChapterId : (chapters[0]?.id ?? null)));
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [attempt, setAttempt] = useState(0);
  const chapterId = offered(chosen) ? chosen : (chapters[0]?.id ?? null);
  const beforeStart = before?.start;
  const beforeQuote = before?.quote;
  const beforeChapter = before?.chapterId;

  useEffect(() => {
    if (chapterId === null) return;
    let gone = false;
    setLoaded(null);
    const load = async () => {
      await useAppStore.getState().flushPending();
      return api.getChapter(bookPath, chapterId);
    };
    load().then(
      (chapter) => {
        if (gone) return;
        let text = chapter.content;
        if (beforeChapter === chapterId && beforeStart !== undefined && beforeQuote !== undefined) {
          if (!standsAt(text, beforeStart, beforeQuote)) {
            setLoaded({ chapterId, error: BEFORE_MOVED });
            return;
          }
          text = text.slice(0, beforeStart);
        }
        setLoaded({ chapterId, text });
      },
      (failure) => {
        if (!gone) setLoaded({ chapterId, error: errorText(failure) });
      },
    );
    return () => {
      gone = true;
    };
  }, [bookPath, chapterId, beforeChapter, beforeStart, beforeQuote, attempt]);

  const entries = entriesWord(unit);
  const current = loaded && loaded.chapterId === chapterId ? loaded : null;
  const shown = useMemo(() => (current && "text" in current ? norm(current.text) : null), [current]);

  const choose = (id: number) => {
    setChosen(id);
    onPick(null);
  };

  const select = (target: HTMLTextAreaElement) => {
    if (!current || !("text" in current) || saving) return;
    const passage = pickSelection(current.chapterId, current.text, target.selectionStart, target.selectionEnd);
    // A mere click keeps the pick; a selection of blanks drops it.
    if (passage) {
      if (passage.start !== picked?.start || passage.quote !== picked.quote || passage.chapterId !== picked.chapterId) onPick(passage);
    } else if (target.selectionStart !== target.selectionEnd && picked) onPick(null);
  };

  if (chapterId === null) return null;
  return (
    <div className="passage-picker">
      <label className="passage-picker-chapter">
        <span>{chapterLabel}</span>
        <select value={chapterId} disabled={saving} onChange={(e) => choose(Number(e.currentTarget.value))}>
          {chapters.map((c, i) => (
            <option key={c.id} value={c.id}>
              {catalogueLabel(i + 1, c.title, unit) + (c.id === beforeChapter ? "（情节之前）" : "")}
            </option>
          ))}
        </select>
      </label>
      {!current ? (
        <p className="passage-picker-note">正在读取原文…</p>
      ) : "error" in current ? (
        <div className="passage-picker-failed">
          <p className="passage-picker-error" role="alert">
            {current.error}
          </p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            重新读取原文
          </button>
        </div>
      ) : shown === null || shown.trim() === "" ? (
        <p className="passage-picker-note">
          {beforeChapter === chapterId ? `这一${unit}前面没有可选正文，可以换一${unit}看看。` : `此${unit}暂无正文，可以选择其他${entries}。`}
        </p>
      ) : (
        <textarea
          className="passage-picker-text"
          aria-label={`${entries}原文`}
          readOnly
          rows={9}
          value={shown}
          onSelect={(e) => select(e.currentTarget)}
          onMouseUp={(e) => select(e.currentTarget)}
          onKeyUp={(e) => select(e.currentTarget)}
        />
      )}
      {picked && picked.chapterId === chapterId && <blockquote className="passage-picker-quote">{picked.quote}</blockquote>}
    </div>
  );
}
