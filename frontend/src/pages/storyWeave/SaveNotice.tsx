import { useState } from "react";
import type { WeaveEditorView } from "./useWeaveEditor";

/** Above the frame when a save failed or the book holds a newer weave: the author's ways on. */
export function SaveNotice({ editor }: { editor: WeaveEditorView }) {
  const [confirming, setConfirming] = useState(false);
  const { status, noticeBusy: busy } = editor;
  if (!status || (status.status !== "conflict" && status.status !== "error")) return null;
  const conflict = status.status === "conflict";
  return (
    <div className="weave-notice" role="alert">
      <p>{conflict ? "书中的故事脉络已有更新。此页的修改仍保留。" : status.error}</p>
      <div className="weave-notice-actions">
        {conflict ? (
          <>
            <button type="button" disabled={busy} onClick={editor.replace}>
              用此页修改替换书中版本
            </button>
            <button type="button" disabled={busy} onClick={() => setConfirming(true)}>
              载入书中版本…
            </button>
          </>
        ) : (
          <button type="button" disabled={busy} onClick={editor.retry}>
            重试保存
          </button>
        )}
        <button type="button" disabled={busy} onClick={editor.copy}>
          复制此页草稿
        </button>
      </div>
      {conflict && confirming && (
        <div className="weave-notice-confirm">
          <span>载入书中版本会放弃此页尚未保存的修改。</span>
          <button type="button" disabled={busy} onClick={editor.loadBookVersion}>
            {editor.loadingBook ? "正在载入…" : "确认载入"}
          </button>
          <button type="button" disabled={busy} onClick={() => setConfirming(false)}>
            取消
          </button>
        </div>
      )}
    </div>
  );
}
