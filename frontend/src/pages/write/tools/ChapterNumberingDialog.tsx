import { useCallback, useEffect, useRef, useState } from "react";
import { api, type TitleChange } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import { Dialog } from "../../../shell/Dialog";
import { useAppStore } from "../../../store/appStore";
import { markBook, numberingSummary, numberingWords, sameBook, samePage, type BookMark } from "./chapterTools";
import "../../../drafts/draftDialogs.css";

const store = () => useAppStore.getState();

/** The page's part after titles changed: `after` titles, or `before` ones for an undo. */
export type NumberingApplied = (changes: TitleChange[], undo: boolean) => void;

/**
 * Writes a renumbering, or takes it back, for the book it was previewed on.
 * Answers false when the book or draft changed around a step, so nothing
 * more is done; a page that is no longer the one that asked learns of the
 * new titles through the store's text version instead.
 */
export async function runNumbering(
  mark: BookMark,
  changes: TitleChange[],
  undo: boolean,
  flush: () => Promise<void>,
  applied: NumberingApplied,
): Promise<boolean> {
  await flush();
  if (!sameBook(mark)) return false;
  await api.applyChapterNumbering(mark.bookPath, changes, undo);
  if (!sameBook(mark)) return false;
  if (samePage(mark)) applied(changes, undo);
  else store().bumpTextVersion();
  return true;
}

export interface ChapterNumberingDialogProps {
  bookPath: string;
  screenplay: boolean;
  flush: () => Promise<void>;
  onApplied: NumberingApplied;
  onClose: () => void;
}

/** Shows which numbered titles no longer fit the catalogue order and renames them at once, with an undo. */
export function ChapterNumberingDialog({ bookPath, screenplay, flush, onApplied, onClose }: ChapterNumberingDialogProps) {
  const words = numberingWords(screenplay);
  const mark = useRef<BookMark | null>(markBook());
  const [changes, setChanges] = useState<TitleChange[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const reading = useRef(0);
  const open = useRef(true);
  // The page may hand a new function on every render; only the opening should read the list.
  const flushRef = useRef(flush);
  flushRef.current = flush;

  const preview = useCallback(async () => {
    const mine = ++reading.current;
    const noted = mark.current;
    const current = () => open.current && reading.current === mine;
    setChanges(null);
    setError(null);
    try {
      await flushRef.current();
      if (!current() || !noted || !sameBook(noted)) return;
      const listed = await api.previewChapterNumbering(bookPath);
      if (current()) setChanges(listed);
    } catch (failure) {
      if (current()) setError(errorText(failure));
    }
  }, [bookPath]);

  useEffect(() => {
    open.current = true;
    void preview();
    return () => {
      open.current = false;
    };
  }, [preview]);

  const confirm = async () => {
    const noted = mark.current;
    if (!changes || changes.length === 0 || !noted) return;
    const list = changes;
    setSaving(true);
    setError(null);
    let done: boolean;
    try {
      done = await runNumbering(noted, list, false, flush, onApplied);
    } catch (failure) {
      if (open.current) {
        setError(errorText(failure));
        setSaving(false);
      }
      return;
    }
    if (!done) {
      if (open.current) setSaving(false);
      return;
    }
    onClose();
    store().showToast(`已更新 ${list.length} 个${words.item}标题`, {
      label: "撤销",
      run: () => void undoNumbering(noted, list, flush, onApplied),
    });
  };

  const close = () => {
    if (!saving) onClose();
  };
  const empty = changes !== null && changes.length === 0;
  const some = changes !== null && changes.length > 0;
  return (
    <Dialog label={words.title} className="draft-dialog chapter-numbering-dialog" onCancel={close}>
      <h2>{words.title}</h2>
      {error !== null ? (
        <p role="alert">
          {error}{" "}
          <button type="button" onClick={() => void preview()} disabled={saving}>
            重新预览
          </button>
        </p>
      ) : changes === null ? (
        <p role="status">正在核对目录…</p>
      ) : null}
      {changes !== null && <p>{numberingSummary(changes.length, words)}</p>}
      {some && (
        <ul className="chapter-numbering-list" aria-label="改名清单">
          {changes.map((change) => (
            <li key={change.chapterId}>
              {change.before} → <strong>{change.after}</strong>
            </li>
          ))}
        </ul>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" onClick={close} disabled={saving}>
          {empty ? "关闭" : "取消"}
        </button>
        {some && (
          <button type="button" className="primary" disabled={saving || error !== null} onClick={() => void confirm()}>
            {saving ? "正在保存…" : "确认改名"}
          </button>
        )}
      </div>
    </Dialog>
  );
}

/** The notice's "撤销": the same list sent back, for the book it was applied to. */
export async function undoNumbering(mark: BookMark, changes: TitleChange[], flush: () => Promise<void>, applied: NumberingApplied) {
  try {
    if (await runNumbering(mark, changes, true, flush, applied)) store().showToast("已撤销智能排列");
  } catch (failure) {
    if (sameBook(mark)) store().showToast(errorText(failure));
  }
}
