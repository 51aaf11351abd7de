import { useState } from "react";
import { errorText } from "../../bridge/errors";
import { Dialog } from "../../shell/Dialog";
import "../../drafts/draftDialogs.css";

export const EPISODE_TITLE_MAX = 80;

export interface EpisodeRenameDialogProps {
  /** The title the catalogue shows; the rename is refused when the stored one is no longer it. */
  title: string;
  /** Stores the new title; a rejection is shown in the dialog, which stays open. */
  onRename: (title: string) => Promise<void>;
  onClose: () => void;
}

/** "改集名…": a new title for one episode; the same title, spaces aside, sends nothing. */
export function EpisodeRenameDialog({ title, onRename, onClose }: EpisodeRenameDialogProps) {
  const [text, setText] = useState(title);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const blank = text.trim() === "";

  const submit = async () => {
    if (saving || blank) return;
    if (text.trim() === title.trim()) {
      onClose();
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await onRename(text);
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  return (
    <Dialog label="改集名" className="draft-dialog episode-rename-dialog" onCancel={() => !saving && onClose()}>
      <h2>改集名</h2>
      <form
        className="episode-rename-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <input
          aria-label="集名"
          data-autofocus=""
          maxLength={EPISODE_TITLE_MAX}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onFocus={(e) => e.currentTarget.select()}
        />
        {error !== null && (
          <p role="alert" className="draft-dialog-error">
            {error}
          </p>
        )}
        <div className="draft-dialog-buttons">
          <button type="button" disabled={saving} onClick={onClose}>
            取消
          </button>
          <button type="submit" className="primary" disabled={saving || blank}>
            {saving ? "正在保存…" : "保存"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
