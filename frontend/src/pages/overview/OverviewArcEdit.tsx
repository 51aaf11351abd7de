import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { ArcNode } from "../../bridge/wireChapters";
import { useAppStore } from "../../store/appStore";
import { ArcEditDialog } from "../write/ArcDialogs";
import { deleteArcsUndoable } from "../write/arcDelete";
import { arcEdit, arcMapOf } from "../write/arcs";
import type { PageGuard } from "../write/writeActions";

const store = () => useAppStore.getState();

/** The arc dialog opened from the map: renames, recolours or deletes the arc (the delete undoable). */
export function OverviewArcEdit({
  bookPath,
  tabId,
  editArc,
  arcs,
  onClose,
}: {
  bookPath: string;
  tabId: string;
  editArc: ArcNode;
  arcs: ArcNode[];
  onClose: () => void;
}) {
  // A step after a wait goes on only while this tab still shows the same book and draft.
  const pageGuard = (): PageGuard | null => {
    const { book, bookRevision, draftId: draftNow } = store();
    if (!book) return null;
    return {
      bookPath: book.path,
      valid: () => {
        const now = store();
        return now.book?.path === book.path && now.bookRevision === bookRevision && now.draftId === draftNow && now.activeTabId === tabId;
      },
    };
  };

  return (
    <ArcEditDialog
      arc={editArc}
      arcs={arcMapOf(arcs)}
      onSave={async (title, color) => {
        const edit = arcEdit(editArc, title, color);
        if (edit) {
          try {
            await api.updateArc(bookPath, editArc.id, edit.title, edit.color);
          } catch (failure) {
            return errorText(failure);
          }
          store().arcsChanged(bookPath);
        }
        onClose();
        return null;
      }}
      onDelete={() => {
        onClose();
        const guard = pageGuard();
        if (guard) void deleteArcsUndoable(guard, [editArc.id], [editArc.title], pageGuard);
      }}
      onClose={onClose}
    />
  );
}
