// What the library page reads and when its answers still count. The page
// belongs to one book session and one draft; a hidden tab keeps its page, so
// currency is this page's own, not whichever page another tab last mounted.
// A hidden page does not read: it notes what changed and reads when shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { TitledVolume } from "../../../bridge/wireChapters";
import type { LibraryCellRead, LibraryPageRead, LibraryPlace, RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore, type AppState } from "../../../store/appStore";
import { keptReads, listChanged } from "../../../store/keptReads";
import { buildLibraryModel, fulfilledList, pendingList, rowKeyText, searchParts, type ClueRow, type LibraryModel, type ListMode } from "./model";

export interface LibraryData {
  volumes: TitledVolume[];
  registry: RegistryView;
  version: number;
  /** Set while the page holds only its first read: the first cards and the cells in view. */
  preview?: LibraryPreview;
}

export interface LibraryPreview {
  counts: LibraryPageRead["counts"];
  check: LibraryPageRead["check"];
  cards: number;
  cells: LibraryCellRead[];
  /** The cards of each list read so far (by `listKey`), in the list's order, and how many it has. */
  lists: Record<string, HeldList>;
  /** The rows of each card read so far (by `rowsKey`, as `rowKeyText`), in the card's order, and how many it has. */
  rows: Record<string, HeldList>;
  /** Cards held out of their list's order (a place gone to), by mode: shown where their list lists them. */
  extra: Partial<Record<ListMode, string[]>>;
  /** The places found so far, by what asked (`placeKey`): null when the registry has none. */
  places: Record<string, LibraryPlace | null>;
}

/** What a read asks to find: a passage to check, or the clue or reveal a page entry names. */
export type PlaceRequest = Pick<LibraryPageRequest, "focusAnchorId" | "focusClueId" | "focusSceneId" | "focusMode">;

/** The key a found place is held by. */
export const placeKey = (request: PlaceRequest) =>
  [request.focusAnchorId, request.focusClueId, request.focusSceneId, request.focusMode].map((v) => v ?? "").join(":");

export interface HeldList {
  keys: string[];
  total: number;
  /** Where the next read of a card's rows starts, when the keys hold a row beyond it (a place gone to). */
  next?: number;
}

/** A list of the page: its mode, with or without one chapter, with or without a search (as its parts joined by a space). */
export const listKey = (mode: ListMode, chapterId: number | null, query = "") => `${mode}:${chapterId ?? ""}${query ? `?${query}` : ""}`;

/** The rows of one card of a list. */
export const rowsKey = (mode: ListMode, chapterId: number | null, sceneId: number | null, query = "") =>
  `${listKey(mode, chapterId, query)}|${cardKey(mode, sceneId)}`;

/** The key of a card, as the list draws it. */
export const cardKey = (mode: ListMode, sceneId: number | null) => (mode === "fulfilled" ? `s${sceneId}` : `g${sceneId ?? "none"}`);

/** The rows the host sends of each card it lists, and of a place's card before the place's row. */
const CARD_ROWS = 20;
const NO_QUERY = { chapterId: null, parts: [], focus: null };

/** What the first read asks for: the cards and the chapter cells a page shows before it scrolls. */
export const FIRST_CARDS = 12;
export const FIRST_CHAPTERS = 200;
type LibraryPageRequest = Parameters<typeof api.foreshadowLibraryPage>[1];

/** The most chapters one ranged read of cells may name. */
const MAX_RANGE = 400;

/**
 * The first read as the page's data. Chapters it does not name stand in the
 * catalogue by their number alone (ids below zero), for the table's layout.
 */
export function fromPageRead(read: LibraryPageRead, version: number, place?: PlaceRequest): LibraryData {
  const named = new Map<number, { id: number; title: string }>(read.placed.map((p) => [p.number, p]));
  read.chapters.forEach((c, i) => named.set(read.from + i, c));
  let k = 0;
  const volumes = read.volumes.map((v) => ({
    id: v.id,
    title: v.title,
    chapters: Array.from({ length: v.chapters }, () => {
      k += 1;
      const c = named.get(k);
      return c ? { id: c.id, title: c.title } : { id: -k, title: "" };
    }),
  }));
  if (read.complete) return { volumes, registry: read.registry, version };
  const first = heldOfRead(volumes, read, "fulfilled", null);
  const lists = { [listKey("fulfilled", null)]: { keys: first.cards, total: read.cards } };
  const preview = { counts: read.counts, check: read.check, cards: read.cards, cells: read.chapters, lists, rows: first.rows, extra: {}, places: {} };
  const data = { volumes, registry: read.registry, version, preview };
  return place ? { ...data, preview: placed(preview, volumes, read, place) } : data;
}

