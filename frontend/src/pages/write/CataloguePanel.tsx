import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import {
  arcFoldKey,
  arcTooltip,
  flatChapters,
  formatWords,
  groupByArc,
  readFolded,
  revealKeys,
  sceneLabel,
  unusedArcs,
  volumeFoldKey,
  writeFolded,
  type ArcInfo,
} from "./catalogue";
import { below, useCatalogueMenu } from "./CatalogueMenu";
import type { CataloguePanelProps } from "./catalogueProps";
import { useCatalogueDrag } from "./catalogueDrag";
import { useCatalogueSelection } from "./catalogueSelection";
import "./catalogue.css";

export type { CataloguePanelProps, ScreenplaySettings } from "./catalogueProps";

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
 * scrolling, and lays the rows out.
 */
export function CataloguePanel(props: CataloguePanelProps) {
  const { volumes, activeId, script, arcs = {} } = props;
  const screenplay = script !== undefined;
  const unit = screenplay ? "集" : "章";
  const panelRef = useRef<HTMLElement>(null);

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const order = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const byId = useMemo(() => new Map(chapters.map((c) => [c.id, c])), [chapters]);

  const selection = useCatalogueSelection(order, (id) => byId.has(id), activeId);
  const chosen = selection.chosen;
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

  const clearAll = () => {
    selection.clear();
    menus.close();
  };

  // A click anywhere outside the panel drops the selection and any menu.
  const outside = useRef<() => void>(() => {});
  outside.current = () => {
    if (selection.current().ids.length > 0) selection.clear();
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

  const onTitleClick = (e: MouseEvent, id: number) => {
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
      menus.openChapterMenu(id, { x: e.clientX, y: e.clientY });
    },
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
        e.preventDefault();
        menus.openChapterMenu(id, below(e.currentTarget));
      }
    },
  });

  const chapterRow = (chapter: CatalogueChapter, volume: CatalogueVolume) => {
    const current = chapter.id === activeId;
    const selected = chosen.length >= 2 && chosen.includes(chapter.id);
    const status = chapter.changeStatus === "new" ? "新增" : chapter.changeStatus === "modified" ? "有修改" : null;
    const entries = status ? menus.changeEntries(chapter.id) : [];
    const classes = ["catalogue-row"];
    if (current) classes.push("is-current");
    if (selected) classes.push("is-selected");
    if (drag.dropAt?.id === chapter.id) classes.push(drag.dropAt.after ? "drop-after" : "drop-before");
    return (
      <li key={chapter.id} className={classes.join(" ")} data-chapter-id={chapter.id} {...drag.targetProps(chapter, volume)}>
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

  const arcHead = (arc: ArcInfo, count: number, holds: number[]) => {
    const key = arcFoldKey(arc.id);
    const isFolded = folded.has(key);
    return (
      <div className={`catalogue-arc-head arc-color-${((arc.color % 10) + 10) % 10}`} data-holds={isFolded ? holds.join(" ") : undefined}>
        <button
          type="button"
          className="catalogue-fold"
          aria-label={isFolded ? `展开「${arc.title}」` : `折叠「${arc.title}」`}
          onClick={() => toggleFold(key)}
        >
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
          {arcHead(
            group.top,
            all.length,
            all.map((c) => c.id),
          )}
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
            <button
              type="button"
              className="catalogue-fold"
              aria-label={isFolded ? `展开「${volume.title}」` : `折叠「${volume.title}」`}
              onClick={() => toggleFold(key)}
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

  const unused = screenplay ? [] : unusedArcs(volumes, arcs);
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
                    <button
                      type="button"
                      className="catalogue-more"
                      aria-label={`${arc.title}：篇章操作`}
                      onClick={(e) => props.onArcMenu?.(arc.id, e.currentTarget)}
                    >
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
          <button type="button" onClick={(e) => menus.openSelectionMenu(e.currentTarget)}>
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
      {menus.element}
    </aside>
  );
}
