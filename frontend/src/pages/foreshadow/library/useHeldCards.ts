// The lists of a page that holds only its first read: each list (a mode, with
// or without one chapter) shows the cards read of it so far, in the host's
// order, and reads its first cards when shown and the next ones on "more".
import { useEffect } from "react";
import { cardKey, FIRST_CARDS, listKey, type HeldList, type LibraryData } from "./libraryData";
import type { ListMode, PendingGroup, Scene } from "./model";

/** The most cards one read asks for: a chapter's list is read this far at once. */
export const CARD_STEP = 40;

export type ReadCards = (mode: ListMode, chapterId: number | null, count: number) => void;

const onlyHeld = <T>(list: T[], held: HeldList | undefined, key: (item: T) => string): T[] => {
  if (!held) return [];
  const keys = new Set(held.keys);
  return list.filter((item) => keys.has(key(item)));
};

export function useHeldCards(data: LibraryData | null, mode: ListMode, filter: number | null, readCards: ReadCards | undefined) {
  const lists = data?.preview?.lists;
  const held = (m: ListMode, chapterId = filter) => lists?.[listKey(m, chapterId)];

  useEffect(() => {
    if (!lists || !readCards) return;
    if (!lists[listKey(mode, filter)]) readCards(mode, filter, filter === null ? FIRST_CARDS : CARD_STEP);
    // The chosen chapter's panel names its reveals whatever the mode.
    if (filter !== null && !lists[listKey("fulfilled", filter)]) readCards("fulfilled", filter, CARD_STEP);
  }, [lists, mode, filter, readCards]);

  const shown = held(mode);
  const left = shown ? shown.total - shown.keys.length : 0;
  return {
    /** The list's cards the page holds; every card when it holds the whole. */
    fulfilledOf: (list: Scene[], chapterId = filter) => (lists ? onlyHeld(list, held("fulfilled", chapterId), (s) => cardKey("fulfilled", s.entry.id)) : list),
    pendingOf: (list: PendingGroup[]) => (lists ? onlyHeld(list, held("pending"), (g) => cardKey("pending", g.sceneId)) : list),
    /** The list on screen is not read yet. */
    waiting: !!lists && !shown,
    held,
    /** The cards of the list on screen still to read, with the read of the next ones. */
    more:
      readCards && shown && left > 0
        ? { left: Math.min(CARD_STEP, left), total: shown.total, read: () => readCards(mode, filter, Math.min(CARD_STEP, left)) }
        : null,
  };
}
