import { useEffect, useRef } from "react";
import { api, type EntityMoveDestination, type EntityMoveResult, type EntityMoveSource, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import type { ToastAction } from "../../store/toastSlice";
import { UNSAVED_TEXT } from "./cardSaves";
import { typeLabel } from "./loreList";
import { MoveHistory, entryOf, movedText, parentsBefore, parentsOf, switchLabel, switchedDestination, undoneText, type MoveEntry } from "./moves";

const store = () => useAppStore.getState();

export interface MoveFlowNeeds {
  bookPath: string;
  /** Book, revision and draft the moves belong to: another owner starts an empty history. */
  owner: string;
  sameContext: () => boolean;
  flush: () => Promise<boolean>;
  cards: () => ReadonlyMap<number, EntitySummary>;
}

/** The parents to open after a move, so the moved cards stay in sight. */
function parentsToOpen(destination: EntityMoveDestination, cards: ReadonlyMap<number, EntitySummary>): number[] {
  if (destination.kind === "parent") return [destination.parentId];
  if (destination.kind !== "hierarchy" || destination.placement.kind === "remove") return [];
  const target = destination.placement.targetId;
  const above = cards.get(target)?.parentId;
  return typeof above === "number" ? [target, above] : [target];
}

/**
 * The moves of cards on the lore page: one at a time, while the store's
 * `loreMoving` keeps the page still; each answer with an undo record goes
 * into the history, whose newest entry Ctrl+Z undoes and Ctrl+Y (or
 * Ctrl+Shift+Z) does again.
 */
export function useMoves({ bookPath, owner, sameContext, flush, cards }: MoveFlowNeeds) {
  const history = useRef(new MoveHistory(owner));
  if (history.current.owner !== owner) history.current = new MoveHistory(owner);
  const running = useRef<Promise<unknown> | null>(null);

  /** Lets a running move or undo finish first. */
  const settled = async () => {
    while (running.current) await running.current;
  };

  /** Runs one call with the page held still; null when it did not run or failed (the failure is shown). */
  const run = async <T>(call: () => Promise<T>): Promise<T | null> => {
    if (running.current) return null;
    const work = (async () => {
      if (!(await flush())) {
        store().showToast(UNSAVED_TEXT);
        return null;
      }
      if (!sameContext()) return null;
      useAppStore.setState({ loreMoving: { bookPath } });
      try {
        return await call();
      } catch (failure) {
        if (sameContext()) store().showToast(errorText(failure));
        return null;
      } finally {
        useAppStore.setState({ loreMoving: null });
      }
    })();
    running.current = work;
    try {
      return await work;
    } finally {
      running.current = null;
    }
  };

  const name = (id: number) => cards().get(id)?.name ?? "";
  const stillOurs = (mine: MoveHistory) => history.current === mine && sameContext();

  const notice = (entry: MoveEntry, answer: EntityMoveResult) => {
    const undo: ToastAction = { label: "撤销", run: () => void undoMove() };
    const other = entry.canSwitchMode ? { label: switchLabel(entry.destination), run: () => void switchMode(entry) } : undefined;
    store().showToast({ text: movedText(entry, answer, name, typeLabel), action: undo, ...(other ? { secondaryAction: other } : {}) });
  };

  const move = async (sources: EntityMoveSource[], destination: EntityMoveDestination) => {
    const mine = history.current;
    const known = cards();
    const before = parentsBefore(sources, known.values());
    const open = parentsToOpen(destination, known);
    const answer = await run(() => api.moveEntities(bookPath, sources, destination));
    if (!answer || !stillOurs(mine)) return;
    const entry = entryOf(sources, destination, answer, before);
    if (!entry) return void store().showToast("位置没有变化");
    mine.moved(entry);
    store().loreChanged(bookPath, open);
    notice(entry, answer);
  };

  const switchMode = async (entry: MoveEntry) => {
    const mine = history.current;
    const destination = switchedDestination(entry.destination);
    if (!destination || mine.newestUndo() !== entry) return;
    const open = parentsToOpen(destination, cards());
    const answer = await run(() => api.moveEntities(bookPath, entry.sources, destination, undefined, entry.undo));
    if (!answer || !stillOurs(mine)) return;
    const again = entryOf(entry.sources, destination, answer, entry.parentsBefore);
    store().loreChanged(bookPath, open);
    if (!again) return;
    mine.switched(again);
    notice(again, answer);
  };

  const undoMove = async () => {
    await settled();
    const mine = history.current;
    const entry = mine.newestUndo();
    if (!entry) return;
    const ids = await run(() => api.undoEntityMove(bookPath, entry.undo));
    if (!ids || !stillOurs(mine)) return;
    mine.undone(entry);
    store().loreChanged(bookPath, parentsOf(entry, ids));
    store().showToast(undoneText(ids.length), { label: "重做", run: () => void redoMove() });
  };

  const redoMove = async () => {
    await settled();
    const mine = history.current;
    const entry = mine.newestRedo();
    if (!entry) return;
    const open = parentsToOpen(entry.destination, cards());
    const answer = await run(() => api.moveEntities(bookPath, entry.sources, entry.destination, entry.undo));
    if (!answer || !stillOurs(mine)) return;
    const again = entryOf(entry.sources, entry.destination, answer, entry.parentsBefore);
    store().loreChanged(bookPath, open);
    if (!again) return;
    mine.redone(entry, again);
    notice(again, answer);
  };

  // The shortcuts work outside text fields and dialogs, and only for the page in view.
  const root = useRef<HTMLElement | null>(null);
  const keys = useRef({ undoMove, redoMove });
  keys.current = { undoMove, redoMove };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.defaultPrevented) return;
      const key = e.key.toLowerCase();
      const redo = key === "y" || (key === "z" && e.shiftKey);
      if (key !== "z" && !redo) return;
      const target = e.target as HTMLElement | null;
      if (target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName))) return;
      if (target?.closest?.("[role='dialog'], dialog")) return;
      if (!root.current || root.current.closest("[hidden]") || document.querySelector("[aria-modal='true'], dialog[open]")) return;
      e.preventDefault();
      if (e.repeat) return;
      void (redo ? keys.current.redoMove() : keys.current.undoMove());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return { move, undoMove, redoMove, root };
}
