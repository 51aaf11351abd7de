// The head of the library's list: the two modes, the scope shown, the
// passage check, and the bar of the selected rows.
import { api } from "../../../bridge/api";
import type { RegistrySelection } from "../../../bridge/wireForeshadow";
import { chapterLabel, type ChapterCell, type LibraryModel, type Units } from "./model";
import type { LibraryEdits } from "./useLibraryEdits";
import type { LibraryView } from "./useLibraryView";

export interface LibraryListHeadProps {
  bookPath: string;
  model: LibraryModel;
  /** As the list tells it: no clue and no reveal in the draft. */
  nothingRegistered: boolean | null;
  units: Units;
  view: LibraryView;
  edits: LibraryEdits;
  filteredCell: ChapterCell | undefined;
  selectedRows: RegistrySelection[];
  selectedWithReveal: RegistrySelection[];
}

export function LibraryListHead({
  bookPath,
  model,
  nothingRegistered,
  units,
  view,
  edits,
  filteredCell,
  selectedRows,
  selectedWithReveal,
}: LibraryListHeadProps) {
  const { entries } = units;
  const { mode, switchMode, counts, setFilter, setRemembered, note, check, checkText, goCheck, selection, setSelection } = view;
  const { pageBusy, quietly, editError, dialog, setEditError, setDialog } = edits;
  return (
    <>
      <div
        className="fl-modes"
        role="tablist"
        aria-label="伏笔列表"
        data-tour-id="registry.mode"
        onKeyDown={(e) => {
          if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
            e.preventDefault();
            switchMode(mode === "fulfilled" ? "pending" : "fulfilled");
          }
        }}
      >
        {(["fulfilled", "pending"] as const).map((m) => (
          <button key={m} type="button" role="tab" aria-selected={mode === m} tabIndex={mode === m ? 0 : -1} onClick={() => switchMode(m, true)}>
            {m === "fulfilled" ? "已揭示" : "未揭示"} <span className="fl-count">{m === "fulfilled" ? counts.fulfilled : counts.pending}</span>
          </button>
        ))}
      </div>
      {nothingRegistered !== true && (
        <p className="fl-scope">
          <span>{filteredCell ? chapterLabel(filteredCell, units) : `全部${entries}`}</span>
          <span>{mode === "pending" ? "伏笔已经埋下，还没揭开" : "伏笔已经在正文里揭开"}</span>
          {filteredCell && (
            <button type="button" onClick={() => (setFilter(null), setRemembered(null))}>
              看全部{entries}
            </button>
          )}
        </p>
      )}
      {note && <p className="fl-note">{note}</p>}
      {checkText && (
        <div className="fl-check" role="group" aria-label="原文核对">
          <span>
            <strong>{checkText.title}</strong>
            {checkText.detail && <span className="fl-check-detail">{checkText.detail}</span>}
          </span>
          <button type="button" disabled={pageBusy} onClick={goCheck}>
            去看看
          </button>
          {check!.acceptable > 0 && (
            <button
              type="button"
              disabled={pageBusy}
              title={`把 ${check!.acceptable} 处已改动的原文更新成正文现在的文字`}
              onClick={() => void quietly((session) => api.foreshadowAcceptCurrent(bookPath, session, null), "已采用所有可定位的现在文字", true)}
            >
              全部用现在的文字
            </button>
          )}
        </div>
      )}
      {editError && !dialog && (
        <p role="alert" className="fl-error">
          {editError}
        </p>
      )}
      {mode === "pending" && selection.size > 0 && (
        <div className="fl-batch" role="toolbar" aria-label="所选伏笔">
          <span>已选 {selectedRows.length} 条</span>
          <button
            type="button"
            disabled={pageBusy || selectedRows.length === 0}
            onClick={() => {
              const ids = [...new Set(selectedRows.map((r) => r.clueId))].filter((id) => model.clues.has(id));
              setEditError(null);
              setDialog({
                kind: "edit",
                rows: selectedRows,
                subject: { kind: "batch", clues: ids.map((id) => ({ id, passages: model.clues.get(id)!.passages })), replacing: selectedWithReveal.length },
              });
            }}
          >
            安排或更换对应
          </button>
          <button
            type="button"
            disabled={pageBusy || selectedWithReveal.length === 0}
            onClick={() => void quietly((session) => api.foreshadowAssign(bookPath, session, selectedWithReveal, null), "已解除所选对应")}
          >
            解除对应
          </button>
          <button type="button" disabled={pageBusy} onClick={() => (setEditError(null), setDialog({ kind: "deleteRows", rows: selectedRows }))}>
            删除登记
          </button>
          <button type="button" onClick={() => setSelection(new Set())}>
            清空选择
          </button>
        </div>
      )}
    </>
  );
}
