// What the foreshadow library shows: the chosen chapter, the list's mode and
// pin, the search, the selection, and where the list scrolls to. The edits
// that change the registry are in useLibraryEdits.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { RegistrySelection } from "../../../bridge/wireForeshadow";
import type { Page } from "../../../store/pages";
import type { LibraryPlace } from "../../../bridge/wireForeshadow";
import { listKey, placeKey, type LibraryData, type PlaceRequest } from "./libraryData";
import {
  chapterHasPending,
  chapterMarks,
  entryFocus,
  fulfilledList,
  modeCounts,
  passageCheck,
  passageCheckText,
  pendingList,
  placeOfAnchor,
  rowKeyText,
  searchParts,
  type Focus,
  type LibraryModel,
  type ListMode,
  type Units,
} from "./model";
import { useHeldCards, type ReadCards, type ReadRows } from "./useHeldCards";

export const PAGE_STEP = 40;

export interface LibraryViewInput {
  page: Page;
  model: LibraryModel | null;
  data: LibraryData | null;
  units: Units;
  isCurrent: () => boolean;
  /** Reads more cards of a list when the page holds only its first read. */
  readCards?: ReadCards;
  /** Reads more rows of a card when the page holds only its first read. */
  readRows?: ReadRows;
  /** Finds a place, with its card, when the page holds only its first read. */
  readPlace?: (request: PlaceRequest) => void;
  /** The place the page entry names, as the first read asks for it. */
  entry?: PlaceRequest | null;
}

