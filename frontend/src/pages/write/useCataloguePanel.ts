import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { readFolded, revealKeys, unusedArcs, volumeFoldKey, writeFolded, type ArcMap } from "./catalogue";
import { episodeLayout, novelLayout, ROW_HEIGHT, shownFrom, type Kept } from "./catalogueLayout";
import { arcMenuTargets, clickArc, noArcs, rangeOfArcs, shownArcHeads, toggleArc, type ArcSelection } from "./arcs";
import { below, useCatalogueMenu } from "./CatalogueMenu";
import type { CataloguePanelProps } from "./catalogueProps";
import { useCatalogueDrag } from "./catalogueDrag";
import { useCatalogueSelection } from "./catalogueSelection";
import { useCatalogueView } from "./catalogueView";

export type { Band } from "./catalogueView";

const NO_ARCS: ArcMap = {};

const MOVE_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End"]);

/** The style sheet takes the row heights from the layout, so that both count alike. */
export const ROW_STYLE = {
  "--catalogue-volume-row": `${ROW_HEIGHT.volume}px`,
  "--catalogue-arc-row": `${ROW_HEIGHT.arc}px`,
  "--catalogue-subhead-row": `${ROW_HEIGHT.subhead}px`,
  "--catalogue-chapter-row": `${ROW_HEIGHT.chapter}px`,
  "--catalogue-episode-row": `${ROW_HEIGHT.episode}px`,
  "--catalogue-scene-row": `${ROW_HEIGHT.scene}px`,
  "--catalogue-scenes-end": `${ROW_HEIGHT.scenesEnd}px`,
} as CSSProperties;

export type CatalogueController = ReturnType<typeof useCataloguePanel>;

/**
 * The catalogue's chapters in order with where each stands and its volume
 * (for a drop on an episode of the flat list), in one walk: a long book's
 * first render pays for it once.
 */
function catalogueIndex(volumes: CatalogueVolume[]) {
  const chapters: CatalogueChapter[] = [];
  const order: number[] = [];
  const byId = new Map<number, CatalogueChapter>();
  const positionOf = new Map<number, number>();
  const volumeOf = new Map<number, CatalogueVolume>();
  for (const volume of volumes) {
    for (const chapter of volume.chapters) {
      positionOf.set(chapter.id, chapters.length);
      chapters.push(chapter);
      order.push(chapter.id);
      byId.set(chapter.id, chapter);
      volumeOf.set(chapter.id, volume);
    }
  }
  return { chapters, order, byId, positionOf, volumeOf };
}

/**
 * What the catalogue panel holds and does, apart from drawing it: the
 * catalogue in order, selection, drag and menus (parts of their own),
 * folding, reveal requests, the band of rows in view and keeping the active
 * chapter in sight, the arcs picked by their heads, and the keys and clicks
 * of chapter titles. The rows and the panel render what it answers.
 */
