import { useEffect, useRef, useState } from "react";
import { api, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { subscribe } from "../../bridge/events";
import { CHAPTER_TEXT_CHANGED, type ChapterTextChanged } from "../../bridge/wireChapters";
import { homeApi, type OverviewTable } from "../../bridge/wireHome";
import { useAppStore, type AppState } from "../../store/appStore";
import { keptReads } from "../../store/keptReads";
import { wantedRange } from "./appearanceModel";

/** Whether a store change may have changed the map: arcs, cards, text written by a command, an editor's save. */
export const overviewChanged = (s: AppState, prev: AppState) =>
  s.arcVersion !== prev.arcVersion ||
  s.loreVersion !== prev.loreVersion ||
  s.textVersion !== prev.textVersion ||
  (s.tabSaveState === "saved" && prev.tabSaveState !== "saved");

/** Tables kept across visits, by draft and range. */
export const keptTables = keptReads<OverviewTable>(overviewChanged);
const keyOf = (draftId: number, wanted: { from: number; to: number } | null) => `${draftId}\n${wanted ? `${wanted.from}-${wanted.to}` : "whole"}`;

/**
 * The detailed appearance table of one draft, of the block of chapters at
 * `position` (all of a short draft) or of the whole draft, and the book's
 * cards; the draft's length as last read tells the block. The table
 * is read when the page is first shown and again only after something it
 * counts changed: arcs, cards, chapter text (the text-changed event covers
 * saves in any tab). A hidden tab notes the change and reads when shown, and
 * a return to the page after an unchanged visit elsewhere takes the kept table.
 */
export function useOverviewTable(bookPath: string, draftId: number, tabId: string, position: { whole: boolean; block?: number }) {
  const loreVersion = useAppStore((s) => s.loreVersion);
  const shown = useAppStore((s) => s.activeTabId === tabId);
  const [table, setShownTable] = useState<OverviewTable | null>(() => keptTables.kept(bookPath, keyOf(draftId, wantedRange(position, null))));
  const wanted = wantedRange(position, table?.chapterCount ?? null);
  const from = wanted?.from;
  const to = wanted?.to;
  const keptKey = keyOf(draftId, wanted);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const [catalogue, setCatalogue] = useState<Map<number, EntitySummary>>(new Map());
  // Changes seen so far, and which book, draft and count the last read covers.
  const changes = useRef(0);
  const readFor = useRef("");
  const sequence = useRef(0);

  useEffect(() => {
    const changed = () => {
      changes.current += 1;
      // Only a page on screen reads at once; a hidden one waits to be shown.
      if (useAppStore.getState().activeTabId === tabId) setTick((n) => n + 1);
    };
    const unwatch = useAppStore.subscribe((s, prev) => {
      if (overviewChanged(s, prev)) changed();
    });
    const unlisten = subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, (event) => {
      if (event.bookPath === bookPath) changed();
    });
    return () => {
      unwatch();
      unlisten();
    };
  }, [bookPath, tabId]);

  useEffect(() => {
    const key = `${bookPath}\n${keptKey}\n${changes.current}`;
    if (!shown || readFor.current === key) return;
    readFor.current = key;
    const seq = ++sequence.current;
    const counts = () => seq === sequence.current;
    setLoadError(null);
    const kept = keptTables.kept(bookPath, keptKey);
    if (kept) {
      setShownTable(kept);
      return;
    }
    const mark = keptTables.mark();
    const read =
      from !== undefined && to !== undefined ? homeApi.overviewBlock(bookPath, { draftId, from, to }) : homeApi.overview(bookPath, { draftId, detailed: true });
    read.then(
      (answer) => {
        if (!counts()) return;
        setShownTable(answer);
        keptTables.keep(bookPath, keptKey, answer, mark);
      },
      (failure) => {
        if (!counts()) return;
        // A failed read is not a current one: the next showing tries again.
        readFor.current = "";
        setShownTable(null);
        setLoadError(errorText(failure));
      },
    );
  }, [bookPath, draftId, from, to, keptKey, shown, tick]);

  // An answer for a book or draft the page no longer shows does not count.
  useEffect(
    () => () => {
      sequence.current += 1;
    },
    [bookPath, draftId],
  );

  useEffect(() => {
    let live = true;
    api.listEntities(bookPath, draftId).then(
      (cards) => live && setCatalogue(new Map(cards.map((c) => [c.id, c]))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId, loreVersion]);

  const again = () => {
    keptTables.forget();
    changes.current += 1;
    setTick((n) => n + 1);
  };
  return { table, setTable: setShownTable, loadError, retry: again, catalogue };
}
