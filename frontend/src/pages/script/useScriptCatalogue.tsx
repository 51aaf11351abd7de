import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import type { CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import { api } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import type { CataloguePanelProps } from "../write/CataloguePanel";
import { useChapterDeleteDecision } from "../write/deleteDecision";
import { useChapterTools } from "../write/tools/useChapterTools";
import { deleteEpisodes, notePage, notify, writeActions, type ScreenplayPageContext } from "../write/writeActions";
import { EpisodeRenameDialog } from "./EpisodeRenameDialog";
import { liveScenes } from "./episodeScenes";
import type { ScriptPageState, ScriptSession } from "./scriptSession";
import { conversionLabel } from "./summary";

/** Every screenplay draft is a short drama now; older formats were turned into it. */
export const FORMAT_LABEL = "短剧";

/** Renames an episode from the title the catalogue showed, then reads catalogue and open episode again. */
export async function renameEpisode(session: ScriptSession, chapterId: number, shown: string, title: string): Promise<void> {
  const guard = notePage();
  if (!guard) return;
  try {
    await api.renameChapter(guard.bookPath, chapterId, title, shown);
  } catch (failure) {
    // Refused as made on an older title: the catalogue shows the one stored now.
    if (guard.valid()) void session.refreshCatalogue(false);
    throw failure;
  }
  if (!guard.valid()) return;
  await session.refreshCatalogue(true);
  if (session.getState().selectedId === chapterId) void session.readEpisode("light");
}

const nothing = () => {};
const NO_IDS: string[] = [];
const noVolume = async () => null;

const sameScenes = (a: ScriptSceneRef[] | null, b: ScriptSceneRef[] | null) =>
  a === b || (a !== null && b !== null && a.length === b.length && a.every((s, i) => s.id === b[i].id && s.title === b[i].title));

/** The open episode's scenes as typed, the same array while they stay the same (so a keystroke does not redraw the catalogue). */
function useLiveScenes(rows: ScriptPageState["rows"]): ScriptSceneRef[] | null {
  const last = useRef<ScriptSceneRef[] | null>(null);
  return useMemo(() => {
    const next = rows ? liveScenes(rows) : null;
    if (!sameScenes(last.current, next)) last.current = next;
    return last.current;
  }, [rows]);
}

/** "+ 新的一集": a new episode at the end of the draft (the command alone would add a chapter to the novel), then opened. */
export async function createEpisode(session: ScriptSession, draftId: number): Promise<void> {
  const guard = notePage();
  if (!guard) return;
  await useAppStore.getState().flushPending();
  if (!guard.valid()) return;
  try {
    const made = await api.createChapter(guard.bookPath, null, draftId);
    if (!guard.valid()) return;
    await session.reloadCatalogue(true);
    if (guard.valid()) session.select(made.id);
  } catch (failure) {
    if (guard.valid()) notify(failure);
  }
}

export const ORDER_MOVED = "章节顺序已经变了，请重试";

const orderOf = (volumes: CatalogueVolume[] | null, volumeId: number | null) =>
  volumes
    ?.find((v) => v.id === volumeId)
    ?.chapters.map((c) => c.id)
    .join(",") ?? null;

/**
 * A drop is sent only while the volume still stands as the page showed it:
 * the catalogue is read first, and an order another tab changed meanwhile
 * is shown instead, with a notice.
 */
export async function reorderShown(session: ScriptSession, reorder: () => Promise<unknown>, volumeId: number | null): Promise<void> {
  const shown = orderOf(session.getState().volumes, volumeId);
  const guard = notePage();
  if (!guard) return;
  let fresh: CatalogueVolume[] | null;
  try {
    fresh = await session.reloadCatalogue(false);
  } catch (failure) {
    if (guard.valid()) notify(failure);
    return;
  }
  if (!guard.valid() || fresh === null) return;
  if (orderOf(fresh, volumeId) !== shown) {
    notify(ORDER_MOVED);
    return;
  }
  await reorder();
}

export interface ScriptCatalogueOptions {
  session: ScriptSession;
  state: ScriptPageState;
  bookPath: string;
  draftId: number;
  /** Opens the conversion request; absent where the page offers none. */
  onConvert: (() => void) | null;
  onExport: () => void;
  /** Stands in the footer after the export entry. */
  extra?: ReactNode;
}

/**
 * The screenplay page's catalogue: the novel's panel in screenplay mode,
 * with the page's handlers for its episodes (open, create, reorder, rename,
 * delete with the decision and its undo), the snapshot history and the
 * renumbering, and the dialogs they open.
 */
export function useScriptCatalogue({ session, state, bookPath, draftId, onConvert, onExport, extra }: ScriptCatalogueOptions) {
  const { episodes, volumes, episode, rows } = state;
  const decision = useChapterDeleteDecision(bookPath, episodes);
  const [renaming, setRenaming] = useState<{ id: number; title: string } | null>(null);
  const draftTitle = useAppStore((s) => s.drafts.find((d) => d.id === draftId)?.title ?? "剧本");

  const tools = useChapterTools({
    bookPath,
    draftId,
    screenplay: true,
    openChapterId: () => session.getState().selectedId,
    editorText: () => null,
    chapterTitle: (id) => session.getState().episodes.find((e) => e.id === id)?.title,
    reloadCatalogue: () => session.reloadCatalogue(true),
    reloadChapter: () => session.loadStored(),
    // Only titles changed: the lines shown stay as typed.
    applyTitles: () => {
      void session.refreshCatalogue(false);
      if (session.getState().selectedId !== null) void session.readEpisode("light");
    },
    setChangeStatus: () => {},
  });

  const actions = useMemo(
    () =>
      writeActions({
        volumes: () => session.getState().volumes,
        activeId: () => session.getState().selectedId,
        reload: () => session.reloadCatalogue(true),
        open: (id) => session.select(id),
        setVolumes: () => {},
        reveal: () => {},
        decide: decision.decide,
      }),
    [session, decision.decide],
  );
  const deletion: ScreenplayPageContext = useMemo(
    () => ({
      openEpisode: () => session.getState().selectedId,
      closeEpisode: () => session.select(null),
      reload: () => session.reloadCatalogue(true),
      reloadEpisode: () => session.readEpisode("light"),
      decide: decision.decide,
    }),
    [session, decision.decide],
  );
  const onDelete = useCallback((id: number) => deleteEpisodes(deletion, [id]), [deletion]);
  const onDeleteMany = useCallback((ids: number[]) => deleteEpisodes(deletion, ids), [deletion]);

  const onRenameEpisode = useCallback(
    (id: number) => {
      const shown = session.getState().episodes.find((e) => e.id === id);
      if (shown) setRenaming({ id, title: shown.title });
    },
    [session],
  );

  const shownScenes = useLiveScenes(rows);
  const onScene = useCallback((id: number, sceneId: string) => void session.openAt(id, sceneId), [session]);
  const onSelect = useCallback((id: number) => session.select(id), [session]);
  const onCreate = useCallback(() => createEpisode(session, draftId), [session, draftId]);
  const onReorder = useCallback<CataloguePanelProps["onReorder"]>(
    (volumeId, ids, move) => reorderShown(session, () => actions.reorder(volumeId, ids, move), volumeId),
    [session, actions],
  );
  const running = episode !== null && (episode.progress !== null || episode.status === "generating" || episode.batch !== null);
  const { label, done } = conversionLabel(state.progress);
  const loaded = episodes.length > 0 || !state.catalogLoading;
  const words = useMemo(() => episodes.reduce((sum, e) => sum + e.wordCount, 0), [episodes]);

  const shownLive = episode && episode.id === state.selectedId ? shownScenes : null;
  const stale = episode?.source?.staleSceneIds;
  const conversion = useMemo(() => (onConvert ? { label, disabled: done || running, onOpen: onConvert } : undefined), [onConvert, label, done, running]);
  const script = useMemo(
    () => ({
      draftTitle,
      formatLabel: FORMAT_LABEL,
      activeSceneId: state.focusedScene,
      liveScenes: shownLive,
      staleSceneIds: stale ?? NO_IDS,
      onScene,
      onRenameEpisode,
      onHistory: tools.onHistory,
      conversion,
      onExport,
      extra,
    }),
    [draftTitle, state.focusedScene, shownLive, stale, onScene, onRenameEpisode, tools.onHistory, conversion, onExport, extra],
  );

  const panel: CataloguePanelProps = useMemo(
    () => ({
      bookPath,
      volumes,
      activeId: state.selectedId,
      bookWords: loaded && state.catalogueError === null ? words : null,
      catalogLoading: state.catalogLoading,
      script,
      onSelect,
      onCreate,
      onDelete,
      onDeleteMany,
      onReorder,
      // Episodes are not moved between volumes, nor volumes made, from this catalogue.
      onMove: nothing,
      onMoveMany: nothing,
      onCreateVolume: noVolume,
      onRenameVolume: nothing,
      onDeleteVolume: nothing,
      onNumbering: bookPath ? tools.onNumbering : undefined,
    }),
    [
      bookPath,
      volumes,
      state.selectedId,
      loaded,
      state.catalogueError,
      words,
      state.catalogLoading,
      script,
      onSelect,
      onCreate,
      onReorder,
      onDelete,
      onDeleteMany,
      tools.onNumbering,
    ],
  );

  const dialogs = (
    <>
      {decision.dialog}
      {tools.dialogs}
      {renaming && (
        <EpisodeRenameDialog
          title={renaming.title}
          onRename={async (title) => {
            await renameEpisode(session, renaming.id, renaming.title, title);
            setRenaming(null);
          }}
          onClose={() => setRenaming(null)}
        />
      )}
    </>
  );
  return { panel, dialogs };
}