export function useCataloguePanel(props: CataloguePanelProps) {
  const { volumes, activeId, script } = props;
  const arcs = props.arcs ?? NO_ARCS;
  const screenplay = script !== undefined;
  const unit = screenplay ? "集" : "章";
  const panelRef = useRef<HTMLElement>(null);

  const { chapters, order, byId, positionOf, volumeOf } = useMemo(() => catalogueIndex(volumes), [volumes]);

  const selection = useCatalogueSelection(order, (id) => byId.has(id), activeId);
  const chosen = selection.chosen;
  const chosenSet = useMemo(() => new Set(chosen.length >= 2 ? chosen : []), [chosen]);
  const [editingVolume, setEditingVolume] = useState<number | null>(null);
  const drag = useCatalogueDrag(true, arcs, props.onReorder);
  const [openEpisodes, setOpenEpisodes] = useState<Set<number>>(() => new Set());

  const openInNewTab = (id: number) =>
    void openPage({ view: "write", draftScope: useAppStore.getState().draftId, chapter: { chapterId: id, start: 0 } }, { newTab: true });

  const menus = useCatalogueMenu(props, { volumes, byId, order, activeId, selection, unit, openInNewTab, editVolume: setEditingVolume });

  const [folded, setFolded] = useState<Set<string>>(() => readFolded(props.foldKey));
  const [foldOwner, setFoldOwner] = useState(props.foldKey);
  if (foldOwner !== props.foldKey) {
    setFoldOwner(props.foldKey);
    setFolded(readFolded(props.foldKey));
  }
  const toggleFold = (key: string) => {
    const next = new Set(folded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setFolded(next);
    writeFolded(props.foldKey, next);
  };

  // Laid out again only when the catalogue or its folds change, not when another chapter opens.
  const novel = useMemo(() => (screenplay ? null : novelLayout(volumes, arcs, folded)), [screenplay, volumes, arcs, folded]);
  const liveScenes = script?.liveScenes;
  const layout = useMemo(
    () =>
      novel ??
      episodeLayout(
        chapters,
        (e) => (e.id === activeId && liveScenes ? liveScenes : (e.scriptScenes ?? [])),
        (e) => (e.id === activeId ? !openEpisodes.has(-e.id) : openEpisodes.has(e.id)),
      ),
    [novel, chapters, activeId, liveScenes, openEpisodes],
  );

  const { scrollRef, rowsRef, band, measure, bringIntoView, scrolledWhileLoading } = useCatalogueView(layout, positionOf, {
    activeId,
    catalogLoading: props.catalogLoading,
    bookPath: props.bookPath,
    volumes,
    folded,
  });

  // Rows that hold the focus, the dragged row and a volume being renamed stay built when scrolled away.
  const [focusPin, setFocusPin] = useState<string | null>(null);
  const onRowsFocus = (e: FocusEvent) => {
    const el = e.target instanceof Element ? e.target : null;
    const pin = el?.closest<HTMLElement>("[data-chapter-id]")?.dataset.chapterId ?? el?.closest<HTMLElement>("[data-pin]")?.dataset.pin ?? null;
    setFocusPin(pin);
  };
  const onRowsBlur = (e: FocusEvent) => {
    if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) setFocusPin(null);
  };
  const kept: Kept = { positions: [], keys: [] };
  for (const pin of [focusPin, drag.dragging === null ? null : String(drag.dragging)]) {
    const at = pin === null ? undefined : positionOf.get(Number(pin));
    if (at !== undefined) kept.positions.push(at);
    else if (pin !== null) kept.keys.push(pin);
  }
  if (editingVolume !== null) kept.keys.push(volumeFoldKey(editingVolume));

  // The arcs chosen by their heads, in the order chosen; arcs gone from the list (deleted, merged) leave it for good.
  const [arcPick, setArcPick] = useState<ArcSelection>(noArcs);
  const shownArcPick = useMemo(
    () => (arcPick.ids.every((id) => arcs[id] !== undefined) ? arcPick : { ...arcPick, ids: arcPick.ids.filter((id) => arcs[id] !== undefined) }),
    [arcPick, arcs],
  );
  if (shownArcPick !== arcPick) setArcPick(shownArcPick);
  const pickedArcs = useMemo(() => new Set(shownArcPick.ids), [shownArcPick]);
  const unused = useMemo(() => (screenplay ? [] : unusedArcs(volumes, arcs)), [screenplay, volumes, arcs]);
  const arcHeads = useMemo(() => (novel ? shownArcHeads(novel, unused) : []), [novel, unused]);
  const arcActions = screenplay ? undefined : props.arcActions;

  const clearAll = () => {
    selection.clear();
    setArcPick(noArcs);
    menus.close();
  };

  const onArcClick = (e: MouseEvent, id: number) => {
    menus.close();
    selection.clear();
    if (e.ctrlKey || e.metaKey) setArcPick(toggleArc(shownArcPick, arcs, id));
    else if (e.shiftKey) setArcPick(rangeOfArcs(shownArcPick, arcs, arcHeads, id));
    else setArcPick(clickArc(id));
  };
  const openArcMenu = (id: number, at: { x: number; y: number }) => {
    const targets = arcMenuTargets(shownArcPick, id);
    selection.clear();
    setArcPick(targets);
    menus.openArcMenu(targets.ids, at);
  };
  /** A head's title and menu button; plain text where arcs are not edited here. */

  // A click anywhere outside the panel drops the selection and any menu.
  const outside = useRef<() => void>(() => {});
  outside.current = () => {
    if (selection.current().ids.length > 0) selection.clear();
    setArcPick((pick) => (pick.ids.length > 0 ? noArcs : pick));
    menus.close();
  };
  useEffect(() => {
    const onDown = (e: globalThis.MouseEvent) => {
      if (panelRef.current && e.target instanceof Node && !panelRef.current.contains(e.target)) outside.current();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, []);

  // A reveal request waits until its chapters are in the catalogue.
  const pendingReveal = useRef<number[] | null>(null);
  const [revealOwner, setRevealOwner] = useState(props.revealSelection);
  if (revealOwner !== props.revealSelection) {
    setRevealOwner(props.revealSelection);
    pendingReveal.current = props.revealSelection && props.revealSelection.length > 0 ? props.revealSelection : null;
  }
  const setSelection = selection.set;
  useEffect(() => {
    const ids = pendingReveal.current;
    if (!ids || !ids.every((id) => byId.has(id))) return;
    pendingReveal.current = null;
    setSelection({ ids: order.filter((id) => ids.includes(id)), anchor: ids[0] });
    const keys = revealKeys(volumes, arcs, ids);
    if (keys.some((k) => folded.has(k))) {
      const next = new Set(folded);
      keys.forEach((k) => next.delete(k));
      setFolded(next);
      writeFolded(props.foldKey, next);
    }
    // A new request (its owner) or a catalogue that now holds its chapters lets it through.
  }, [revealOwner, byId, order, volumes, arcs, folded, props.foldKey, setSelection]);

  // Arrow keys, Home and End move the focus over the shown titles, built or not: the target is built, scrolled to, then focused.
  const focusNext = useRef<number | null>(null);
  useLayoutEffect(() => {
    const id = focusNext.current;
    if (id === null) return;
    focusNext.current = null;
    scrollRef.current?.querySelector<HTMLElement>(`[data-chapter-id="${id}"] .catalogue-title`)?.focus();
  });
  const moveFocus = (from: number, key: string) => {
    const at = positionOf.get(from);
    if (at === undefined) return;
    const last = order.length - 1;
    const target =
      key === "Home"
        ? shownFrom(layout, 0, 1)
        : key === "End"
          ? shownFrom(layout, last, -1)
          : shownFrom(layout, at + (key === "ArrowDown" ? 1 : -1), key === "ArrowDown" ? 1 : -1);
    if (target === null) return;
    focusNext.current = order[target];
    setFocusPin(String(order[target]));
    bringIntoView(target);
  };

  const onTitleClick = (e: MouseEvent, id: number) => {
    setArcPick(noArcs);
    if (selection.extend(e, id)) return;
    menus.close();
    void selection.openMarked(id, () => props.onSelect(id));
  };

  const onPanelKeyDown = (e: KeyboardEvent) => {
    const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.target instanceof HTMLTextAreaElement;
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a" && !inField) {
      e.preventDefault();
      selection.selectAll();
    } else if (e.key === "Escape" && !inField) {
      clearAll();
    }
  };

  /** What a chapter title does besides a click: middle click, context menu, the menu keys. */
  const titleProps = (id: number) => ({
    onAuxClick: (e: MouseEvent) => {
      if (e.button === 1) {
        e.preventDefault();
        openInNewTab(id);
      }
    },
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      setArcPick(noArcs);
      menus.openChapterMenu(id, { x: e.clientX, y: e.clientY });
    },
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
        e.preventDefault();
        menus.openChapterMenu(id, below(e.currentTarget));
        return;
      }
      if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.nativeEvent.isComposing) return;
      if (MOVE_KEYS.has(e.key)) {
        e.preventDefault();
        moveFocus(id, e.key);
      } else if (e.key === "F2") {
        e.preventDefault();
        if (screenplay) script?.onRenameEpisode?.(id);
        else props.onRename?.(id);
      } else if (e.key === "Delete") {
        // The same targets and the same confirmation as the menu's delete entry.
        e.preventDefault();
        setArcPick(noArcs);
        menus.deleteFrom(id);
      }
    },
  });

  return {
    props,
    arcs,
    screenplay,
    unit,
    panelRef,
    scrollRef,
    rowsRef,
    order,
    layout,
    band,
    kept,
    measure,
    scrolledWhileLoading,
    selection,
    chosen,
    chosenSet,
    editingVolume,
    setEditingVolume,
    drag,
    volumeOf,
    openEpisodes,
    setOpenEpisodes,
    menus,
    toggleFold,
    onRowsFocus,
    onRowsBlur,
    shownArcPick,
    pickedArcs,
    unused,
    arcActions,
    clearAll,
    onArcClick,
    openArcMenu,
    onTitleClick,
    onPanelKeyDown,
    titleProps,
  };
}
