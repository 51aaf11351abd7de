import { useCallback, useRef, useState } from "react";
import { api, type RenamePick, type RenameUndo } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { UNSAVED_TEXT } from "./cardSaves";
import type { RenameOffer } from "./RenamePanel";
import { ALL_TICKED, RENAME_PAGE, previewFrom, renamedText, renameUndoneText, tickedPicks, type Ticks } from "./renames";

// The apply's own refusal when the text changed after the preview, shown when the page sees it first.
const STALE_TEXT = "正文在预览之后又改过了，请重新预览一次";

const store = () => useAppStore.getState();

export interface RenameFlowNeeds {
  bookPath: string;
  /** Whether the book, its revision and the draft are still those the page shows. */
  sameContext: () => boolean;
  /** Writes the card editor's pending changes; false when something stays unsaved. */
  flush: () => Promise<boolean>;
  /** The card the pane shows now. */
  shownCard: () => number | null;
}

/**
 * Renaming through the book from the lore page: a preview after the author
 * changed a name, read a page at a time, the apply of the ticked places and
 * the undo from the notice. Only the newest preview of the shown card lands.
 */
export function useRenames({ bookPath, sameContext, flush, shownCard }: RenameFlowNeeds) {
  const [offer, setOffer] = useState<RenameOffer | null>(null);
  const [ticks, setTicks] = useState<Ticks>(ALL_TICKED);
  const [applying, setApplying] = useState(false);
  const held = useRef<RenameOffer | null>(null);
  const previews = useRef(0);
  const reading = useRef(new Set<number | null>());

  const hold = (next: RenameOffer | null) => {
    held.current = next;
    setOffer(next);
  };
  const close = useCallback(() => {
    previews.current++;
    hold(null);
  }, []);

  /** Another card is shown: its panel goes. */
  const keepFor = useCallback((cardId: number) => {
    if (held.current && held.current.cardId !== cardId) {
      previews.current++;
      hold(null);
    }
  }, []);

  const preview = useCallback(
    async (cardId: number, from: string, to: string) => {
      const request = ++previews.current;
      const fresh = () => request === previews.current && sameContext() && shownCard() === cardId;
      if (!(await flush())) {
        if (fresh()) store().showToast(UNSAVED_TEXT);
        return;
      }
      if (!fresh()) return;
      try {
        const answer = await api.renamePreview(bookPath, cardId, from, to, { offset: 0, limit: RENAME_PAGE });
        if (!fresh()) return;
        if (answer.hits.length === 0) return hold(null);
        const lists = new Map([[null, { hits: answer.hits, matched: answer.matched }]]);
        hold({ request, cardId, from: answer.from, to: answer.to, total: answer.total, chapters: answer.chapters, lists });
        setTicks(ALL_TICKED);
      } catch (failure) {
        if (fresh()) store().showToast(errorText(failure));
      }
    },
    [bookPath, flush, sameContext, shownCard],
  );

  /** The card's name or an alias went from one text to another. */
  const renamed = (cardId: number, oldName: string, newName: string) => {
    const from = previewFrom(held.current, cardId, oldName, newName);
    if (from === null) return close();
    void preview(cardId, from, newName);
  };

  /** The panel shows `count` places of a draft (null: every draft): read the filter's next page when they are not there. */
  const needHits = async (draftId: number | null, count: number) => {
    const now = held.current;
    const list = now?.lists.get(draftId);
    if (!now || (list && (list.hits.length >= count || list.hits.length >= list.matched)) || reading.current.has(draftId)) return;
    reading.current.add(draftId);
    try {
      const page = await api.renamePreview(bookPath, now.cardId, now.from, now.to, {
        ...(draftId === null ? {} : { draftId }),
        offset: list?.hits.length ?? 0,
        limit: RENAME_PAGE,
      });
      const current = held.current;
      if (current?.request !== now.request || !sameContext()) return;
      const lists = new Map(current.lists);
      lists.set(draftId, { hits: [...(current.lists.get(draftId)?.hits ?? []), ...page.hits], matched: page.matched });
      hold({ ...current, lists });
    } catch (failure) {
      if (sameContext()) store().showToast(errorText(failure));
    } finally {
      reading.current.delete(draftId);
    }
  };

  const undo = async (record: RenameUndo) => {
    try {
      await store().flushPending();
    } catch {
      return store().showToast(UNSAVED_TEXT);
    }
    try {
      const result = await api.renameUndo(bookPath, record);
      store().bumpTextVersion();
      // The card has its old name again: views of the cards read them anew.
      if (result.nameRestored) store().cardSaved(bookPath);
      store().showToast(renameUndoneText(result, record.from, record.to));
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  };

  /** Every place of the preview, read again; null (and said why) when the text changed since. */
  const allPlaces = async (now: RenameOffer): Promise<RenamePick[] | null> => {
    const answer = await api.renamePreview(bookPath, now.cardId, now.from, now.to, { offset: now.total, limit: 1, withPlaces: true });
    if (answer.total !== now.total || !answer.places) {
      store().showToast(STALE_TEXT);
      void preview(now.cardId, now.from, now.to);
      return null;
    }
    return answer.places.map(([chapterId, start]) => ({ chapterId, start }));
  };

  const apply = async () => {
    const now = held.current;
    if (!now || applying) return;
    setApplying(true);
    try {
      if (!(await flush())) return store().showToast(UNSAVED_TEXT);
      const answer = await (async () => {
        const places = ticks.all ? await allPlaces(now) : [];
        if (!places || held.current?.cardId !== now.cardId || !sameContext()) return null;
        return api.renameApply(bookPath, now.cardId, now.from, now.to, tickedPicks(ticks, places));
      })().catch((failure: unknown) => {
        if (!sameContext()) return null;
        store().showToast(errorText(failure));
        // The text moved on: offer what stands there now.
        void preview(now.cardId, now.from, now.to);
        return null;
      });
      if (!answer) return;
      close();
      store().bumpTextVersion();
      store().showToast(renamedText(answer), { label: "撤销", run: () => void undo(answer.undo) });
    } finally {
      setApplying(false);
    }
  };

  return {
    offer,
    ticks,
    setTicks,
    applying,
    renamed,
    needHits: (draftId: number | null, count: number) => void needHits(draftId, count),
    apply,
    close,
    keepFor,
  };
}
