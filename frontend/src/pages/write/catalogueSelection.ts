import { useCallback, useRef, useState } from "react";
import { clickSelection, emptySelection, rangeSelection, selectAll, selectedIds, toggleSelection, type Selection } from "./catalogue";

/** The modifier keys of a click on a chapter title. */
export interface ClickKeys {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export interface CatalogueSelection {
  /** The selection without the chapters a reload removed. */
  shown: Selection;
  /** What an action applies to: the selection, else the open chapter. */
  chosen: number[];
  /** The latest selection, for a step that resumes after a wait. */
  current: () => Selection;
  set: (next: Selection) => void;
  /** Ctrl toggles, Shift extends a range; answers false for a plain click, which opens instead. */
  extend: (keys: ClickKeys, id: number) => boolean;
  /** Marks the chapter being opened; the mark goes once it opened, unless the author selected meanwhile. */
  openMarked: (id: number, open: () => unknown) => Promise<void>;
  selectAll: () => void;
  clear: () => void;
  /** Deleted chapters leave the selection. */
  without: (ids: number[]) => void;
}

/**
 * The catalogue's chapter selection: clicks with Ctrl or Shift over the
 * catalogue order, Ctrl+A, and the short mark of a chapter being opened.
 * The rules themselves are the pure functions of `catalogue.ts`.
 */
export function useCatalogueSelection(order: number[], present: (id: number) => boolean, activeId: number | null): CatalogueSelection {
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const latest = useRef(selection);
  const set = useCallback((next: Selection) => {
    latest.current = next;
    setSelection(next);
  }, []);
  const live = selection.ids.filter(present);
  const shown: Selection = live.length === selection.ids.length ? selection : { ...selection, ids: live };
  const openId = activeId !== null && present(activeId) ? activeId : null;
  return {
    shown,
    chosen: selectedIds(shown, openId),
    current: () => latest.current,
    set,
    extend: (keys, id) => {
      if (keys.ctrlKey || keys.metaKey) set(toggleSelection(shown, order, activeId, id));
      else if (keys.shiftKey) set(rangeSelection(shown, order, activeId, id));
      else return false;
      return true;
    },
    openMarked: async (id, open) => {
      const mine = clickSelection(id);
      set(mine);
      await open();
      if (latest.current === mine) set(emptySelection);
    },
    selectAll: () => set(selectAll(order, openId)),
    clear: () => set(emptySelection),
    without: (ids) => {
      const now = latest.current;
      set({ ids: now.ids.filter((id) => !ids.includes(id)), anchor: now.anchor });
    },
  };
}
