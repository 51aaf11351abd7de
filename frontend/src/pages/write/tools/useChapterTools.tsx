/**
 * The catalogue's chapter tools of a write page: the snapshot history with
 * its restore, the renumbering of titles with its undo, and ignoring a
 * chapter's change for the AI analysis.
 *
 * The page gives (read through `options` on every call, so plain closures
 * over its latest state are fine):
 * - `bookPath`, `draftId`, `screenplay`: the open book, the draft the page
 *   shows and whether it is a screenplay draft (words and after-actions follow).
 * - `openChapterId()`: the chapter open in the editor, or null.
 * - `editorText()`: the editor's current text of the open chapter, or null;
 *   an ignore of the open chapter sends it as the text it means.
 * - `chapterTitle(id)`: the title the catalogue shows (the history's heading).
 * - `reloadCatalogue()`: reads catalogue and word statistics again; rejects
 *   with the failure.
 * - `reloadChapter(id)`: after a restore of the open chapter, drops the
 *   editor's hold on it and opens it again from the book, in a new editor view.
 * - `flush()`: waits for every pending save; defaults to the store's
 *   `flushPending`. It rejects when something could not be saved.
 * - `applyTitles(changes, undo)`: after a renumbering, sets the listed
 *   catalogue titles (and the open chapter's) to `after`, or `before` for an
 *   undo. Without it the catalogue and the open chapter are read again.
 * - `setChangeStatus(id, status, text)`: after an ignore, the chapter's change
 *   status for the catalogue; `text` is the editor text the status belongs
 *   to when the chapter is open.
 * - `saveQueue()`: the page's save queue (any object; null when there is
 *   none). An ignore stops when it changed during the flush. Leave it out on
 *   a page that cannot edit text.
 * - `track(work)`: counts a running ignore among the page's operations that
 *   its flush waits for.
 * - `refreshTerms(id)`: refreshes term completion after a restore.
 *
 * Every step after a wait goes on only while the page that began it still
 * shows the same book, draft and page revision; otherwise it stops silently.
 */
import { useCallback, useRef, useState, type ReactNode } from "react";
import { api, type ChangeStatus, type TitleChange } from "../../../bridge/api";
import { useAppStore } from "../../../store/appStore";
import { notePage, notify } from "../writeActions";
import { useOnChange } from "../useOnChange";
import { ChapterNumberingDialog } from "./ChapterNumberingDialog";
import { SnapshotHistoryDialog } from "./SnapshotHistoryDialog";

export interface ChapterToolsOptions {
  bookPath: string;
  draftId: number;
  screenplay: boolean;
  openChapterId: () => number | null;
  editorText: () => string | null;
  chapterTitle?: (chapterId: number) => string | undefined;
  reloadCatalogue: () => Promise<unknown>;
  reloadChapter: (chapterId: number) => unknown;
  flush?: () => Promise<void>;
  applyTitles?: (changes: TitleChange[], undo: boolean) => void;
  setChangeStatus: (chapterId: number, status: ChangeStatus, text: string | undefined) => void;
  saveQueue?: () => object | null;
  track?: <T>(work: Promise<T>) => Promise<T>;
  refreshTerms?: (chapterId: number) => unknown;
}

export interface ChapterTools {
  onHistory: (chapterId: number) => void;
  onNumbering: () => void;
  onIgnoreChange: (chapterId: number) => Promise<void>;
  dialogs: ReactNode;
}

export const IGNORE_REFUSED = "本章刚改过，请保存后重试。";
export const RESTORED_NOTICE = "已恢复，恢复前的正文已保存在历史版本中";
export const RESTORED_EPISODE_NOTICE = "已恢复这个版本，恢复前的正文也已留存";

const store = () => useAppStore.getState();

interface HistoryTarget {
  bookPath: string;
  chapterId: number;
  title: string;
}

