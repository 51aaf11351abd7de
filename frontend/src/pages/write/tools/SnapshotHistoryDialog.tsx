import { useEffect, useRef, useState } from "react";
import { api, type SnapshotEntry } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import { Dialog } from "../../../shell/Dialog";
import { snapshotLabel, snapshotTime } from "./chapterTools";
import "../../../drafts/draftDialogs.css";

export interface SnapshotHistoryDialogProps {
  bookPath: string;
  chapterId: number;
  /** Empty when the catalogue has no title for the chapter. */
  title: string;
  /** Puts a snapshot back; a rejection is shown in the dialog, which stays open. Closing is up to the action. */
  onRestore: (snapshotId: number) => Promise<void>;
  onClose: () => void;
}

/** The earlier versions of one chapter, newest first, each with a way back to it. */
export function SnapshotHistoryDialog({ bookPath, chapterId, title, onRestore, onClose }: SnapshotHistoryDialogProps) {
  const [entries, setEntries] = useState<SnapshotEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Each chapter gets its own reading; an answer for a chapter no longer shown is dropped.
  useEffect(() => {
    let current = true;
    setEntries(null);
    setError(null);
    api.listChapterSnapshots(bookPath, chapterId).then(
      (listed) => {
        if (current) setEntries(listed);
      },
      (failure) => {
        if (current) setError(errorText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [bookPath, chapterId]);

  const restore = async (snapshotId: number) => {
    setRestoring(true);
    setError(null);
    try {
      await onRestore(snapshotId);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      if (mounted.current) setRestoring(false);
    }
  };

  const heading = `历史版本 · ${title}`;
  return (
    <Dialog label={heading} className="draft-dialog snapshot-history-dialog" onCancel={onClose}>
      <h2>{heading}</h2>
      {error !== null && <p role="alert">{error}</p>}
      {entries === null && error === null && <p role="status">正在读取历史版本…</p>}
      {entries !== null && entries.length === 0 && <p>还没有历史版本。修改现有正文后，编辑器会自动留存旧版本。</p>}
      {entries !== null && entries.length > 0 && (
        <ol className="snapshot-history-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <time dateTime={entry.createdAt}>{snapshotTime(entry.createdAt)}</time>
              <span aria-hidden="true"> · </span>
              <span className="snapshot-history-reason">{snapshotLabel(entry.reason, entry.createdAt)}</span>
              {entry.excerpt !== "" && <p>{entry.excerpt}</p>}
              <button type="button" disabled={restoring} onClick={() => void restore(entry.id)}>
                恢复此版本
              </button>
            </li>
          ))}
        </ol>
      )}
      <div className="draft-dialog-buttons">
        <button type="button" onClick={onClose}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}
