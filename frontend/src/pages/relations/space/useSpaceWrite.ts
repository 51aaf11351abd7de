import { useCallback, type Dispatch, type RefObject, type SetStateAction } from "react";
import { errorText } from "../../../bridge";
import { asksForRereading, relationsApi, type RelationEditUndo } from "../../../bridge/wireRelations";
import { noteWindow, store } from "./spaceShared";

interface WriteDeps {
  bookPath: string;
  busy: string | null;
  setBusy: Dispatch<SetStateAction<string | null>>;
  setProblem: Dispatch<SetStateAction<string | null>>;
  setRefresh: Dispatch<SetStateAction<number>>;
  setPlanReads: Dispatch<SetStateAction<number>>;
  watcher: RefObject<{ ask: () => void } | null>;
}

/** The page's writes: one busy action at a time, each offering its undo where it has one. */
export function useSpaceWrite({ bookPath, busy, setBusy, setProblem, setRefresh, setPlanReads, watcher }: WriteDeps) {
  /** Runs one write as the page's busy action; a refusal writes nothing and keeps the draft open. */
  const act = useCallback(
    async (name: string, run: () => Promise<RelationEditUndo | null | unknown>, done?: { text: string; undoable: boolean }) => {
      const valid = noteWindow(bookPath);
      if (busy || !valid()) return false;
      setBusy(name);
      setProblem(null);
      try {
        const answer = await run();
        if (!valid()) return false;
        afterWrite();
        if (done && done.undoable && answer && typeof answer === "object" && "before" in answer) offerUndo(answer as RelationEditUndo, done.text);
        else if (done) store().showToast(done.text);
        return true;
      } catch (failure) {
        if (!valid()) return false;
        const text = errorText(failure);
        setProblem(text);
        if (asksForRereading(text)) setRefresh((n) => n + 1);
        return false;
      } finally {
        setBusy(null);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bookPath, busy],
  );

  function afterWrite() {
    store().loreChanged(bookPath);
    setPlanReads((n) => n + 1);
    watcher.current?.ask();
  }

  function offerUndo(undo: RelationEditUndo, text: string) {
    const { bookRevision, draftId } = store();
    store().showToast({
      text,
      module: "relations",
      action: {
        label: "撤销",
        run: () => {
          const now = store();
          if (now.book?.path !== bookPath || now.bookRevision !== bookRevision || now.draftId !== draftId) return;
          void (async () => {
            try {
              await store().flushPending();
              await relationsApi.linksRestore(bookPath, undo);
              afterWrite();
              store().showToast("已撤销关系修改。");
            } catch (failure) {
              store().showToast(errorText(failure));
            }
          })();
        },
      },
    });
  }
  return act;
}

export type SpaceAct = ReturnType<typeof useSpaceWrite>;
