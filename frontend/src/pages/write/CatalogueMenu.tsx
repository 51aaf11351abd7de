import { useState, type ReactNode } from "react";
import type { CatalogueChapter, CatalogueVolume } from "../../bridge/api";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { arcMenuEntries, chaptersOfArcs, type ArcMenuAction } from "./arcs";
import { chapterMenuEntries, menuTargets, volumeMenuEntries, type MenuAction } from "./catalogue";
import type { CataloguePanelProps } from "./catalogueProps";
import type { CatalogueSelection } from "./catalogueSelection";
import type { Box } from "../../shell/placement";
import { Menu } from "./PopupMenu";

/** Where a menu opens: a point, and the button it came from if any. */
type At = { x: number; y: number; rect?: Box };

type OpenMenu =
  | ({ kind: "chapter"; ids: number[]; label: string } & At)
  | ({ kind: "volume"; volumeId: number; label: string } & At)
  | ({ kind: "change"; chapterId: number } & At)
  | ({ kind: "arc"; arcIds: number[] } & At);

type RealVolume = CatalogueVolume & { id: number };

/** The buttons of a menu's entries; labels are unique within a menu. */
function menuItems<E extends { label: string; danger?: boolean; disabled?: boolean }>(entries: E[], run: (entry: E) => unknown): ReactNode[] {
  return entries.map((entry) => (
    <button
      type="button"
      role="menuitem"
      key={entry.label}
      className={entry.danger ? "danger" : undefined}
      disabled={entry.disabled}
      onClick={() => void run(entry)}
    >
      {entry.label}
    </button>
  ));
}

/** Where a menu opened from a button shows: under it, or above it where the window ends. */
export const below = (el: HTMLElement): At => {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.bottom, rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
};

export interface CatalogueMenuParts {
  volumes: CatalogueVolume[];
  byId: Map<number, CatalogueChapter>;
  order: number[];
  activeId: number | null;
  selection: CatalogueSelection;
  /** "章" or "集". */
  unit: string;
  openInNewTab: (chapterId: number) => void;
  /** Opens the title field of a volume. */
  editVolume: (volumeId: number) => void;
}

/**
 * The catalogue's menus: a chapter's (or the selection's) context menu, a
 * volume's, and the change badge's. Each entry reports to the page through
 * the panel's handlers; `element` is the menu to show, if any.
 */
