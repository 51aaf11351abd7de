import { useCallback, useRef, useState } from "react";
import { api, type RenameHit, type RenameUndo } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { UNSAVED_TEXT } from "./cardSaves";
import type { RenameOffer } from "./RenamePanel";
import { ALL_TICKED, RENAME_PAGE, distinctChapters, filteredHits, previewFrom, renamedText, renameUndoneText, tickedPicks, type Ticks } from "./renames";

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
  const reading = useRef<Promise<RenameHit[] | null> | null>(null);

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
        const answer = await api.renamePreview(bookPath, cardId, from, to, 0, RENAME_PAGE);
        if (!fresh()) return;
        if (answer.hits.length === 0) return hold(null);
        const total = answer.total ?? answer.hits.length;
        hold({ cardId, from: answer.from, to: answer.to, hits: answer.hits, total, chapters: answer.chapters ?? distinctChapters(answer.hits) });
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

  /**
   * Reads further pages until `enough` holds of the hits or all are read
   * (`all`: the rest in one call, for an apply); answers them, or null when
   * the preview was replaced or failed.
   */
  const readHits = async (enough: (hits: RenameHit[]) => boolean, all = false): Promise<RenameHit[] | null> => {
    while (reading.current) await reading.current;
    const start = held.current;
    if (!start) return null;
    const run = (async () => {
      let now = start;
      try {
        while (now.hits.length < now.total && !enough(now.hits)) {
          const size = all ? now.total - now.hits.length : RENAME_PAGE;
          const page = await api.renamePreview(bookPath, now.cardId, now.from, now.to, now.hits.length, size);
          if (held.current !== now || !sameContext()) return null;
          // An answer with nothing new would loop for ever: the text changed, the apply will say so.
          if (page.hits.length === 0) break;
          now = { ...now, hits: [...now.hits, ...page.hits], total: page.total ?? now.total, chapters: page.chapters ?? now.chapters };
          hold(now);
        }
        return now.hits;
      } catch (failure) {
        if (held.current === now && sameContext()) store().showToast(errorText(failure));
        return null;
      }
    })();
    reading.current = run;
    try {
      return await run;
    } finally {
      reading.current = null;
    }
  };

  /** The panel shows `count` places of a draft (null: all); a draft of its own needs every hit to count them. */
  const needHits = (draftId: number | null, count: number) => void readHits((hits) => draftId === null && filteredHits(hits, null).length >= count);

  const undo = async (record: RenameUndo) => {
    try {
      await store().flushPending();
    } catch {
      return store().showToast(UNSAVED_TEXT);
    }
    try {
      const result = await api.renameUndo(bookPath, record);
      store().bumpTextVersion();
      store().showToast(renameUndoneText(result, record.from, record.to));
    } catch (failure) {
      store().showToast(errorText(failure));
    }
  };

  const apply = async () => {
    const now = held.current;
    if (!now || applying) return;
    setApplying(true);
    try {
      if (!(await flush())) return store().showToast(UNSAVED_TEXT);
      const hits = ticks.all ? await readHits(() => false, true) : now.hits;
      if (!hits || held.current?.cardId !== now.cardId || !sameContext()) return;
      const answer = await api.renameApply(bookPath, now.cardId, now.from, now.to, tickedPicks(ticks, hits)).catch((failure: unknown) => {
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

  return { offer, ticks, setTicks, applying, renamed, needHits, apply, close, keepFor };
}
