// The relation tab's reveals read page by page from the host, which chooses,
// searches and filters them: a long book sends the first page, and more as
// the list is scrolled to its end.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import type { ChoicePageRead } from "../../bridge/wireForeshadow";
import type { PickerFilter } from "./ChapterPicker";
import type { ChapterTable, RevealChoice, RevealChoices } from "./revealChoices";

export const CHOICE_PAGE = 30;
/** The host's bound on the search text, in UTF-16 units. */
export const CHOICE_QUERY_MAX = 100;

export interface ChoicePageAsk {
  clueIds: number[];
  count: number;
  offset?: number;
  query?: string;
  chapterId?: number;
  pending?: boolean;
  counts?: boolean;
}

/** Reads one page; the library page adds its book and draft. */
export type ChoicePageSource = (ask: ChoicePageAsk) => Promise<ChoicePageRead>;

export interface ChoicePages {
  found: RevealChoices | null;
  shown: RevealChoice[];
  /** Choices for the clues at all, before search and filter. */
  all: number;
  left: number;
  chapters: ChapterTable;
  counts: { byChapter: ReadonlyMap<number, number>; pending: number } | null;
  reading: boolean;
  readError: string | null;
  more: () => void;
}

const asChoice = (c: ChoicePageRead["choices"][number]): RevealChoice => ({ ...c, chapter: c.chapter ?? Number.MAX_SAFE_INTEGER });

/** What the host's search parts are cut from: the dialog's own normalisation. */
export const choiceQuery = (search: string) => search.normalize("NFKC").toLowerCase().trim();

export function useChoicePages(input: {
  source: ChoicePageSource | null;
  /** Resolves once reads may be sent (the page's saves written, the book unchanged); rejects with the failure. */
  ready: () => Promise<void>;
  clueIds: number[];
  given: ChapterTable;
  search: string;
  filter: PickerFilter;
  picking: boolean;
  generation: number;
}): ChoicePages {
  const { source, clueIds, given, filter, picking, generation } = input;
  const query = choiceQuery(input.search);
  const [read, setRead] = useState<ChoicePageRead | null>(null);
  const [shown, setShown] = useState<RevealChoice[]>([]);
  const [placed, setPlaced] = useState<ChapterTable>(new Map());
  const [counts, setCounts] = useState<ChoicePages["counts"]>(null);
  const [reading, setReading] = useState(false);
  const [readError, setReadError] = useState<string | null>(null);
  const ask = useRef(0);
  const ready = useRef(input.ready);
  ready.current = input.ready;
  const ids = useRef(clueIds);
  ids.current = clueIds;

  const base = (): ChoicePageAsk => ({
    clueIds: ids.current,
    count: CHOICE_PAGE,
    ...(query ? { query } : {}),
    ...(filter === "pending" ? { pending: true } : typeof filter === "number" ? { chapterId: filter } : {}),
  });
  const place = (r: ChoicePageRead) =>
    setPlaced((t) => (r.placed.length === 0 ? t : new Map([...t, ...r.placed.map((p) => [p.id, { number: p.number, title: p.title }] as const)])));

  // The first page, again whenever the search or the filter changes; a later answer drops an earlier one.
  useEffect(() => {
    if (!source) return;
    const mine = ++ask.current;
    setReading(true);
    setReadError(null);
    void (async () => {
      try {
        await ready.current();
        const r = await source(base());
        if (mine !== ask.current) return;
        place(r);
        setRead(r);
        setShown(r.choices.map(asChoice));
      } catch (failure) {
        if (mine === ask.current) setReadError(errorText(failure));
      } finally {
        if (mine === ask.current) setReading(false);
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the request is the search, the filter and the retry
  }, [source, query, filter, generation]);

  // The chapter picker's figures, read when it opens, for the search as it stands.
  useEffect(() => {
    setCounts(null);
    if (!source || !picking) return;
    let live = true;
    void (async () => {
      try {
        await ready.current();
        const r = await source({ clueIds: ids.current, count: 1, counts: true, ...(query ? { query } : {}) });
        if (!live) return;
        place(r);
        setCounts({ byChapter: new Map((r.counts ?? []).map((c) => [c.id, c.count])), pending: r.pending });
      } catch (failure) {
        if (live) setReadError(errorText(failure));
      }
    })();
    return () => void (live = false);
  }, [source, picking, query, generation]);

  const more = () => {
    if (!source || !read || reading || shown.length >= read.total) return;
    const mine = ++ask.current;
    setReading(true);
    source({ ...base(), offset: shown.length }).then(
      (r) => {
        if (mine !== ask.current) return;
        place(r);
        setRead(r);
        setShown((s) => [...s, ...r.choices.map(asChoice).filter((c) => !s.some((o) => o.id === c.id))]);
        setReading(false);
      },
      (failure) => {
        if (mine !== ask.current) return;
        setReadError(errorText(failure));
        setReading(false);
      },
    );
  };

  // Joined once per change, not per render: `given` may be a long book's whole table.
  const chapters = useMemo<ChapterTable>(() => (placed.size === 0 ? given : new Map([...given, ...placed])), [given, placed]);
  return {
    found: read && { choices: shown, start: read.start, clueChapters: new Set(read.clueChapters) },
    shown,
    all: read?.all ?? 0,
    left: read ? Math.max(0, read.total - shown.length) : 0,
    chapters,
    counts,
    reading,
    readError,
    more,
  };
}
