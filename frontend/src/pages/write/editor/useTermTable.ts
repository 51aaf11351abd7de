// The card names the editor offers: the book's cards and the term index are
// read once per book, draft and card list; after a save of the open chapter
// only that chapter's counts are read again. Answers that arrive for another
// book, draft or chapter are dropped. The first read waits until the page has
// its catalogue and chapter and has drawn them: the index is large, and the
// back end answers one book command at a time.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { homeApi, type TermCompletionIndex } from "../../../bridge/wireHome";
import { useAppStore } from "../../../store/appStore";
import { afterNextFrame } from "./afterFrame";
import { cardsOf, EMPTY_INDEX, TermTable, withChapter, type TermCard } from "./termCompletion";

export interface TermTableInputs {
  bookPath: string;
  draftId: number;
  chapterId: number | null;
  /** Chapter ids of the draft in reading order. */
  chapterOrder: readonly number[];
  /** Moves after each save of the open chapter. */
  savedRevision: number;
  /** True once the page shows its catalogue and chapter; nothing is read before. */
  ready: boolean;
}

/** A stable reader of the current terms for the editor; null while switched off. */
export function useTermTable({ bookPath, draftId, chapterId, chapterOrder, savedRevision, ready }: TermTableInputs): () => TermTable | null {
  const on = useAppStore((s) => s.prefs?.termCompletion !== false);
  const loreVersion = useAppStore((s) => s.loreVersion);
  const [cards, setCards] = useState<TermCard[]>([]);
  const [index, setIndex] = useState<TermCompletionIndex>(EMPTY_INDEX);

  // Once ready stays ready for the book: a reload of the catalogue does not read the index again.
  const readyFor = useRef<string | null>(null);
  if (ready && bookPath) readyFor.current = bookPath;
  const started = readyFor.current === bookPath && !!bookPath;

  useEffect(() => {
    if (!on || !bookPath || !started) return;
    let live = true;
    const cancel = afterNextFrame(() => {
      api.listEntities(bookPath, draftId).then(
        (list) => live && setCards(cardsOf(list)),
        () => undefined,
      );
      homeApi.termCompletionIndex(bookPath).then(
        (answer) => live && setIndex(answer),
        () => live && setIndex(EMPTY_INDEX),
      );
    });
    return () => {
      live = false;
      cancel();
    };
  }, [on, bookPath, draftId, loreVersion, started]);

  const firstSave = useRef(savedRevision);
  useEffect(() => {
    if (!on || !bookPath || chapterId === null || savedRevision === firstSave.current) return;
    let live = true;
    homeApi.termCompletionIndex(bookPath, chapterId).then(
      (fresh) => live && setIndex((now) => withChapter(now, chapterId, fresh)),
      // The counts from before stay.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [on, bookPath, chapterId, savedRevision]);

  // Built on the first keystroke that asks, not on the page's first render: it maps every chapter of the book.
  const table = useMemo(() => {
    if (!on) return () => null;
    let built: TermTable | null = null;
    return () => (built ??= new TermTable(cards, index, chapterOrder, chapterId));
  }, [on, cards, index, chapterOrder, chapterId]);
  const current = useRef(table);
  current.current = table;
  return useCallback(() => current.current(), []);
}
