import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import type { CatalogueChapter, CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import {
  arcFoldKey,
  arcLabel,
  arcTooltip,
  flatChapters,
  formatWords,
  readFolded,
  revealKeys,
  sceneLabel,
  unusedArcs,
  volumeFoldKey,
  writeFolded,
  type ArcInfo,
  type ArcMap,
} from "./catalogue";
import {
  childList,
  episodeLayout,
  novelLayout,
  ROW_HEIGHT,
  shownFrom,
  spotOf,
  windowSlots,
  type Kept,
  type LayoutList,
  type LayoutNode,
} from "./catalogueLayout";
import { arcColorIndex, arcHeadTooltip, arcMenuTargets, clickArc, noArcs, rangeOfArcs, shownArcHeads, toggleArc, type ArcSelection } from "./arcs";
import { below, useCatalogueMenu } from "./CatalogueMenu";
import type { CataloguePanelProps } from "./catalogueProps";
import { useCatalogueDrag } from "./catalogueDrag";
import { useCatalogueSelection } from "./catalogueSelection";
import "./catalogue.css";

export type { CataloguePanelProps, ScreenplaySettings } from "./catalogueProps";

const NO_ARCS: ArcMap = {};

/** The rows are built a band at a time: a new band every STEP pixels of scrolling, with OVERSCAN more each side. */
const STEP = 8 * ROW_HEIGHT.chapter;
const OVERSCAN = 6 * ROW_HEIGHT.chapter;

/** A stretch of a list's height, from the top of its rows. */
interface Band {
  from: number;
  to: number;
}

/** Where a row stands in its list, for assistive technology when rows around it are not built. */
interface ListPlace {
  "aria-posinset": number;
  "aria-setsize": number;
}

const MOVE_KEYS = new Set(["ArrowDown", "ArrowUp", "Home", "End"]);

const inside = (band: Band, n: LayoutNode): Band => ({ from: band.from - n.head, to: band.to - n.head });

/** The style sheet takes the row heights from the layout, so that both count alike. */
const ROW_STYLE = {
  "--catalogue-volume-row": `${ROW_HEIGHT.volume}px`,
  "--catalogue-arc-row": `${ROW_HEIGHT.arc}px`,
  "--catalogue-subhead-row": `${ROW_HEIGHT.subhead}px`,
  "--catalogue-chapter-row": `${ROW_HEIGHT.chapter}px`,
  "--catalogue-episode-row": `${ROW_HEIGHT.episode}px`,
  "--catalogue-scene-row": `${ROW_HEIGHT.scene}px`,
  "--catalogue-scenes-end": `${ROW_HEIGHT.scenesEnd}px`,
} as CSSProperties;

/** How far the rows start below the top of the scrolled content (the scroller is their offset parent). */
const rowsOffset = (rows: HTMLElement) => rows.offsetTop;
/** Without a layout (a test document) the window's height stands in. */
const viewHeight = (scroller: HTMLElement) => scroller.clientHeight || window.innerHeight;

function VolumeTitleField({ title, onDone }: { title: string; onDone: (text: string | null) => void }) {
  const cancelled = useRef(false);
  return (
    <input
      className="catalogue-volume-field"
      aria-label="卷名"
      maxLength={60}
      defaultValue={title}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onKeyDown={(e) => {
        if (e.nativeEvent.isComposing) return;
        if (e.key === "Enter") e.currentTarget.blur();
        if (e.key === "Escape") {
          e.stopPropagation();
          cancelled.current = true;
          e.currentTarget.value = title;
          e.currentTarget.blur();
        }
      }}
      onBlur={(e) => {
        const text = e.currentTarget.value;
        onDone(cancelled.current || text.trim() === title ? null : text);
      }}
    />
  );
}

/**
 * The catalogue column of the write page (and, in screenplay mode, of the
 * screenplay page). It renders the catalogue it is given and reports every
 * action to its page; it calls no chapter command itself. Selection, drag
 * and menus are parts of their own; the panel adds folding, reveal and
 * scrolling, and lays the rows out. Only the rows in view are built (with
 * those in use), the rest stand as gaps of their height, so a book of ten
 * thousand chapters costs what a short one does.
 */
export function CataloguePanel(props: CataloguePanelProps) {
  const { volumes, activeId, script } = props;
  const arcs = props.arcs ?? NO_ARCS;
  const screenplay = script !== undefined;
  const unit = screenplay ? "集" : "章";
  const panelRef = useRef<HTMLElement>(null);

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const order = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const byId = useMemo(() => new Map(chapters.map((c) => [c.id, c])), [chapters]);
  const positionOf = useMemo(() => new Map(order.map((id, i) => [id, i])), [order]);

  const selection = useCatalogueSelection(order, (id) => byId.has(id), activeId);
  const chosen = selection.chosen;
  const chosenSet = useMemo(() => new Set(chosen.length >= 2 ? chosen : []), [chosen]);
  const [editingVolume, setEditingVolume] = useState<number | null>(null);
  const drag = useCatalogueDrag(!screenplay, props.onReorder);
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

  // The band of rows in view, moved in steps so that scrolling rebuilds the rows only now and then.
  const scrollRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const measure = useCallback(() => {
    const scroller = scrollRef.current;
    const rows = rowsRef.current;
    if (!scroller || !rows) return;
    const top = Math.floor((scroller.scrollTop - rowsOffset(rows)) / STEP) * STEP;
    const height = viewHeight(scroller);
    setView((v) => (v.top === top && v.height === height ? v : { top, height }));
  }, []);
  useLayoutEffect(() => {
    measure();
    const scroller = scrollRef.current;
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const resized = new ResizeObserver(() => measure());
    resized.observe(scroller);
    return () => resized.disconnect();
  }, [measure]);
  const band: Band = { from: view.top - OVERSCAN, to: view.top + view.height + STEP + OVERSCAN };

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
  const arcHeadParts = (arc: ArcInfo, className: string) => {
    if (!arcActions) return <span className={className}>{arc.title}</span>;
    return (
      <>
        <button
          type="button"
          className={className}
          title={arcHeadTooltip(arc)}
          aria-pressed={pickedArcs.has(arc.id)}
          onClick={(e) => onArcClick(e, arc.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            openArcMenu(arc.id, { x: e.clientX, y: e.clientY });
          }}
          onKeyDown={(e) => {
            if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
              e.preventDefault();
              openArcMenu(arc.id, below(e.currentTarget));
            }
          }}
        >
          {arc.title}
        </button>
        <button type="button" className="catalogue-more" aria-label={`${arc.title}：篇章操作`} onClick={(e) => openArcMenu(arc.id, below(e.currentTarget))}>
          ⋯
        </button>
      </>
    );
  };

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

  // Keep the active chapter in sight, unless the author scrolled while the catalogue was loading.
  const scrolledWhileLoading = useRef(false);
  const loadingFor = useRef<{ book: string; chapter: number | null } | null>(null);
  if (props.catalogLoading && !loadingFor.current) {
    loadingFor.current = { book: props.bookPath, chapter: activeId };
    scrolledWhileLoading.current = false;
  }
  const layoutNow = useRef(layout);
  useLayoutEffect(() => {
    layoutNow.current = layout;
  });
  /** Scrolls the least that shows the row of position `at`, or the folded head that holds it. */
  const bringIntoView = useCallback(
    (at: number) => {
      const scroller = scrollRef.current;
      const rows = rowsRef.current;
      const spot = spotOf(layoutNow.current, at);
      if (!scroller || !rows || !spot) return;
      const top = rowsOffset(rows) + spot.top;
      const height = viewHeight(scroller);
      if (top < scroller.scrollTop) scroller.scrollTop = top;
      else if (top + spot.height > scroller.scrollTop + height) scroller.scrollTop = top + spot.height - height;
      measure();
    },
    [measure],
  );
  // Where the active row stood when last shown: a save patches the catalogue, and that alone must not pull the list back.
  const shownAt = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (activeId === null || props.catalogLoading) return;
    const noted = loadingFor.current;
    loadingFor.current = null;
    const at = positionOf.get(activeId);
    const spot = at === undefined ? null : spotOf(layoutNow.current, at);
    const key = spot ? `${props.bookPath}\n${activeId}\n${spot.top}\n${spot.height}` : null;
    if (key === shownAt.current) return;
    shownAt.current = key;
    if (noted && scrolledWhileLoading.current && noted.book === props.bookPath && noted.chapter === activeId) return;
    if (at !== undefined) bringIntoView(at);
  }, [activeId, props.catalogLoading, props.bookPath, volumes, folded, positionOf, bringIntoView]);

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
      } else if (MOVE_KEYS.has(e.key) && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
        e.preventDefault();
        moveFocus(id, e.key);
      }
    },
  });

  const chapterRow = (chapter: CatalogueChapter, volume: CatalogueVolume, place: ListPlace) => {
    const current = chapter.id === activeId;
    const selected = chosenSet.has(chapter.id);
    const status = chapter.changeStatus === "new" ? "新增" : chapter.changeStatus === "modified" ? "有修改" : null;
    const entries = status ? menus.changeEntries(chapter.id) : [];
    const classes = ["catalogue-row"];
    if (current) classes.push("is-current");
    if (selected) classes.push("is-selected");
    if (drag.dropAt?.id === chapter.id) classes.push(drag.dropAt.after ? "drop-after" : "drop-before");
    return (
      <li key={chapter.id} className={classes.join(" ")} data-chapter-id={chapter.id} {...place} {...drag.targetProps(chapter, volume)}>
        <button
          type="button"
          className="catalogue-title"
          aria-current={current ? "true" : undefined}
          aria-pressed={selected ? true : undefined}
          title={arcTooltip(arcs, chapter.arcId)}
          {...drag.sourceProps(chapter, volume.id)}
          onClick={(e) => onTitleClick(e, chapter.id)}
          {...titleProps(chapter.id)}
        >
          {chapter.title}
        </button>
        {props.movedBadge?.(chapter.id)}
        {status &&
          (entries.length > 0 ? (
            <button
              type="button"
              className={`catalogue-badge badge-${chapter.changeStatus}`}
              disabled={menus.ignoring.has(chapter.id)}
              onClick={(e) => menus.openChangeMenu(chapter.id, e.currentTarget)}
            >
              {status}
            </button>
          ) : (
            <span className={`catalogue-badge badge-${chapter.changeStatus}`}>{status}</span>
          ))}
      </li>
    );
  };

  const arcGroup = (n: LayoutNode, arc: ArcInfo, count: number, isFolded: boolean, band: Band, place: ListPlace) => (
    <li key={n.key} className="catalogue-arc" {...place}>
      <div className={`catalogue-arc-head arc-color-${arcColorIndex(arc)}${pickedArcs.has(arc.id) ? " is-selected" : ""}`} data-pin={order[n.first]}>
        <button
          type="button"
          className="catalogue-fold"
          aria-label={isFolded ? `展开「${arc.title}」` : `折叠「${arc.title}」`}
          onClick={() => toggleFold(arcFoldKey(arc.id))}
        >
          {isFolded ? "▸" : "▾"}
        </button>
        {arcHeadParts(arc, "catalogue-arc-title")}
        {isFolded && <span className="catalogue-count">{`（${count} 章）`}</span>}
      </div>
      {!isFolded && <ul className="catalogue-list">{rowsOf(childList(n), inside(band, n))}</ul>}
    </li>
  );

  const arcRun = (n: LayoutNode, arc: ArcInfo, band: Band, place: ListPlace) => (
    <li key={n.key} className="catalogue-arc-run" {...place}>
      <div className={`catalogue-arc-subhead arc-color-${arcColorIndex(arc)}${pickedArcs.has(arc.id) ? " is-selected" : ""}`}>
        {arcHeadParts(arc, "catalogue-arc-subtitle")}
      </div>
      <ul className="catalogue-list">{rowsOf(childList(n), inside(band, n))}</ul>
    </li>
  );

  const volumeSection = (n: LayoutNode, volume: CatalogueVolume, isFolded: boolean, band: Band) => {
    const real = volume.id !== null ? (volume as CatalogueVolume & { id: number }) : null;
    return (
      <section key={n.key} className="catalogue-volume" aria-label={volume.title}>
        <div className="catalogue-volume-head" data-pin={n.key}>
          {volume.chapters.length > 0 && (
            <button
              type="button"
              className="catalogue-fold"
              aria-label={isFolded ? `展开「${volume.title}」` : `折叠「${volume.title}」`}
              onClick={() => toggleFold(n.key)}
            >
              {isFolded ? "▸" : "▾"}
            </button>
          )}
          {real && editingVolume === real.id ? (
            <VolumeTitleField
              title={volume.title}
              onDone={(text) => {
                setEditingVolume(null);
                if (text !== null) props.onRenameVolume(real.id, text);
              }}
            />
          ) : (
            <span className="catalogue-volume-title">
              {volume.title}
              {isFolded && <span className="catalogue-count">{`（${volume.chapters.length} 章）`}</span>}
            </span>
          )}
          {real && (
            <button
              type="button"
              className="catalogue-more"
              aria-label={`${volume.title}：卷的操作`}
              onClick={(e) => menus.openVolumeMenu(real, e.currentTarget)}
            >
              ⋯
            </button>
          )}
        </div>
        {n.children.length > 0 && <ul className="catalogue-list">{rowsOf(childList(n), inside(band, n))}</ul>}
      </section>
    );
  };

  const episodeRow = (n: LayoutNode, episode: CatalogueChapter, index: number, scenes: ScriptSceneRef[], isOpen: boolean, place: ListPlace) => {
    const toggle = () => {
      const next = new Set(openEpisodes);
      // The open episode starts unfolded, so its fold is recorded as the opposite flag.
      const flag = episode.id === activeId ? -episode.id : episode.id;
      if (next.has(flag)) next.delete(flag);
      else next.add(flag);
      setOpenEpisodes(next);
    };
    const current = episode.id === activeId;
    const selected = chosenSet.has(episode.id);
    return (
      <li
        key={episode.id}
        className={"catalogue-row catalogue-episode" + (current ? " is-current" : "") + (selected ? " is-selected" : "")}
        data-chapter-id={episode.id}
        style={{ height: n.head }}
        {...place}
      >
        <div className="catalogue-episode-head">
          {scenes.length > 0 && (
            <button type="button" className="catalogue-fold" aria-label={isOpen ? `折叠「${episode.title}」` : `展开「${episode.title}」`} onClick={toggle}>
              {isOpen ? "▾" : "▸"}
            </button>
          )}
          <button
            type="button"
            className="catalogue-title"
            aria-current={current ? "true" : undefined}
            aria-pressed={selected ? true : undefined}
            onClick={(e) => onTitleClick(e, episode.id)}
            {...titleProps(episode.id)}
          >
            {episode.title}
          </button>
          <button
            type="button"
            className="catalogue-more"
            aria-label={`${episode.title}：更多操作`}
            onClick={(e) => menus.openChapterMenu(episode.id, below(e.currentTarget))}
          >
            ⋯
          </button>
        </div>
        {isOpen && (
          <ul className="catalogue-scenes" aria-label={`${episode.title}的场次`}>
            {scenes.map((scene, si) => {
              const isScene = current && scene.id === script?.activeSceneId;
              return (
                <li key={scene.id}>
                  <button type="button" aria-current={isScene ? "true" : undefined} onClick={() => script?.onScene(episode.id, scene.id)}>
                    {sceneLabel(index + 1, si + 1, scene.title)}
                  </button>
                  {current && script?.staleSceneIds.includes(scene.id) && <span className="catalogue-stale">原文已改</span>}
                </li>
              );
            })}
          </ul>
        )}
      </li>
    );
  };

  /** The rows of one list inside the band, the rest as gaps; a list item gap for a list, a plain one between volumes. */
  function rowsOf(list: LayoutList, band: Band): ReactNode[] {
    return windowSlots(list, band.from, band.to, kept).map((slot) => {
      if ("gap" in slot) {
        const style = { height: slot.gap };
        return list === layout && !screenplay ? (
          <div key={slot.key} className="catalogue-gap" aria-hidden="true" style={style} />
        ) : (
          <li key={slot.key} className="catalogue-gap" aria-hidden="true" style={style} />
        );
      }
      const { node: n } = slot;
      const at = { from: band.from - slot.top, to: band.to - slot.top };
      const place = { "aria-posinset": slot.index + 1, "aria-setsize": list.nodes.length };
      const item = n.item;
      switch (item.kind) {
        case "volume":
          return volumeSection(n, item.volume, item.folded, at);
        case "arc":
          return arcGroup(n, item.arc, item.count, item.folded, at, place);
        case "run":
          return arcRun(n, item.arc, at, place);
        case "chapter":
          return chapterRow(item.chapter, item.volume, place);
        case "episode":
          return episodeRow(n, item.chapter, item.index, item.scenes, item.open, place);
      }
      return null;
    });
  }

  const words = props.bookWords;

  return (
    <aside
      ref={panelRef}
      className="catalogue-panel"
      aria-label={screenplay ? "分集和场次" : "章节"}
      onKeyDown={onPanelKeyDown}
      aria-busy={props.catalogLoading || undefined}
    >
      {screenplay && (
        <header className="catalogue-script-head">
          <span className="catalogue-script-title">{script.draftTitle}</span>
          <span className="catalogue-script-format">{script.formatLabel}</span>
          {props.onNumbering && (
            <button type="button" disabled={props.catalogLoading} onClick={() => props.onNumbering?.()}>
              智能排列集数
            </button>
          )}
        </header>
      )}
      <div
        ref={scrollRef}
        className="catalogue-scroll"
        style={ROW_STYLE}
        onScroll={() => {
          if (props.catalogLoading) scrolledWhileLoading.current = true;
          measure();
        }}
        onFocus={onRowsFocus}
        onBlur={onRowsBlur}
      >
        {screenplay ? (
          <ul ref={rowsRef as RefObject<HTMLUListElement>} className="catalogue-list">
            {rowsOf(layout, band)}
          </ul>
        ) : (
          <div ref={rowsRef as RefObject<HTMLDivElement>} className="catalogue-rows">
            {rowsOf(layout, band)}
          </div>
        )}
        {unused.length > 0 && (
          <section className="catalogue-unused" aria-label="未使用的篇章">
            <div className="catalogue-volume-head">未使用的篇章</div>
            <ul className="catalogue-list">
              {unused.map((arc) => (
                <li key={arc.id} className={`catalogue-arc-head arc-color-${arcColorIndex(arc)}${pickedArcs.has(arc.id) ? " is-selected" : ""}`}>
                  {arcHeadParts({ ...arc, title: arcLabel(arcs, arc.id) }, "catalogue-arc-title")}
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      {shownArcPick.ids.length > 0 ? (
        <div className="catalogue-status" role="status">
          <span>{`已选 ${shownArcPick.ids.length} 个篇章 · 右键编辑`}</span>
          <button type="button" onClick={clearAll}>
            取消
          </button>
        </div>
      ) : (
        chosen.length >= 2 && (
          <div className="catalogue-status" role="status">
            <span>{`已选 ${chosen.length} ${unit}`}</span>
            <button type="button" onClick={(e) => menus.openSelectionMenu(e.currentTarget)}>
              批量操作
            </button>
            <button type="button" onClick={clearAll}>
              取消
            </button>
          </div>
        )
      )}
      <footer className="catalogue-foot">
        <button type="button" onClick={() => props.onCreate(null)}>
          {screenplay ? "+ 新的一集" : "+ 新章节"}
        </button>
        {screenplay && script.conversion && (
          <button type="button" disabled={script.conversion.disabled} onClick={script.conversion.onOpen}>
            {script.conversion.label}
          </button>
        )}
        {screenplay && (
          <button type="button" onClick={script.onExport}>
            导出整稿…
          </button>
        )}
        {words !== null && <span className="catalogue-words">{screenplay ? `整稿 ${formatWords(words)} 字` : `全书 ${formatWords(words)} 字`}</span>}
      </footer>
      {menus.element}
    </aside>
  );
}
