// The lists of a page that holds only its first read: each list (a mode, with
// or without one chapter) shows the cards read of it so far, in the host's
// order, and reads its first cards when shown and the next ones on "more".
import { useEffect } from "react";
import { cardKey, FIRST_CARDS, listKey, rowsKey, type HeldList, type LibraryData } from "./libraryData";
import { rowKeyText, type ClueRow, type ListMode, type PendingGroup, type Scene } from "./model";

/** The most cards one read asks for: a chapter's list is read this far at once. */
export const CARD_STEP = 40;

/** The most rows one read of a card's rows asks for. */
export const ROW_STEP = 100;

export type ReadCards = (mode: ListMode, chapterId: number | null, count: number, query?: string) => void;
export type ReadRows = (mode: ListMode, chapterId: number | null, sceneId: number | null, count: number, query?: string) => void;

// The list's cards held, with those held out of its order (a place gone to).
const onlyHeld = <T>(list: T[], held: HeldList | undefined, extra: string[] | undefined, key: (item: T) => string): T[] => {
  if (!held) return [];
  const keys = new Set([...held.keys, ...(extra ?? [])]);
  return list.filter((item) => keys.has(key(item)));
};

// A card's rows the page holds; all of them when it holds no record of the card's rows.
const heldRows = (rows: ClueRow[], held: HeldList | undefined) => {
  if (!held) return rows;
  const keys = new Set(held.keys);
  return rows.filter((r) => keys.has(rowKeyText(r.key)));
};

/** `query`: the search's parts joined by a space; the host lists only the cards holding them. */
export function useHeldCards(
  data: LibraryData | null,
  mode: ListMode,
  filter: number | null,
  readCards: ReadCards | undefined,
  readRows?: ReadRows,
  query = "",
) {
  const lists = data?.preview?.lists;
  const rowLists = data?.preview?.rows;
  const held = (m: ListMode, chapterId = filter, q = query) => lists?.[listKey(m, chapterId, q)];
  const rowsOf = (m: ListMode, sceneId: number | null, chapterId = filter, q = query) => rowLists?.[rowsKey(m, chapterId, sceneId, q)];

  useEffect(() => {
    if (!lists || !readCards) return;
    if (!lists[listKey(mode, filter, query)]) readCards(mode, filter, filter === null && !query ? FIRST_CARDS : CARD_STEP, query);
    // The chosen chapter's panel names its reveals whatever the mode.
    if (filter !== null && !lists[listKey("fulfilled", filter)]) readCards("fulfilled", filter, CARD_STEP);
  }, [lists, mode, filter, query, readCards]);

  const shown = held(mode);
  const left = shown ? shown.total - shown.keys.length : 0;
  return {
    /** The list's cards the page holds; every card when it holds the whole. */
    fulfilledOf: (list: Scene[], chapterId = filter, q = query) =>
      lists
        ? onlyHeld(list, held("fulfilled", chapterId, q), data?.preview?.extra.fulfilled, (s) => cardKey("fulfilled", s.entry.id)).map((s) => ({
            ...s,
            clues: heldRows(s.clues, rowsOf("fulfilled", s.entry.id, chapterId, q)),
          }))
        : list,
    pendingOf: (list: PendingGroup[]) =>
      lists
        ? onlyHeld(list, held("pending"), data?.preview?.extra.pending, (g) => cardKey("pending", g.sceneId)).map((g) => ({
            ...g,
            rows: heldRows(g.rows, rowsOf("pending", g.sceneId)),
          }))
        : list,
    /** A card's row total, and the read of its next rows while some are left. */
    cardRows: (sceneId: number | null, shownRows: number) => {
      const got = rowsOf(mode, sceneId);
      if (!got) return { total: shownRows, more: null };
      const left = got.total - got.keys.length;
      const step = Math.min(ROW_STEP, left);
      return { total: got.total, more: readRows && left > 0 ? { left: step, read: () => readRows(mode, filter, sceneId, step, query) } : null };
    },
    /** The list on screen is not read yet. */
    waiting: !!lists && !shown,
    held,
    /** The cards of the list on screen still to read, with the read of the next ones. */
    more:
      readCards && shown && left > 0
        ? { left: Math.min(CARD_STEP, left), total: shown.total, read: () => readCards(mode, filter, Math.min(CARD_STEP, left), query) }
        : null,
  };
}