export function useChapterTools(options: ChapterToolsOptions): ChapterTools {
  const opts = useRef(options);
  opts.current = options;
  const [history, setHistory] = useState<HistoryTarget | null>(null);
  const [numbering, setNumbering] = useState<string | null>(null);

  // Another book or draft closes whatever was open for the old one.
  useOnChange([options.bookPath, options.draftId], () => {
    setHistory(null);
    setNumbering(null);
  });

  const flush = useCallback(() => (opts.current.flush ?? (() => store().flushPending()))(), []);

  const onHistory = useCallback((chapterId: number) => {
    const o = opts.current;
    if (!o.bookPath) return;
    const title = o.chapterTitle?.(chapterId) ?? store().chapterCatalog[o.draftId]?.find((c) => c.id === chapterId)?.title ?? "";
    setHistory({ bookPath: o.bookPath, chapterId, title });
  }, []);

  const onNumbering = useCallback(() => {
    if (opts.current.bookPath) setNumbering(opts.current.bookPath);
  }, []);

  const restore = useCallback(
    async (chapterId: number, snapshotId: number) => {
      const guard = notePage();
      if (!guard) return;
      await flush();
      if (!guard.valid()) return;
      await api.restoreChapterSnapshot(guard.bookPath, chapterId, snapshotId);
      if (!guard.valid()) return;
      const o = opts.current;
      if (!o.screenplay) o.refreshTerms?.(chapterId);
      try {
        await o.reloadCatalogue();
      } catch {
        // The restore is written; an old catalogue until the next reload does not undo that.
      }
      if (!guard.valid()) return;
      if (o.openChapterId() === chapterId) o.reloadChapter(chapterId);
      setHistory(null);
      store().showToast(o.screenplay ? RESTORED_EPISODE_NOTICE : RESTORED_NOTICE);
    },
    [flush],
  );

  const applied = useCallback((changes: TitleChange[], undo: boolean) => {
    const o = opts.current;
    if (o.applyTitles) {
      o.applyTitles(changes, undo);
      return;
    }
    const guard = notePage();
    if (!guard) return;
    o.reloadCatalogue().then(
      () => {
        const open = o.openChapterId();
        if (guard.valid() && open !== null) o.reloadChapter(open);
      },
      (failure) => {
        if (guard.valid()) notify(failure);
      },
    );
  }, []);

  const onIgnoreChange = useCallback(
    async (chapterId: number) => {
      const o = opts.current;
      const guard = notePage();
      if (!guard) return;
      const queue = o.saveQueue?.();
      const wasOpen = o.openChapterId() === chapterId;
      const expected = wasOpen ? (o.editorText() ?? undefined) : undefined;
      try {
        await flush();
      } catch (failure) {
        if (guard.valid()) notify(failure);
        return;
      }
      const now = opts.current;
      if (!guard.valid()) return;
      if (now.saveQueue && (queue === null || queue === undefined || now.saveQueue() !== queue)) return;
      if (wasOpen && now.openChapterId() === chapterId && (now.editorText() ?? undefined) !== expected) {
        notify(IGNORE_REFUSED);
        return;
      }
      try {
        const sent = api.ignoreChapterChange(guard.bookPath, chapterId, expected);
        const status = await (now.track ? now.track(sent) : sent);
        if (guard.valid()) opts.current.setChangeStatus(chapterId, status, wasOpen ? expected : undefined);
      } catch (failure) {
        if (guard.valid()) notify(failure);
      }
    },
    [flush],
  );

  const dialogs = (
    <>
      {history && (
        <SnapshotHistoryDialog
          bookPath={history.bookPath}
          chapterId={history.chapterId}
          title={history.title}
          onRestore={(snapshotId) => restore(history.chapterId, snapshotId)}
          onClose={() => setHistory(null)}
        />
      )}
      {numbering !== null && (
        <ChapterNumberingDialog bookPath={numbering} screenplay={options.screenplay} flush={flush} onApplied={applied} onClose={() => setNumbering(null)} />
      )}
    </>
  );

  return { onHistory, onNumbering, onIgnoreChange, dialogs };
}
