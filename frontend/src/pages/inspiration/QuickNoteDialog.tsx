import { useState } from "react";
import { Dialog } from "../../shell/Dialog";

/** "记一条灵感": a text area and "收录"; it cannot be closed while the addition runs. */
export function QuickNoteDialog({ adding, onAdd, onClose }: { adding: boolean; onAdd: (text: string) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  const close = () => {
    if (!adding) onClose();
  };
  return (
    <Dialog label="记一条灵感" className="insp-note-dialog" onCancel={close}>
      <h2>记一条灵感</h2>
      <label className="insp-field">
        灵感内容
        <textarea data-autofocus rows={6} value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <div className="insp-dialog-actions">
        <button type="button" disabled={adding} onClick={close}>
          取消
        </button>
        <button type="button" className="primary" disabled={adding || text.trim() === ""} onClick={() => onAdd(text)}>
          收录
        </button>
      </div>
    </Dialog>
  );
}
