// The library's dialogs: the edit dialog, the two confirmations of a
// deletion, and the binding of a reveal to its passage.
import { api } from "../../../bridge/api";
import type { TitledVolume } from "../../../bridge/wireChapters";
import type { ChapterNumbering } from "../../write/foreshadow/tracking";
import { ForeshadowEditDialog } from "../ForeshadowEditDialog";
import { escapeKey } from "../keys";
import { BindRevealDialog } from "../passage/BindRevealDialog";
import type { LibraryEdits } from "./useLibraryEdits";

export interface LibraryDialogsProps {
  bookPath: string;
  numbering: ChapterNumbering;
  volumes: TitledVolume[];
  unit: string;
  edits: LibraryEdits;
}

export function LibraryDialogs({ bookPath, numbering, volumes, unit, edits }: LibraryDialogsProps) {
  const { dialog, setDialog, pageBusy, busy, editError, saveEdit, confirmDelete, quietly, host, choicePages, wantsCatalogue } = edits;
  return (
    <>
      {dialog?.kind === "edit" && (
        <ForeshadowEditDialog
          bookPath={bookPath}
          chapters={numbering}
          volumes={volumes}
          subject={dialog.subject}
          unit={unit}
          busy={pageBusy}
          choicePages={choicePages}
          onSave={(request) => saveEdit(dialog.rows, dialog.subject, request)}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "deleteRows" && (
        <Confirm
          title="删除登记"
          text={dialog.rows.length === 1 ? "删除这条伏笔登记，并解除它的所有对应关系。" : "删除选中的伏笔登记，并解除它们的所有对应关系。"}
          busy={busy}
          error={editError}
          onCancel={() => setDialog(null)}
          onConfirm={() => void confirmDelete(() => quietly((session) => api.foreshadowRemove(bookPath, session, dialog.rows, "clues"), "已删除所选伏笔登记"))}
        />
      )}
      {dialog?.kind === "deleteTitle" && (
        <Confirm
          title="删除待揭示标题"
          text={`删除「${dialog.scene.entry.title}」，关联的伏笔将回到待安排状态。`}
          busy={busy}
          error={editError}
          onCancel={() => setDialog(null)}
          onConfirm={() =>
            void confirmDelete(() => quietly((session) => api.foreshadowRemoveReveal(bookPath, session, dialog.scene.entry.id), "已删除待揭示标题"))
          }
        />
      )}
      {dialog?.kind === "bind" && !wantsCatalogue && (
        <BindRevealDialog
          reveal={dialog.scene.entry}
          revealChapterId={dialog.scene.passage?.chapterId ?? null}
          host={host}
          error={editError}
          onClose={() => setDialog(null)}
        />
      )}
    </>
  );
}

function Confirm({
  title,
  text,
  busy,
  error,
  onCancel,
  onConfirm,
}: {
  title: string;
  text: string;
  busy: boolean;
  error: string | null;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <div className="fs-edit-shade" onKeyDown={(e) => escapeKey(e) && !busy && onCancel()}>
      <div className="fs-edit-dialog fl-confirm" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        <p>{text}</p>
        {error && <p role="alert">{error}</p>}
        <div className="fs-edit-buttons">
          <button type="button" disabled={busy} onClick={onCancel} autoFocus>
            取消
          </button>
          <button type="button" className="is-danger" disabled={busy} onClick={onConfirm}>
            确认删除
          </button>
        </div>
      </div>
    </div>
  );
}
