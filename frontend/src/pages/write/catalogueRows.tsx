import { memo, useRef, type ReactNode, type RefObject } from "react";
import type { CatalogueChapter, CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import { arcFoldKey, arcTooltip, sceneLabel, titleTooltip, type ArcInfo, type ArcMap } from "./catalogue";
import { childList, windowSlots, type LayoutList, type LayoutNode } from "./catalogueLayout";
import { arcColorIndex, arcHeadTooltip } from "./arcs";
import { below } from "./CatalogueMenu";
import type { Band, CatalogueController } from "./useCataloguePanel";
import "./catalogueRows.css";

/** Where a row stands in its list, for assistive technology when rows around it are not built. */
interface ListPlace {
  "aria-posinset": number;
  "aria-setsize": number;
}

/** The whole title joins the tooltip of a title the row cuts; measured as the pointer arrives. */
function showWholeTitle(button: HTMLElement, title: string, arcTip: string | undefined) {
  button.title = titleTooltip(title, arcTip, button.scrollWidth > button.clientWidth);
}

/** "新增" stands on nearly every row of an imported book: a dot that keeps its word for screen readers and the tooltip. */
function BadgeText({ status }: { status: string }) {
  return status === "新增" ? <span className="catalogue-badge-word">{status}</span> : <>{status}</>;
}

const inside = (band: Band, n: LayoutNode): Band => ({ from: band.from - n.head, to: band.to - n.head });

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
 * The props of `made()` as they are now, each handler calling the one `made()`
 * gives when it runs: a row drawn once acts on the controller of the latest render.
 */
function lateProps<T extends object>(made: () => T): T {
  const now = made() as Record<string, unknown>;
  const late: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(now)) {
    late[key] = typeof value === "function" ? (...args: unknown[]) => (made() as Record<string, (...a: unknown[]) => unknown>)[key](...args) : value;
  }
  return late as T;
}

interface ChapterRowProps {
  chapter: CatalogueChapter;
  posinset: number;
  setsize: number;
  current: boolean;
  selected: boolean;
  drop: "drop-after" | "drop-before" | null;
  arcs: ArcMap;
  badge: ReactNode;
  /** The change badge opens the menu of its entries; without entries it is a plain mark. */
  changeMenu: boolean;
  ignoring: boolean;
  live: RefObject<CatalogueController>;
}

/**
 * A chapter's row, drawn again only when what it shows changes: opening
 * another chapter redraws the rows of the old and the new open chapter alone.
 */
const ChapterRow = memo(function ChapterRow({ chapter, posinset, setsize, current, selected, drop, arcs, badge, changeMenu, ignoring, live }: ChapterRowProps) {
  const status = chapter.changeStatus === "new" ? "新增" : chapter.changeStatus === "modified" ? "有修改" : null;
  const classes = ["catalogue-row"];
  if (current) classes.push("is-current");
  if (selected) classes.push("is-selected");
  if (drop) classes.push(drop);
  const tip = arcTooltip(arcs, chapter.arcId);
  const target = lateProps(() => {
    const c = live.current;
    const volume = c.volumeOf.get(chapter.id);
    return volume ? c.drag.targetProps(chapter, volume) : {};
  });
  const source = lateProps(() => {
    const c = live.current;
    return c.drag.sourceProps(chapter, c.volumeOf.get(chapter.id)?.id ?? chapter.volumeId);
  });
  const title = lateProps(() => live.current.titleProps(chapter.id));
  return (
    <li className={classes.join(" ")} data-chapter-id={chapter.id} aria-posinset={posinset} aria-setsize={setsize} {...target}>
      <button
        type="button"
        className="catalogue-title"
        aria-current={current ? "true" : undefined}
        aria-pressed={selected ? true : undefined}
        title={tip}
        onMouseEnter={(e) => showWholeTitle(e.currentTarget, chapter.title, tip)}
        {...source}
        onClick={(e) => live.current.onTitleClick(e, chapter.id)}
        {...title}
      >
        {chapter.title}
      </button>
      {badge}
      {status &&
        (changeMenu ? (
          <button
            type="button"
            className={`catalogue-badge badge-${chapter.changeStatus}`}
            title={status}
            disabled={ignoring}
            onClick={(e) => live.current.menus.openChangeMenu(chapter.id, e.currentTarget)}
          >
            <BadgeText status={status} />
          </button>
        ) : (
          <span className={`catalogue-badge badge-${chapter.changeStatus}`} title={status}>
            <BadgeText status={status} />
          </span>
        ))}
    </li>
  );
});

/**
 * The rows of the catalogue as the controller has them: volume sections,
 * arc groups and runs, chapter rows and screenplay episodes, each list built
 * only within the band in view, with gaps of the same height for the rest.
 */
export function catalogueRows(c: CatalogueController, live: RefObject<CatalogueController>) {
  const { props, arcs, screenplay, order, layout, kept, menus, drag, volumeOf, chosenSet, pickedArcs, editingVolume, setEditingVolume } = c;
  const { openEpisodes, setOpenEpisodes } = c;
  const { activeId, script } = props;
  const { arcActions, onArcClick, openArcMenu, onTitleClick, titleProps, toggleFold } = c;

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

  const chapterRow = (chapter: CatalogueChapter, place: ListPlace) => {
    const status = chapter.changeStatus === "new" || chapter.changeStatus === "modified";
    const drop = drag.dropAt?.id === chapter.id ? (drag.dropAt.after ? "drop-after" : "drop-before") : null;
    return (
      <ChapterRow
        key={chapter.id}
        chapter={chapter}
        posinset={place["aria-posinset"]}
        setsize={place["aria-setsize"]}
        current={chapter.id === activeId}
        selected={chosenSet.has(chapter.id)}
        drop={drop}
        arcs={arcs}
        badge={props.movedBadge?.(chapter.id) ?? null}
        changeMenu={status && menus.changeEntries(chapter.id).length > 0}
        ignoring={menus.ignoring.has(chapter.id)}
        live={live}
      />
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
    const volume = volumeOf.get(episode.id);
    const classes = ["catalogue-row", "catalogue-episode"];
    if (current) classes.push("is-current");
    if (selected) classes.push("is-selected");
    if (drag.dropAt?.id === episode.id) classes.push(drag.dropAt.after ? "drop-after" : "drop-before");
    return (
      <li
        key={episode.id}
        className={classes.join(" ")}
        data-chapter-id={episode.id}
        style={{ height: n.head }}
        {...place}
        {...(volume ? drag.targetProps(episode, volume) : {})}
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
            onMouseEnter={(e) => showWholeTitle(e.currentTarget, episode.title, undefined)}
            {...drag.sourceProps(episode, episode.volumeId)}
            onClick={(e) => onTitleClick(e, episode.id)}
            {...titleProps(episode.id)}
          >
            {episode.title}
          </button>
          {props.movedBadge?.(episode.id)}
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
          return chapterRow(item.chapter, place);
        case "episode":
          return episodeRow(n, item.chapter, item.index, item.scenes, item.open, place);
      }
      return null;
    });
  }

  return { rowsOf, arcHeadParts };
}
