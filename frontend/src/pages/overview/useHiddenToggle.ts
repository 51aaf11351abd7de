import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../bridge/errors";
import { homeApi, type OverviewRow, type OverviewTable } from "../../bridge/wireHome";
import { useAppStore } from "../../store/appStore";
import type { Selection } from "./AppearanceGrid";

const store = () => useAppStore.getState();

/** Hiding a person from the map and showing them again, one request per person at a time. */
export function useHiddenToggle(bookPath: string, setTable: Dispatch<SetStateAction<OverviewTable | null>>, setSelection: Dispatch<SetStateAction<Selection>>) {
  const [pending, setPending] = useState<ReadonlySet<number>>(new Set());
  const pendingNow = useRef(new Set<number>());

  type Origin = { bookPath: string; bookRevision: number; draftId: number };
  // The toast's 撤销 runs later, against the book and draft of the first click.
  const toggleHidden = async (row: OverviewRow, hidden = !row.hidden, first?: Origin) => {
    if (pendingNow.current.has(row.entityId)) return;
    const origin = first ?? { bookPath, bookRevision: store().bookRevision, draftId: store().draftId };
    const stillBook = () => store().book?.path === origin.bookPath && store().bookRevision === origin.bookRevision;
    if (!stillBook()) return;
    if (store().draftId !== origin.draftId) {
      store().showToast("切回原稿后可恢复人物的显示");
      return;
    }
    pendingNow.current.add(row.entityId);
    setPending(new Set(pendingNow.current));
    try {
      await homeApi.setOverviewHidden(origin.bookPath, row.entityId, hidden);
      if (stillBook() && store().draftId === origin.draftId) {
        setTable((t) => t && { ...t, rows: t.rows.map((r) => (r.entityId === row.entityId ? { ...r, hidden } : r)) });
        store().cardSaved(origin.bookPath);
        setSelection((sel) => (sel?.kind === "person" && sel.entityId === row.entityId ? null : sel));
        if (hidden) store().showToast(`已隐藏「${row.name}」`, { label: "撤销", run: () => void toggleHidden({ ...row, hidden: true }, false, origin) });
        else store().showToast(`已恢复「${row.name}」`);
      }
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      pendingNow.current.delete(row.entityId);
      setPending(new Set(pendingNow.current));
    }
  };

  return { pending, toggleHidden };
}