/** A preview with the place a read found, and its card held beside its list's. */
function placed(preview: LibraryPreview, volumes: TitledVolume[], read: LibraryPageRead, request: PlaceRequest): LibraryPreview {
  const found = read.focus ?? null;
  const place = found && { mode: found.mode, sceneId: found.sceneId, clueId: found.clueId, chapterId: found.chapterId };
  const places = { ...preview.places, [placeKey(request)]: place };
  if (!found || !place) return { ...preview, places };
  const held = preview.extra[place.mode] ?? [];
  const extra = { ...preview.extra, [place.mode]: [...new Set([...held, cardKey(place.mode, place.sceneId)])] };
  // The card's first rows and the place's row: its next rows are read after the first ones.
  const key = rowsKey(place.mode, null, place.sceneId);
  const had = preview.rows[key];
  const model = buildLibraryModel(volumes, read.registry);
  const cards: { sceneId: number | null; rows: ClueRow[] }[] =
    place.mode === "fulfilled" ? fulfilledList(model, NO_QUERY).map((s) => ({ sceneId: s.entry.id, rows: s.clues })) : pendingList(model, NO_QUERY);
  const got = (cards.find((c) => c.sceneId === place.sceneId)?.rows ?? []).map((r) => rowKeyText(r.key));
  const next = had ? (had.next ?? had.keys.length) : Math.min(got.length, CARD_ROWS);
  const rows = { ...preview.rows, [key]: { keys: [...new Set([...(had?.keys ?? []), ...got])], total: found.rows, next } };
  return { ...preview, places, extra, rows };
}

/** A first read with the place of a later read added, and the cards and chapters it names, or null when the read no longer fits it. */
export function withPlace(data: LibraryData, read: LibraryPageRead, request: PlaceRequest): LibraryData | null {
  const joined = joinRead(data, read);
  return joined && { ...joined, preview: placed(joined.preview, joined.volumes, read, request) };
}

/** The cards a page read of one list holds, in the list's order, with the rows it holds of each and each card's total. */
function heldOfRead(volumes: TitledVolume[], read: LibraryPageRead, mode: ListMode, chapterId: number | null, query = "") {
  const model = buildLibraryModel(volumes, read.registry);
  const q = { chapterId, parts: searchParts(query), focus: null };
  const totals = new Map(read.rows.map((r) => [r.sceneId, r.total]));
  // A place's card the read holds beside the list's is no card of the list.
  const beside = (sceneId: number | null) => read.focus?.mode === mode && read.focus.sceneId === sceneId && !totals.has(sceneId);
  const cards: { sceneId: number | null; rows: ClueRow[] }[] = (
    mode === "fulfilled" ? fulfilledList(model, q).map((s) => ({ sceneId: s.entry.id, rows: s.clues })) : pendingList(model, q)
  ).filter((c) => !beside(c.sceneId));
  const rows: Record<string, HeldList> = {};
  for (const c of cards)
    rows[rowsKey(mode, chapterId, c.sceneId, query)] = { keys: c.rows.map((r) => rowKeyText(r.key)), total: totals.get(c.sceneId) ?? c.rows.length };
  return { cards: cards.map((c) => cardKey(mode, c.sceneId)), rows };
}

const byId = <T extends { id: number }>(a: T[], b: T[]) => [...new Map([...a, ...b].map((r) => [r.id, r])).values()].sort((x, y) => x.id - y.id);

/** Two parts of one registry as one, in the whole read's order. */
function joinRegistries(a: RegistryView, b: RegistryView): RegistryView {
  const links = new Map([...a.links, ...b.links].map((l) => [`${l.clueId}:${l.revealId}`, l]));
  return {
    session: b.session,
    anchors: byId(a.anchors, b.anchors),
    clues: byId(a.clues, b.clues),
    reveals: byId(a.reveals, b.reveals),
    links: [...links.values()].sort((x, y) => x.clueId - y.clueId || x.revealId - y.revealId),
  };
}

/** A first read with the rows and chapters of a later read added, or null when the read no longer fits it. */
function joinRead(data: LibraryData, read: LibraryPageRead): (LibraryData & { preview: LibraryPreview }) | null {
  const placed = withCells(data, { ...read, chapters: [], from: 1, to: 0 });
  if (!placed?.preview || read.registry.session !== data.registry.session) return null;
  let k = 0;
  const named = new Map(read.placed.map((p) => [p.number, p]));
  const volumes = placed.volumes.map((v) => ({
    ...v,
    chapters: v.chapters.map((c) => {
      k += 1;
      const got = named.get(k);
      return got ? { id: got.id, title: got.title } : c;
    }),
  }));
  return { ...placed, preview: placed.preview, volumes, registry: joinRegistries(data.registry, read.registry) };
}

