/**
 * Deleting story arcs with the notice that undoes it, for every page that
 * deletes arcs. The text of their chapters stays either way.
 */
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { deletedNotice } from "./arcs";
import type { PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

/**
 * An undo for the book of the change; the back end refuses a book opened
 * meanwhile. Its failure shows only while the page that runs it still holds.
 */
export const undoWith = (guardOf: PageGuard, guardNow: () => PageGuard | null, step: () => Promise<unknown>) => () => {
  const guard = guardNow();
  if (!guard) return;
  void step().then(
    () => store().arcsChanged(guardOf.bookPath),
    (failure) => guard.valid() && store().showToast(errorText(failure)),
  );
};

/** Deletes the arcs; while the page still holds, a notice names them and offers 撤销. */
export async function deleteArcsUndoable(guard: PageGuard, ids: number[], titles: string[], guardNow: () => PageGuard | null): Promise<void> {
  if (ids.length === 0) return;
  const one = ids.length === 1;
  try {
    await (one ? api.deleteArc(guard.bookPath, ids[0]) : api.setArcsDeleted(guard.bookPath, ids, true));
  } catch (failure) {
    if (guard.valid()) store().showToast(errorText(failure));
    return;
  }
  store().arcsChanged(guard.bookPath);
  if (!guard.valid()) return;
  const restore = () => (one ? api.restoreArc(guard.bookPath, ids[0]) : api.setArcsDeleted(guard.bookPath, ids, false));
  store().showToast(deletedNotice(titles), { label: "撤销", run: undoWith(guard, guardNow, restore) });
}