export function useCatalogueMenu(props: CataloguePanelProps, parts: CatalogueMenuParts) {
  const { volumes, byId, order, activeId, selection, unit } = parts;
  const { script } = props;
  const screenplay = script !== undefined;
  const prefs = useAppStore((s) => s.prefs);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [ignoring, setIgnoring] = useState<Set<number>>(() => new Set());
  const close = () => setMenu(null);

  const menuLabel = (ids: number[]) => (ids.length >= 2 ? `已选 ${ids.length} ${unit}：批量操作` : `${byId.get(ids[0])?.title ?? ""}：更多操作`);

  const openChapterMenu = (clicked: number, at: At) => {
    const shown = selection.shown;
    const { ids, selection: next } = menuTargets(shown, order, activeId, clicked);
    if (next !== shown) selection.set(next);
    setMenu({ kind: "chapter", ids, label: menuLabel(ids), ...at });
  };

  /** Deletes what a menu opened on `clicked` would delete: the selection it belongs to, or the chapter alone. */
  const deleteFrom = (clicked: number) => {
    const shown = selection.shown;
    const { ids, selection: next } = menuTargets(shown, order, activeId, clicked);
    if (next !== shown) selection.set(next);
    void runChapterAction({ kind: "delete" }, ids);
  };

  const openSelectionMenu = (anchor: HTMLElement) => {
    setMenu({ kind: "chapter", ids: selection.chosen, label: menuLabel(selection.chosen), ...below(anchor) });
  };

  const openVolumeMenu = (volume: RealVolume, anchor: HTMLElement) =>
    setMenu({ kind: "volume", volumeId: volume.id, label: `${volume.title}：卷的操作`, ...below(anchor) });

  const openChangeMenu = (chapterId: number, anchor: HTMLElement) => setMenu({ kind: "change", chapterId, ...below(anchor) });

  const openArcMenu = (arcIds: number[], at: At) => setMenu({ kind: "arc", arcIds, ...at });

  const runArcAction = (action: ArcMenuAction, arcIds: number[]) => {
    setMenu(null);
    const arcActions = props.arcActions;
    if (!arcActions) return;
    if (action === "merge") arcActions.onMerge(arcIds);
    else if (action === "edit") arcActions.onEdit(arcIds[0]);
    else if (action === "delete") arcActions.onDelete(arcIds);
    else arcActions.onAnalyze?.(chaptersOfArcs(volumes, props.arcs ?? {}, arcIds));
  };

  const runChapterAction = async (action: MenuAction, ids: number[]) => {
    setMenu(null);
    const first = ids[0];
    switch (action.kind) {
      case "newTab":
        parts.openInNewTab(first);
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
        if (deleted) selection.without(ids);
        break;
      }
    }
  };

  const runVolumeAction = async (action: string, volume: RealVolume) => {
    setMenu(null);
    if (action === "rename") parts.editVolume(volume.id);
    else if (action === "create") props.onCreate(volume.id);
    else if (action === "numbering") props.onNumbering?.();
    else if (action === "delete") props.onDeleteVolume(volume.id);
    else if (action === "createVolume") {
      const id = await props.onCreateVolume();
      if (id !== null) parts.editVolume(id);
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

  /** The entries behind a chapter's change badge; none means the badge is plain text. */
  const changeEntries = (id: number) => {
    const entries: { label: string; run: () => void }[] = [];
    if (prefs?.aiEnabled === true && props.onAnalyze) entries.push({ label: "整理本章", run: () => (setMenu(null), props.onAnalyze?.([id], "new")) });
    if (props.onIgnoreChange) entries.push({ label: "忽略", run: () => void ignore(id) });
    return entries;
  };

  const element =
    menu &&
    ((): ReactNode => {
      if (menu.kind === "chapter") {
        const ids = menu.ids.filter((id) => byId.has(id));
        if (ids.length === 0) return null;
        return (
          <Menu label={menu.label} x={menu.x} y={menu.y} rect={menu.rect} onClose={close}>
            {menuItems(chapterMenuEntries(menuContext(ids)), (entry) => runChapterAction(entry.action, ids))}
          </Menu>
        );
      }
      if (menu.kind === "volume") {
        const volume = volumes.find((v) => v.id === menu.volumeId) as RealVolume | undefined;
        if (!volume) return null;
        return (
          <Menu label={menu.label} x={menu.x} y={menu.y} rect={menu.rect} onClose={close}>
            {menuItems(volumeMenuEntries(volume, !!props.onNumbering), (entry) => runVolumeAction(entry.action, volume))}
          </Menu>
        );
      }
      if (menu.kind === "arc") {
        const arcs = props.arcs ?? {};
        const arcIds = menu.arcIds.filter((id) => arcs[id] !== undefined);
        if (arcIds.length === 0 || !props.arcActions) return null;
        const entries = arcMenuEntries({
          count: arcIds.length,
          analysisChapters: chaptersOfArcs(volumes, arcs, arcIds).length,
          aiEnabled: prefs?.aiEnabled === true,
          aiRunning: props.aiRunning === true,
          canAnalyze: !!props.arcActions.onAnalyze,
          analyzeQuote: props.arcActions.analyzeQuote,
        });
        const label = arcIds.length === 1 ? `${arcs[arcIds[0]].title}：篇章操作` : `已选 ${arcIds.length} 个篇章：篇章操作`;
        return (
          <Menu label={label} x={menu.x} y={menu.y} rect={menu.rect} onClose={close}>
            {menuItems(entries, (entry) => runArcAction(entry.action, arcIds))}
          </Menu>
        );
      }
      if (!byId.has(menu.chapterId)) return null;
      return (
        <Menu label="章节变动" x={menu.x} y={menu.y} rect={menu.rect} onClose={close}>
          {changeEntries(menu.chapterId).map((entry) => (
            <button type="button" role="menuitem" key={entry.label} onClick={entry.run}>
              {entry.label}
            </button>
          ))}
        </Menu>
      );
    })();

  return { element, close, openChapterMenu, deleteFrom, openSelectionMenu, openVolumeMenu, openChangeMenu, openArcMenu, changeEntries, ignoring };
}