/**
 * A first read with the cards of a later read of one list added after those
 * it holds, or null when the read no longer fits it.
 */
export function withCards(data: LibraryData, read: LibraryPageRead, mode: ListMode, chapterId: number | null, query = ""): LibraryData | null {
  const joined = joinRead(data, read);
  if (!joined) return null;
  const got = heldOfRead(joined.volumes, read, mode, chapterId, query);
  const key = listKey(mode, chapterId, query);
  const held = joined.preview.lists[key]?.keys ?? [];
  const lists = { ...joined.preview.lists, [key]: { keys: [...new Set([...held, ...got.cards])], total: read.cards } };
  // The rows a card already holds stay: its next rows are read from there.
  return { ...joined, preview: { ...joined.preview, lists, rows: { ...got.rows, ...joined.preview.rows } } };
}

/** A first read with the rows of a later read of one card added after those it holds, or null when the read no longer fits it. */
export function withRows(
  data: LibraryData,
  read: LibraryPageRead,
  mode: ListMode,
  chapterId: number | null,
  sceneId: number | null,
  query = "",
): LibraryData | null {
  const joined = joinRead(data, read);
  if (!joined) return null;
  const key = rowsKey(mode, chapterId, sceneId, query);
  const got = heldOfRead(joined.volumes, read, mode, chapterId, query).rows[key];
  const before = joined.preview.rows[key];
  const held = before?.keys ?? [];
  const next = before?.next === undefined ? {} : { next: before.next + (got?.keys.length ?? 0) };
  const rows = { ...joined.preview.rows, [key]: { keys: [...new Set([...held, ...(got?.keys ?? [])])], total: read.rows[0]?.total ?? held.length, ...next } };
  return { ...joined, preview: { ...joined.preview, rows } };
}

/** The chapter numbers whose cells a first read holds. */
export function heldCells(data: LibraryData): Set<number> {
  const ids = new Set(data.preview?.cells.map((c) => c.id));
  const held = new Set<number>();
  let k = 0;
  for (const v of data.volumes)
    for (const c of v.chapters) {
      k += 1;
      if (ids.has(c.id)) held.add(k);
    }
  return held;
}

/** A first read with the cells of a later ranged read added, or null when the read no longer fits it. */
export function withCells(data: LibraryData, read: LibraryPageRead): LibraryData | null {
  if (!data.preview || read.chapterCount !== data.volumes.reduce((n, v) => n + v.chapters.length, 0)) return null;
  let k = 0;
  const volumes = data.volumes.map((v) => ({
    ...v,
    chapters: v.chapters.map((c) => {
      k += 1;
      const got = k >= read.from && k <= read.to ? read.chapters[k - read.from] : undefined;
      return got ? { id: got.id, title: got.title } : c;
    }),
  }));
  const added = new Set(read.chapters.map((c) => c.id));
  const cells = [...data.preview.cells.filter((c) => !added.has(c.id)), ...read.chapters];
  return { ...data, volumes, preview: { ...data.preview, cells } };
}

/** The page's model; a first read's cells carry the whole registry's figures of their chapters. */
export function libraryModel(data: LibraryData): LibraryModel {
  const model = buildLibraryModel(data.volumes, data.registry);
  for (const c of data.preview?.cells ?? []) {
    const cell = model.chapters.get(c.id);
    if (!cell) continue;
    cell.fulfilled = new Set(c.fulfilled);
    cell.pending = c.pending;
  }
  return model;
}

/** The book session and draft a page was made for. */
export interface PageOwner {
  bookPath: string;
  bookRevision: number;
  draftId: number;
}

/** Whether the store still has the book session and current draft of that page. */
export function ownsStore(owner: PageOwner, s: AppState = useAppStore.getState()): boolean {
  return s.book?.path === owner.bookPath && s.bookRevision === owner.bookRevision && s.draftId === owner.draftId;
}

/**
 * Whether a store change may have changed what the library shows: a registry
 * edit or undo, chapter text written by a command or saved by an editor, the
 * draft's chapters renamed, added, moved or removed, another current draft.
 * None of these needs the chapter text itself.
 */