export function useLibraryView({ page, model, data, units, isCurrent, readCards, readRows, readPlace, entry }: LibraryViewInput) {
  const { unit, entries } = units;
  const [filter, setFilter] = useState<number | null>(typeof page.chapterId === "number" ? page.chapterId : null);
  const [mode, setMode] = useState<ListMode>(page.mode === "pending" ? "pending" : "fulfilled");
  const [pin, setPin] = useState<{ mode: ListMode; sceneId: number | null } | null>(null);
  const [focus, setFocus] = useState<Focus | null>(null);
  const [search, setSearch] = useState("");
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [highlight, setHighlight] = useState<Set<number>>(new Set());
  const [note, setNote] = useState<string | null>(null);
  const [remembered, setRemembered] = useState<number | null>(null);
  const [scanOpen, setScanOpen] = useState(!!page.scan);
  const [limit, setLimit] = useState(PAGE_STEP);
  const [fading, setFading] = useState(false);
  const entryApplied = useRef(false);
  const listBox = useRef<HTMLDivElement>(null);
  const scrollWanted = useRef(false);
  const repairFocus = useRef<number | null>(null);
  const checkWanted = useRef(false);
  // A switch to "未揭示" in a chapter of a first read: whether the chapter has any is known once its list is read.
  const pendingCheck = useRef<number | null>(null);
  const parts = useMemo(() => searchParts(search), [search]);
  const held = useHeldCards(data, mode, filter, readCards, readRows, parts.join(" "));

  // The page entry's focus, once the first data are there: a first read's as the host found it.
  useEffect(() => {
    if (!model || !data || entryApplied.current) return;
    const placed = data.preview && entry ? data.preview.places[placeKey(entry)] : undefined;
    if (data.preview && entry && placed === undefined) return;
    entryApplied.current = true;
    const found = data.preview
      ? placed && { focus: { sceneId: placed.sceneId, clueId: placed.clueId }, mode: placed.mode, chapterId: placed.chapterId }
      : entryFocus(model, {
          clueId: typeof page.clueId === "number" ? page.clueId : undefined,
          sceneId: typeof page.sceneId === "number" ? page.sceneId : undefined,
          mode: page.mode === "pending" ? "pending" : page.mode === "fulfilled" ? "fulfilled" : undefined,
        });
    if (!found) return;
    setFocus(found.focus);
    setMode(found.mode);
    if (typeof page.chapterId !== "number" && found.chapterId !== null) setFilter(found.chapterId);
    scrollWanted.current = true;
  }, [model, data, page, entry]);

  const { fulfilledOf, pendingOf } = held;
  const fulfilled = useMemo(
    () => (model ? fulfilledOf(fulfilledList(model, { chapterId: filter, parts, focus })) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the held lists are `data`'s
    [model, data, filter, parts, focus],
  );
  const pending = useMemo(
    () => (model ? pendingOf(pendingList(model, { chapterId: filter, parts, focus })) : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the held lists are `data`'s
    [model, data, filter, parts, focus],
  );
  const counts = data?.preview ? data.preview.counts : model ? modeCounts(model) : { fulfilled: 0, pending: 0 };
  const check = useMemo(() => {
    if (!data?.preview) return data ? passageCheck(data.registry) : null;
    const { firstId, ...figures } = data.preview.check;
    return { ...figures, first: data.registry.anchors.find((a) => a.id === firstId) ?? null };
  }, [data]);
  const checkText = check ? passageCheckText(check) : null;

  // The marks of the chapter table follow what the list shows.
  const marks = useMemo(() => {
    if (!model) return { clue: new Set<number>(), reveal: new Set<number>() };
    if (mode === "fulfilled") {
      const scenes = pin ? fulfilled.filter((s) => s.entry.id === pin.sceneId) : filter !== null ? fulfilled : [];
      return chapterMarks(scenes, [], model);
    }
    const groups = pin ? pending.filter((g) => g.sceneId === pin.sceneId) : filter !== null ? pending : [];
    return chapterMarks(
      groups.flatMap((g) => (g.scene && g.rows.length === 0 ? [g.scene] : [])),
      groups.flatMap((g) => g.rows),
      model,
    );
  }, [model, mode, pin, filter, fulfilled, pending]);

  useEffect(() => setLimit(PAGE_STEP), [mode, filter, search]);

  // Scrolls the focused card (and row) into view, 6 pixels below the top.
  useLayoutEffect(() => {
    if (!scrollWanted.current || !model) return;
    const box = listBox.current;
    if (!box) return;
    const sceneKey = focus?.sceneId ?? pin?.sceneId ?? null;
    const card = box.querySelector<HTMLElement>(`[data-scene="${sceneKey ?? "none"}"]`);
    // A list still on its way may bring the card.
    if (!card && held.waiting) return;
    scrollWanted.current = false;
    if (!card) return;
    let target: HTMLElement = card;
    if (focus?.clueId != null) {
      const row = card.querySelector<HTMLElement>(`[data-row^="${focus.clueId}:"]`);
      if (row && row.offsetTop + row.offsetHeight - card.offsetTop > box.clientHeight + 12) target = row;
    }
    box.scrollTop = Math.max(0, target.offsetTop - box.offsetTop - 6);
    if (repairFocus.current !== null) {
      const passage = box.querySelector<HTMLElement>(`[data-anchor="${repairFocus.current}"]`);
      repairFocus.current = null;
      passage?.scrollIntoView?.({ block: "nearest" });
      passage?.querySelector<HTMLButtonElement>(".passage-repair button:not(:disabled)")?.focus();
    }
  });

  // Page state changes.
  const chooseChapter = (id: number) => {
    // A first read's chapter not read yet stands in by its number alone.
    if (id < 0) return;
    setFilter(id);
    setFocus(null);
    setRemembered(null);
    setNote(null);
  };
  const switchMode = (next: ListMode, mouse = false) => {
    if (next === mode) return;
    setSelection(new Set());
    setPin(null);
    setFocus(null);
    if (mouse) {
      setFading(true);
      window.setTimeout(() => isCurrent() && setFading(false), 80);
    }
    if (next === "pending" && filter !== null && data?.preview) {
      pendingCheck.current = filter;
      setNote(null);
    } else if (next === "pending" && filter !== null && model && !chapterHasPending(model, filter)) noPending(filter);
    else if (next === "fulfilled" && remembered !== null) {
      setFilter(remembered);
      setRemembered(null);
      setNote(null);
    } else setNote(null);
    setMode(next);
  };
  const noPending = (chapterId: number) => {
    const cell = model?.chapters.get(chapterId);
    setNote(`第 ${cell?.number ?? "?"} ${unit}没有未揭示的伏笔，先列出全部${entries}`);
    setRemembered(chapterId);
    setFilter(null);
  };
  useEffect(() => {
    const chapterId = pendingCheck.current;
    if (chapterId === null) return;
    const list = held.held("pending", chapterId);
    if (mode !== "pending" || filter !== chapterId || !model) pendingCheck.current = null;
    else if (!data?.preview) {
      pendingCheck.current = null;
      if (!chapterHasPending(model, chapterId)) noPending(chapterId);
    } else if (list) {
      pendingCheck.current = null;
      // A searched list says nothing of the chapter's pending clues.
      if (list.total === 0 && parts.length === 0) noPending(chapterId);
    }
  });
  const togglePin = (sceneId: number | null) => {
    setPin((p) => (p && p.mode === mode && p.sceneId === sceneId ? null : { mode, sceneId }));
  };
  // The first passage to check of a first read: the host finds its place.
  const checkRequest = (): PlaceRequest | null => (data?.preview?.check.firstId != null ? { focusAnchorId: data.preview.check.firstId } : null);
  const goCheck = () => {
    const request = checkRequest();
    if (request && data?.preview && !(placeKey(request) in data.preview.places)) {
      checkWanted.current = true;
      return readPlace?.(request);
    }
    const firstId = request?.focusAnchorId ?? (data?.preview ? null : (check?.first?.id ?? null));
    const place: Omit<LibraryPlace, "chapterId"> | null =
      firstId === null ? null : request && data?.preview ? data.preview.places[placeKey(request)] : model && placeOfAnchor(model, firstId);
    if (!place || firstId === null) return;
    setFilter(null);
    setSearch("");
    setRemembered(null);
    setMode(place.mode);
    setPin(null);
    setFocus({ sceneId: place.sceneId, clueId: place.clueId });
    repairFocus.current = firstId;
    scrollWanted.current = true;
  };

  useEffect(() => {
    const request = checkRequest();
    if (!checkWanted.current || !data || (data.preview && request && !(placeKey(request) in data.preview.places))) return;
    checkWanted.current = false;
    goCheck();
  });

  const rowsOfSelection = (): RegistrySelection[] => {
    if (!model) return [];
    const all = model.pending.filter((r) => selection.has(rowKeyText(r.key)));
    return all.map((r) => r.key);
  };

  /** Pins one reveal of the fulfilled list and scrolls to it. */
  const showReveal = (id: number) => {
    // A first read may not hold the card: the host sends it.
    if (data?.preview) readPlace?.({ focusSceneId: id, focusMode: "fulfilled" });
    setMode("fulfilled");
    setPin({ mode: "fulfilled", sceneId: id });
    setFocus({ sceneId: id, clueId: null });
    scrollWanted.current = true;
  };

  /** Shows the reveals a scan registered, highlighted in the full fulfilled list. */
  const showRegistered = (ids: number[]) => {
    setHighlight(new Set(ids));
    setFilter(null);
    setSearch("");
    setPin(null);
    setFocus(null);
    setMode("fulfilled");
  };

  return {
    preview: !!data?.preview,
    /** The list on screen is a first read's not read yet. */
    waiting: held.waiting,
    more: held.more,
    cardRows: held.cardRows,
    /** The chosen chapter's reveals the page holds, and how many it has. */
    chapterScenes: (scenes: LibraryModel["fulfilled"]) => ({
      scenes: fulfilledOf(scenes, filter, ""),
      total: filter !== null && data?.preview ? (data.preview.lists[listKey("fulfilled", filter)]?.total ?? 0) : scenes.length,
    }),
    filter,
    setFilter,
    mode,
    setMode,
    pin,
    setPin,
    focus,
    setFocus,
    search,
    setSearch,
    selection,
    setSelection,
    highlight,
    setHighlight,
    note,
    setRemembered,
    scanOpen,
    setScanOpen,
    limit,
    setLimit,
    fading,
    listBox,
    parts,
    fulfilled,
    pending,
    counts,
    check,
    checkText,
    marks,
    chooseChapter,
    switchMode,
    togglePin,
    goCheck,
    rowsOfSelection,
    showReveal,
    showRegistered,
  };
}

export type LibraryView = ReturnType<typeof useLibraryView>;
