// The dialog that confirms a drop on a clue's note: a passage joining the
// clue, or two clues merged into one.
import type { DropDialogState } from "./useMarginDrops";

export interface MarginDropDialogProps {
  dropDialog: DropDialogState;
  setDropDialog: (dialog: DropDialogState | null) => void;
  dropError: string | null;
  dropRunning: boolean;
  confirmDrop: () => Promise<void>;
  quoteOfClue: (clueId: number) => string;
}

export function MarginDropDialog({ dropDialog, setDropDialog, dropError, dropRunning, confirmDrop, quoteOfClue }: MarginDropDialogProps) {
  return (
    <div className="fs-drop-shade">
      <div className="fs-drop-dialog" role="dialog" aria-label={dropDialog.kind === "add" ? "加入伏笔原文" : "合并伏笔"} aria-modal="true">
        <h3>{dropDialog.kind === "add" ? "加入伏笔原文" : "合并伏笔"}</h3>
        <p>{dropDialog.kind === "add" ? "这段原文将加入伏笔，共用它已有的揭示。" : "两处正文位置都会保留，并共用已有的揭示。"}</p>
        {dropDialog.kind === "merge" && dropDialog.choices.length > 1 ? (
          <fieldset>
            <legend>选区涉及多条伏笔，请选择要合并的一条</legend>
            {dropDialog.choices.map((c) => {
              const titles = c.reveals.map((r) => r.story.title).join("、") || "暂无对应揭示";
              return (
                <label key={c.clueId}>
                  <input
                    type="radio"
                    name="fs-merge-source"
                    checked={dropDialog.source === c.clueId}
                    onChange={() => setDropDialog({ ...dropDialog, source: c.clueId })}
                  />
                  {titles} “{c.quote}”
                </label>
              );
            })}
          </fieldset>
        ) : (
          <blockquote className="fs-drop-source">
            “
            {dropDialog.kind === "add"
              ? dropDialog.selection.text.slice(dropDialog.selection.start, dropDialog.selection.end)
              : quoteOfClue(dropDialog.source!)}
            ”
          </blockquote>
        )}
        <blockquote className="fs-drop-target">“{dropDialog.target.record.quote}”</blockquote>
        {dropError && <p role="alert">{dropError}</p>}
        <div className="fs-drop-buttons">
          <button type="button" onClick={() => setDropDialog(null)}>
            取消
          </button>
          <button type="button" disabled={dropRunning || (dropDialog.kind === "merge" && dropDialog.source === null)} onClick={() => void confirmDrop()}>
            {dropRunning ? "正在保存…" : dropDialog.kind === "add" ? "确认加入" : "确认合并"}
          </button>
        </div>
      </div>
    </div>
  );
}