export function libraryChanged(s: AppState, prev: AppState, draftId: number): boolean {
  return (
    s.foreshadowVersion !== prev.foreshadowVersion ||
    s.textVersion !== prev.textVersion ||
    s.arcVersion !== prev.arcVersion ||
    s.draftRevision !== prev.draftRevision ||
    (s.tabSaveState === "saved" && prev.tabSaveState !== "saved") ||
    listChanged(s.chapterCatalog[draftId], prev.chapterCatalog[draftId])
  );
}

/** Reads kept across visits, by draft; any draft's catalogue change drops them. */
export const keptLibrary = keptReads<LibraryData>(
  (s, prev) =>
    libraryChanged(s, prev, s.draftId) || Object.keys(s.chapterCatalog).some((d) => listChanged(s.chapterCatalog[Number(d)], prev.chapterCatalog[Number(d)])),
);
const keyOf = (draftId: number, script: boolean) => `${draftId}\n${script}`;

/**
 * The library's reads. The page reads first only what it draws, with the
 * place a page entry names (`entry`); later reads are of pages of its lists,
 * cells and places. A small book's first read is its whole registry.
 */
export function useLibraryData(bookPath: string, draftId: number, script: boolean, tabId: string, entry: PlaceRequest | null) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const shown = useAppStore((s) => s.activeTabId === tabId && !s.manuscript);
  const [data, setData] = useState<LibraryData | null>(() => keptLibrary.kept(bookPath, keyOf(draftId, script)));
  const [error, setError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const owner = useRef<PageOwner>({ bookPath, bookRevision: useAppStore.getState().bookRevision, draftId });
  const mounted = useRef(false);
  // Changes seen so far, and how many of them the last read sent covers.
  const changes = useRef(0);
  const readAt = useRef(-1);
  const sequence = useRef(0);
  const latest = useRef<LibraryData | null>(data);
  latest.current = data;
  // The chapter numbers whose cells the held first read has or has asked for.
  const asked = useRef<{ of: number; numbers: Set<number> }>({ of: -1, numbers: new Set() });

  const isCurrent = () => mounted.current && ownsStore(owner.current);
  const isShown = () => {
    const s = useAppStore.getState();
    return isCurrent() && s.activeTabId === tabId && !s.manuscript;
  };

  useEffect(() => {
    mounted.current = true;
    const unwatch = useAppStore.subscribe((s, prev) => {
      if (!libraryChanged(s, prev, owner.current.draftId)) return;
      changes.current += 1;
      // Only a page on screen reads at once; a hidden one waits to be shown.
      if (s.activeTabId === tabId) setTick((n) => n + 1);
    });
    return () => {
      mounted.current = false;
      unwatch();
    };
  }, [tabId]);

  useEffect(() => {
    if (!shown || !isCurrent() || readAt.current === changes.current) return;
    readAt.current = changes.current;
    const asked = useAppStore.getState().foreshadowVersion;
    const seq = ++sequence.current;
    const counts = () => isCurrent() && seq === sequence.current && useAppStore.getState().foreshadowVersion === asked;
    const kept = keptLibrary.kept(bookPath, keyOf(draftId, script));
    const placeKnown = (d: LibraryData) => !entry || !d.preview || placeKey(entry) in d.preview.places;
    if (kept && kept.version === asked && placeKnown(kept)) {
      setData(kept);
      setError(null);
      return;
    }
    const mark = keptLibrary.mark();
    const draft = script ? draftId : undefined;
    const sent: Promise<LibraryData> = api
      .foreshadowLibraryPage(bookPath, { draftId: draft, mode: "fulfilled", count: FIRST_CARDS, from: 1, to: FIRST_CHAPTERS, ...entry })
      .then((first) => fromPageRead(first, asked, entry ?? undefined));
    sent.then(
      (read) => {
        if (!counts()) return;
        setData(read);
        setError(null);
        keptLibrary.keep(bookPath, keyOf(draftId, script), read, mark);
      },
      (failure) => {
        if (counts()) setError(errorText(failure));
      },
    );
  }, [bookPath, draftId, script, shown, tick, entry]);

  const readCells = useCallback(
    (from: number, to: number) => {
      const held = latest.current;
      if (!held?.preview || !isCurrent()) return;
      if (asked.current.of !== readAt.current) asked.current = { of: readAt.current, numbers: heldCells(held) };
      const numbers = asked.current.numbers;
      let a = from;
      while (a <= to && numbers.has(a)) a += 1;
      let b = Math.min(to, a + MAX_RANGE - 1);
      while (b >= a && numbers.has(b)) b -= 1;
      if (a > b) return;
      for (let n = a; n <= b; n++) numbers.add(n);
      const mark = keptLibrary.mark();
      const sentAt = readAt.current;
      const draft = script ? draftId : undefined;
      api.foreshadowLibraryPage(bookPath, { draftId: draft, mode: "fulfilled", count: 1, from: a, to: b }).then(
        (read) => {
          const now = latest.current;
          const merged =
            now && isCurrent() && readAt.current === sentAt && now.version === useAppStore.getState().foreshadowVersion ? withCells(now, read) : null;
          if (!merged) return;
          latest.current = merged;
          setData(merged);
          keptLibrary.keep(bookPath, keyOf(draftId, script), merged, mark);
        },
        (failure) => {
          for (let n = a; n <= b; n++) numbers.delete(n);
          if (isCurrent()) setError(errorText(failure));
        },
      );
    },
    [bookPath, draftId, script],
  );

  // The lists and cards whose next cards or rows are on their way.
  const cardsAsked = useRef<{ of: number; keys: Set<string> }>({ of: -1, keys: new Set() });
  const readMore = useCallback(
    (
      key: string,
      request: (held: LibraryPreview) => Omit<LibraryPageRequest, "draftId">,
      merge: (now: LibraryData, read: LibraryPageRead) => LibraryData | null,
    ) => {
      const held = latest.current;
      if (!held?.preview || !isCurrent()) return;
      if (cardsAsked.current.of !== readAt.current) cardsAsked.current = { of: readAt.current, keys: new Set() };
      const asking = cardsAsked.current.keys;
      if (asking.has(key)) return;
      asking.add(key);
      const mark = keptLibrary.mark();
      const sentAt = readAt.current;
      api.foreshadowLibraryPage(bookPath, { draftId: script ? draftId : undefined, ...request(held.preview) }).then(
        (read) => {
          asking.delete(key);
          const now = latest.current;
          const merged = now && isCurrent() && readAt.current === sentAt && now.version === useAppStore.getState().foreshadowVersion ? merge(now, read) : null;
          if (!merged) return;
          latest.current = merged;
          setData(merged);
          keptLibrary.keep(bookPath, keyOf(draftId, script), merged, mark);
        },
        // A failed list or card is not asked again until the page reads anew.
        (failure) => {
          if (isCurrent()) setError(errorText(failure));
        },
      );
    },
    [bookPath, draftId, script],
  );
  const readCards = useCallback(
    (mode: ListMode, chapterId: number | null, count: number, query = "") => {
      const key = listKey(mode, chapterId, query);
      const chapter = { ...(chapterId === null ? {} : { chapterId }), ...(query ? { query } : {}) };
      readMore(
        key,
        (held) => ({ mode, count, offset: held.lists[key]?.keys.length ?? 0, from: 1, to: 1, ...chapter }),
        (now, read) => withCards(now, read, mode, chapterId, query),
      );
    },
    [readMore],
  );
  const readRows = useCallback(
    (mode: ListMode, chapterId: number | null, sceneId: number | null, count: number, query = "") => {
      const key = rowsKey(mode, chapterId, sceneId, query);
      const where = { ...(chapterId === null ? {} : { chapterId }), ...(sceneId === null ? {} : { sceneId }), ...(query ? { query } : {}) };
      readMore(
        key,
        (held) => ({ mode, count: 1, from: 1, to: 1, rowOffset: held.rows[key]?.next ?? held.rows[key]?.keys.length ?? 0, rowCount: count, ...where }),
        (now, read) => withRows(now, read, mode, chapterId, sceneId, query),
      );
    },
    [readMore],
  );

  const readPlace = useCallback(
    (request: PlaceRequest) =>
      readMore(
        `place:${placeKey(request)}`,
        () => ({ mode: "fulfilled", count: 1, from: 1, to: 1, ...request }),
        (now, read) => withPlace(now, read, request),
      ),
    [readMore],
  );

  return {
    data,
    error,
    version,
    reload: () => {
      keptLibrary.forget();
      changes.current += 1;
      setTick((n) => n + 1);
    },
    /** Reads the cells of chapters `from`…`to` coming into view that a first read does not hold yet. */
    readCells,
    /** Reads `count` more cards of one list after those a first read holds. */
    readCards,
    /** Reads `count` more rows of one card of a list after those a first read holds. */
    readRows,
    /** Finds a place when the page holds only its first read, with its card. */
    readPlace,
    /** This page's own book session and draft are still the store's. */
    isCurrent,
    /** ...and its tab is the one on screen, so it may navigate and start edits. */
    isShown,
  };
}
