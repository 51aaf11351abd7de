import { useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { CatalogueChapter, CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { Menu } from "./PopupMenu";
import {
  arcFoldKey,
  arcTooltip,
  chapterMenuEntries,
  clickSelection,
  emptySelection,
  flatChapters,
  formatWords,
  groupByArc,
  menuTargets,
  rangeSelection,
  readFolded,
  revealKeys,
  sceneLabel,
  selectAll,
  selectedIds,
  toggleSelection,
  unusedArcs,
  volumeFoldKey,
  volumeMenuEntries,
  writeFolded,
  dropOrder,
  type ArcInfo,
  type ArcMap,
  type MenuAction,
  type Selection,
} from "./catalogue";
import "./catalogue.css";

/** Present only in screenplay mode: the screenplay page's view of the open episode and its handlers. */
export interface ScreenplaySettings {
  draftTitle: string;
  formatLabel: string;
  activeSceneId: string | null;
  /** The open episode's scenes as the editor has them now. */
  liveScenes: ScriptSceneRef[] | null;
  staleSceneIds: string[];
  onScene: (chapterId: number, sceneId: string) => void;
  onRenameEpisode?: (chapterId: number) => void;
  onHistory?: (chapterId: number) => void;
  conversion?: { label: string; disabled: boolean; onOpen: () => void };
  onExport: () => void;
}

export interface CataloguePanelProps {
  bookPath: string;
  volumes: CatalogueVolume[];
  activeId: number | null;
  bookWords: number | null;
  arcs?: ArcMap;
  catalogLoading: boolean;
  foldKey?: string;
  /** A new array asks the panel to select and show these chapters. */
  revealSelection?: number[] | null;
  script?: ScreenplaySettings;

  onSelect: (chapterId: number) => unknown;
  onCreate: (volumeId: number | null) => unknown;
  onDelete: (chapterId: number) => Promise<boolean>;
  onDeleteMany: (ids: number[]) => Promise<boolean>;
  onReorder: (volumeId: number | null, orderedIds: number[]) => unknown;
  onMove: (chapterId: number, volumeId: number, toStart: boolean) => unknown;
  onMoveMany: (ids: number[], volumeId: number, toStart: boolean) => unknown;
  onCreateVolume: () => Promise<number | null>;
  onRenameVolume: (volumeId: number, title: string) => unknown;
  onDeleteVolume: (volumeId: number) => unknown;

  // Entries of subsystems that plug into the catalogue; each is offered only when given.
  onPickArc?: (ids: number[]) => unknown;
  onClearArc?: (ids: number[]) => unknown;
  onArcMenu?: (arcId: number, anchor: HTMLElement) => unknown;
  onIgnoreChange?: (chapterId: number) => Promise<unknown>;
  onAnalyze?: (ids: number[]) => unknown;
  analyzeQuote?: string;
  aiRunning?: boolean;
  onHistory?: (chapterId: number) => unknown;
  onForeshadowScan?: (ids: number[]) => unknown;
  onAdaptations?: (chapterId: number) => unknown;
  /** Opens the renumbering of titles; its dialog reports back to the page. */
  onNumbering?: () => unknown;
  movedBadge?: (chapterId: number) => ReactNode;
}

type OpenMenu =
  | { kind: "chapter"; ids: number[]; label: string; x: number; y: number }
  | { kind: "volume"; volumeId: number; label: string; x: number; y: number }
  | { kind: "change"; chapterId: number; x: number; y: number };

const below = (el: HTMLElement) => {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.bottom };
};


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
 * action to its page; it calls no chapter command itself.
 */
export function CataloguePanel(props: CataloguePanelProps) {
  const { volumes, activeId, script, arcs = {} } = props;
  const screenplay = script !== undefined;
  const unit = screenplay ? "集" : "章";
  const prefs = useAppStore((s) => s.prefs);
  const panelRef = useRef<HTMLElement>(null);

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const order = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const byId = useMemo(() => new Map(chapters.map((c) => [c.id, c])), [chapters]);

  const [selection, setSelectionState] = useState<Selection>(emptySelection);
  const selectionRef = useRef(selection);
  const setSelection = (next: Selection) => {
    selectionRef.current = next;
    setSelectionState(next);
  };
  // Ids that a reload removed leave the selection.
  const live = selection.ids.filter((id) => byId.has(id));
  const effectiveSelection: Selection = live.length === selection.ids.length ? selection : { ...selection, ids: live };
  const chosen = selectedIds(effectiveSelection, activeId !== null && byId.has(activeId) ? activeId : null);

  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [editingVolume, setEditingVolume] = useState<number | null>(null);
  // Read from a ref: a drop can come before the render that follows the drag start.
  const dragRef = useRef<{ id: number; volumeId: number | null } | null>(null);
  const setDrag = (value: { id: number; volumeId: number | null } | null) => {
    dragRef.current = value;
  };
  const [dropAt, setDropAt] = useState<{ id: number; after: boolean } | null>(null);
  const [ignoring, setIgnoring] = useState<Set<number>>(() => new Set());
  const [openEpisodes, setOpenEpisodes] = useState<Set<number>>(() => new Set());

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

  const clearAll = () => {
    setSelection(emptySelection);
    setMenu(null);
  };

  // A click anywhere outside the panel drops the selection and any menu.
  useEffect(() => {
    const onDown = (e: globalThis.MouseEvent) => {
      if (panelRef.current && e.target instanceof Node && !panelRef.current.contains(e.target)) {
        if (selectionRef.current.ids.length > 0) setSelection(emptySelection);
        setMenu(null);
      }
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
  });

  // Keep the active chapter in sight, unless the author scrolled while the catalogue was loading.
  const scrolledWhileLoading = useRef(false);
  const loadingFor = useRef<{ book: string; chapter: number | null } | null>(null);
  if (props.catalogLoading && !loadingFor.current) {
    loadingFor.current = { book: props.bookPath, chapter: activeId };
    scrolledWhileLoading.current = false;
  }
  useLayoutEffect(() => {
    if (activeId === null || props.catalogLoading) return;
    const noted = loadingFor.current;
    loadingFor.current = null;
    if (noted && scrolledWhileLoading.current && noted.book === props.bookPath && noted.chapter === activeId) return;
    const panel = panelRef.current;
    const row = panel?.querySelector<HTMLElement>(`[data-chapter-id="${activeId}"]`);
    const target = row ?? panel?.querySelector<HTMLElement>(`[data-holds~="${activeId}"]`);
    target?.scrollIntoView?.({ block: "nearest", behavior: "auto" });
  }, [activeId, props.catalogLoading, props.bookPath, volumes, folded]);

  const select = async (id: number) => {
    const mine = clickSelection(id);
    setSelection(mine);
    setMenu(null);
    await props.onSelect(id);
    if (selectionRef.current === mine) setSelection(emptySelection);
  };

  const onTitleClick = (e: MouseEvent, id: number) => {
    if (e.ctrlKey || e.metaKey) {
      setSelection(toggleSelection(effectiveSelection, order, activeId, id));
      return;
    }
    if (e.shiftKey) {
      setSelection(rangeSelection(effectiveSelection, order, activeId, id));
      return;
    }
    void select(id);
  };

  const openInNewTab = (id: number) =>
    void openPage({ view: "write", draftScope: useAppStore.getState().draftId, chapter: { chapterId: id, start: 0 } }, { newTab: true });

  const menuLabel = (ids: number[]) =>
    ids.length >= 2 ? `已选 ${ids.length} ${unit}：批量操作` : `${byId.get(ids[0])?.title ?? ""}：更多操作`;

  const openChapterMenu = (clicked: number, at: { x: number; y: number }) => {
    const { ids, selection: next } = menuTargets(effectiveSelection, order, activeId, clicked);
    if (next !== effectiveSelection) setSelection(next);
    setMenu({ kind: "chapter", ids, label: menuLabel(ids), ...at });
  };

  const openSelectionMenu = (anchor: HTMLElement) => {
    setMenu({ kind: "chapter", ids: chosen, label: menuLabel(chosen), ...below(anchor) });
  };

  const runChapterAction = async (action: MenuAction, ids: number[]) => {
    setMenu(null);
    const first = ids[0];
    switch (action.kind) {
      case "newTab":
        openInNewTab(first);
        break;
      case "history":
        if (screenplay) script.onHistory?.(first);
        else props.onHistory?.(first);
        break;
      case "renameEpisode":
        script?.onRenameEpisode?.(first);
        break;
      case "pickArc":
        props.onPickArc?.(ids);
        break;
      case "clearArc":
        props.onClearArc?.(ids);
        break;
      case "analyze":
        props.onAnalyze?.(ids);
        break;
      case "foreshadow":
        props.onForeshadowScan?.(ids);
        break;
      case "adaptations":
        props.onAdaptations?.(first);
        break;
      case "move":
        if (ids.length === 1) props.onMove(first, action.volumeId, action.toStart);
        else props.onMoveMany(ids, action.volumeId, action.toStart);
        break;
      case "delete": {
        const deleted = ids.length === 1 ? await props.onDelete(first) : await props.onDeleteMany(ids);
        if (deleted) {
          const now = selectionRef.current;
          setSelection({ ids: now.ids.filter((id) => !ids.includes(id)), anchor: now.anchor });
        }
        break;
      }
    }
  };

  const runVolumeAction = async (action: string, volume: CatalogueVolume & { id: number }) => {
    setMenu(null);
    if (action === "rename") setEditingVolume(volume.id);
    else if (action === "create") props.onCreate(volume.id);
    else if (action === "numbering") props.onNumbering?.();
    else if (action === "delete") props.onDeleteVolume(volume.id);
    else if (action === "createVolume") {
      const id = await props.onCreateVolume();
      if (id !== null) setEditingVolume(id);
    }
  };

  const ignore = async (id: number) => {
    setMenu(null);
    setIgnoring((s) => new Set(s).add(id));
    try {
      await props.onIgnoreChange?.(id);
    } finally {
      setIgnoring((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };

  const onPanelKeyDown = (e: KeyboardEvent) => {
    const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.target instanceof HTMLTextAreaElement;
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a" && !inField) {
      e.preventDefault();
      setSelection(selectAll(order, activeId !== null && byId.has(activeId) ? activeId : null));
    } else if (e.key === "Escape" && !inField) {
      clearAll();
    }
  };

  const menuContext = (ids: number[]) => ({
    volumes,
    ids,
    screenplay,
    aiEnabled: prefs?.aiEnabled === true,
    aiRunning: props.aiRunning === true,
    foreshadowOn: isModuleOn(prefs, "foreshadow"),
    scriptModuleOn: isModuleOn(prefs, "scriptAdapt"),
    analyzeQuote: props.analyzeQuote,
    has: {
      history: screenplay ? !!script.onHistory : !!props.onHistory,
      pickArc: !!props.onPickArc,
      clearArc: !!props.onClearArc,
      analyze: !!props.onAnalyze,
      foreshadow: !!props.onForeshadowScan,
      adaptations: !!props.onAdaptations,
      renameEpisode: !!script?.onRenameEpisode,
    },
  });

  const changeEntries = (id: number) => {
    const entries: { label: string; run: () => void }[] = [];
    if (prefs?.aiEnabled === true && props.onAnalyze) entries.push({ label: "整理本章", run: () => (setMenu(null), props.onAnalyze?.([id])) });
    if (props.onIgnoreChange) entries.push({ label: "忽略", run: () => void ignore(id) });
    return entries;
  };

  const dragProps = (chapter: CatalogueChapter, volumeId: number | null) => ({
    draggable: !screenplay,
    onDragStart: (e: DragEvent) => {
      setDrag({ id: chapter.id, volumeId });
      try {
        e.dataTransfer?.setData("text/plain", String(chapter.id));
        if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
      } catch {
        // Some engines refuse data on synthetic drags; the state above is enough.
      }
    },
    onDragEnd: () => {
      setDrag(null);
      setDropAt(null);
    },
  });

  const rowDropProps = (chapter: CatalogueChapter, volume: CatalogueVolume) => ({
    onDragOver: (e: DragEvent<HTMLElement>) => {
      const drag = dragRef.current;
      if (!drag || drag.volumeId !== volume.id || drag.id === chapter.id) return;
      e.preventDefault();
      const rect = e.currentTarget.getBoundingClientRect();
      const after = e.clientY > rect.top + rect.height / 2;
      if (dropAt?.id !== chapter.id || dropAt.after !== after) setDropAt({ id: chapter.id, after });
    },
    onDragLeave: () => {
      if (dropAt?.id === chapter.id) setDropAt(null);
    },
    onDrop: (e: DragEvent<HTMLElement>) => {
      const drag = dragRef.current;
      if (!drag || drag.volumeId !== volume.id) return;
      e.preventDefault();
      const rect = e.currentTarget.getBoundingClientRect();
      const after = e.clientY > rect.top + rect.height / 2;
      const next = dropOrder(
        volume.chapters.map((c) => c.id),
        drag.id,
        chapter.id,
        after,
      );
      setDrag(null);
      setDropAt(null);
      if (next) props.onReorder(volume.id, next);
    },
  });

  const chapterRow = (chapter: CatalogueChapter, volume: CatalogueVolume) => {
    const current = chapter.id === activeId;
    const selected = chosen.length >= 2 && chosen.includes(chapter.id);
    const status = chapter.changeStatus === "new" ? "新增" : chapter.changeStatus === "modified" ? "有修改" : null;
    const entries = status ? changeEntries(chapter.id) : [];
    const classes = ["catalogue-row"];
    if (current) classes.push("is-current");
    if (selected) classes.push("is-selected");
    if (dropAt?.id === chapter.id) classes.push(dropAt.after ? "drop-after" : "drop-before");
    return (
      <li key={chapter.id} className={classes.join(" ")} data-chapter-id={chapter.id} {...rowDropProps(chapter, volume)}>
        <button
          type="button"
          className="catalogue-title"
          aria-current={current ? "true" : undefined}
          aria-pressed={selected ? true : undefined}
          title={arcTooltip(arcs, chapter.arcId)}
          {...dragProps(chapter, volume.id)}
          onClick={(e) => onTitleClick(e, chapter.id)}
          onAuxClick={(e) => {
            if (e.button === 1) {
              e.preventDefault();
              openInNewTab(chapter.id);
            }
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            openChapterMenu(chapter.id, { x: e.clientX, y: e.clientY });
          }}
          onKeyDown={(e) => {
            if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
              e.preventDefault();
              openChapterMenu(chapter.id, below(e.currentTarget));
            }
          }}
        >
          {chapter.title}
        </button>
        {props.movedBadge?.(chapter.id)}
        {status &&
          (entries.length > 0 ? (
            <button
              type="button"
              className={`catalogue-badge badge-${chapter.changeStatus}`}
              disabled={ignoring.has(chapter.id)}
              onClick={(e) => setMenu({ kind: "change", chapterId: chapter.id, ...below(e.currentTarget) })}
            >
              {status}
            </button>
          ) : (
            <span className={`catalogue-badge badge-${chapter.changeStatus}`}>{status}</span>
          ))}
      </li>
    );
  };

  const arcHead = (arc: ArcInfo, count: number, holds: number[]) => {
    const key = arcFoldKey(arc.id);
    const isFolded = folded.has(key);
    return (
      <div className={`catalogue-arc-head arc-color-${((arc.color % 10) + 10) % 10}`} data-holds={isFolded ? holds.join(" ") : undefined}>
        <button type="button" className="catalogue-fold" aria-label={isFolded ? `展开「${arc.title}」` : `折叠「${arc.title}」`} onClick={() => toggleFold(key)}>
          {isFolded ? "▸" : "▾"}
        </button>
        <span className="catalogue-arc-title">{arc.title}</span>
        {isFolded && <span className="catalogue-count">{`（${count} 章）`}</span>}
        {props.onArcMenu && (
          <button type="button" className="catalogue-more" aria-label={`${arc.title}：篇章操作`} onClick={(e) => props.onArcMenu?.(arc.id, e.currentTarget)}>
            ⋯
          </button>
        )}
      </div>
    );
  };

  const volumeBody = (volume: CatalogueVolume) =>
    groupByArc(volume.chapters, arcs).map((group, gi) => {
      if (!group.top) return group.runs.flatMap((run) => run.chapters).map((c) => chapterRow(c, volume));
      const all = group.runs.flatMap((r) => r.chapters);
      const isFolded = folded.has(arcFoldKey(group.top.id));
      return (
        <li key={`arc-${group.top.id}-${gi}`} className="catalogue-arc">
          {arcHead(group.top, all.length, all.map((c) => c.id))}
          {!isFolded && (
            <ul className="catalogue-list">
              {group.runs.map((run, ri) =>
                run.arc && run.arc.id !== group.top!.id ? (
                  <li key={`run-${run.arc.id}-${ri}`} className="catalogue-arc-run">
                    <div className={`catalogue-arc-subhead arc-color-${((run.arc.color % 10) + 10) % 10}`}>{run.arc.title}</div>
                    <ul className="catalogue-list">{run.chapters.map((c) => chapterRow(c, volume))}</ul>
                  </li>
                ) : (
                  run.chapters.map((c) => chapterRow(c, volume))
                ),
              )}
            </ul>
          )}
        </li>
      );
    });

  const volumeSection = (volume: CatalogueVolume) => {
    const key = volumeFoldKey(volume.id);
    const isFolded = volume.chapters.length > 0 && folded.has(key);
    const real = volume.id !== null ? (volume as CatalogueVolume & { id: number }) : null;
    return (
      <section key={key} className="catalogue-volume" aria-label={volume.title}>
        <div className="catalogue-volume-head" data-holds={isFolded ? volume.chapters.map((c) => c.id).join(" ") : undefined}>
          {volume.chapters.length > 0 && (
            <button type="button" className="catalogue-fold" aria-label={isFolded ? `展开「${volume.title}」` : `折叠「${volume.title}」`} onClick={() => toggleFold(key)}>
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
              onClick={(e) => setMenu({ kind: "volume", volumeId: real.id, label: `${volume.title}：卷的操作`, ...below(e.currentTarget) })}
            >
              ⋯
            </button>
          )}
        </div>
        {!isFolded && volume.chapters.length > 0 && <ul className="catalogue-list">{volumeBody(volume)}</ul>}
      </section>
    );
  };

  const episodeList = () =>
    chapters.map((episode, index) => {
      const scenes = episode.id === activeId && script?.liveScenes ? script.liveScenes : (episode.scriptScenes ?? []);
      const isOpen = episode.id === activeId ? !openEpisodes.has(-episode.id) : openEpisodes.has(episode.id);
      const toggle = () => {
        const next = new Set(openEpisodes);
        // The open episode starts unfolded, so its fold is recorded as the opposite flag.
        const flag = episode.id === activeId ? -episode.id : episode.id;
        if (next.has(flag)) next.delete(flag);
        else next.add(flag);
        setOpenEpisodes(next);
      };
      const current = episode.id === activeId;
      const selected = chosen.length >= 2 && chosen.includes(episode.id);
      return (
        <li key={episode.id} className={"catalogue-row" + (current ? " is-current" : "") + (selected ? " is-selected" : "")} data-chapter-id={episode.id}>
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
              onAuxClick={(e) => {
                if (e.button === 1) {
                  e.preventDefault();
                  openInNewTab(episode.id);
                }
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                openChapterMenu(episode.id, { x: e.clientX, y: e.clientY });
              }}
              onKeyDown={(e) => {
                if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
                  e.preventDefault();
                  openChapterMenu(episode.id, below(e.currentTarget));
                }
              }}
            >
              {episode.title}
            </button>
            <button type="button" className="catalogue-more" aria-label={`${episode.title}：更多操作`} onClick={(e) => openChapterMenu(episode.id, below(e.currentTarget))}>
              ⋯
            </button>
          </div>
          {isOpen && scenes.length > 0 && (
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
    });

  const shownMenu = menu && (() => {
    if (menu.kind === "chapter") {
      const ids = menu.ids.filter((id) => byId.has(id));
      if (ids.length === 0) return null;
      return (
        <Menu label={menu.label} x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          {chapterMenuEntries(menuContext(ids)).map((entry) => (
            <button
              type="button"
              role="menuitem"
              key={entry.label}
              className={entry.danger ? "danger" : undefined}
              disabled={entry.disabled}
              onClick={() => void runChapterAction(entry.action, ids)}
            >
              {entry.label}
            </button>
          ))}
        </Menu>
      );
    }
    if (menu.kind === "volume") {
      const volume = volumes.find((v) => v.id === menu.volumeId) as (CatalogueVolume & { id: number }) | undefined;
      if (!volume) return null;
      return (
        <Menu label={menu.label} x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          {volumeMenuEntries(volume, !!props.onNumbering).map((entry) => (
            <button type="button" role="menuitem" key={entry.action} className={entry.danger ? "danger" : undefined} onClick={() => void runVolumeAction(entry.action, volume)}>
              {entry.label}
            </button>
          ))}
        </Menu>
      );
    }
    if (!byId.has(menu.chapterId)) return null;
    return (
      <Menu label="章节变动" x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
        {changeEntries(menu.chapterId).map((entry) => (
          <button type="button" role="menuitem" key={entry.label} onClick={entry.run}>
            {entry.label}
          </button>
        ))}
      </Menu>
    );
  })();

  const unused = screenplay ? [] : unusedArcs(volumes, arcs);
  const words = props.bookWords;

  return (
    <aside ref={panelRef} className="catalogue-panel" aria-label={screenplay ? "分集和场次" : "章节"} onKeyDown={onPanelKeyDown} aria-busy={props.catalogLoading || undefined}>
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
        className="catalogue-scroll"
        onScroll={() => {
          if (props.catalogLoading) scrolledWhileLoading.current = true;
        }}
      >
        {screenplay ? <ul className="catalogue-list">{episodeList()}</ul> : volumes.map(volumeSection)}
        {unused.length > 0 && (
          <section className="catalogue-unused" aria-label="未使用的篇章">
            <div className="catalogue-volume-head">未使用的篇章</div>
            <ul className="catalogue-list">
              {unused.map((arc) => (
                <li key={arc.id} className={`catalogue-arc-head arc-color-${((arc.color % 10) + 10) % 10}`}>
                  <span className="catalogue-arc-title">{arc.title}</span>
                  {props.onArcMenu && (
                    <button type="button" className="catalogue-more" aria-label={`${arc.title}：篇章操作`} onClick={(e) => props.onArcMenu?.(arc.id, e.currentTarget)}>
                      ⋯
                    </button>
                  )}
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      {chosen.length >= 2 && (
        <div className="catalogue-status" role="status">
          <span>{`已选 ${chosen.length} ${unit}`}</span>
          <button type="button" onClick={(e) => openSelectionMenu(e.currentTarget)}>
            批量操作
          </button>
          <button type="button" onClick={clearAll}>
            取消
          </button>
        </div>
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
      {shownMenu}
    </aside>
  );
}
