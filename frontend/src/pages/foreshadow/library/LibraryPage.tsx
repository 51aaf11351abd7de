// The foreshadow library: the chapter table of the current draft beside the
// list of reveals with the clues that lead to them ("已揭示"), and of the
// clues not yet paid off ("未揭示"). Every edit runs through the page's edit
// runner with the session of the view on screen.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { usePanelTour } from "../../../shell/TourLayer";
import { useAppStore } from "../../../store/appStore";
import type { Page } from "../../../store/pages";
import type { ChapterNumbering } from "../../write/foreshadow/tracking";
import { ScanPanel } from "../scan/ScanPanel";
import { LibraryChapters } from "./LibraryChapters";
import { LibraryDialogs } from "./LibraryDialogs";
import { LibraryList, registryEmpty, type ListCard } from "./LibraryList";
import { LibraryListHead } from "./LibraryListHead";
import { FIRST_CARDS, libraryModel, listKey, useLibraryData, type PlaceRequest } from "./libraryData";
import { NOVEL_UNITS, SCRIPT_UNITS, type PendingGroup } from "./model";
import { useLibraryEdits } from "./useLibraryEdits";
import { useLibraryView } from "./useLibraryView";
import "../../pageFrame.css";
import "./library.css";

export { CHOICE_GONE, RUNNER_REFUSED } from "./useLibraryEdits";

const store = () => useAppStore.getState();

export function LibraryPage({ page, tabId }: { page: Page; tabId: string }) {
  const book = useAppStore((s) => s.book)!;
  // The page shows the draft it was opened in, read while that is the current draft.
  const [draftId] = useState(() => (typeof page.draftScope === "number" ? page.draftScope : store().draftId));
  const drafts = useAppStore((s) => s.drafts);
  const script = drafts.find((d) => d.id === draftId)?.kind === "script";
  const units = script ? SCRIPT_UNITS : NOVEL_UNITS;
  const { unit } = units;
  const bookPath = book.path;
  const [entry] = useState(() => entryPlace(page));
  const {
    data,
    error: readError,
    version,
    reload,
    isCurrent,
    isShown,
    readCells,
    readCards,
    readRows,
    readPlace,
  } = useLibraryData(bookPath, draftId, script, tabId, entry);

  const model = useMemo(() => (data ? libraryModel(data) : null), [data]);
  const numbering: ChapterNumbering = useMemo(() => new Map(model?.order.map((c) => [c.id, { number: c.number, title: c.title }]) ?? []), [model]);
  const stale = !data || data.version !== version;
  const view = useLibraryView({ page, model, data, units, isCurrent, readCards, readRows, readPlace, entry });
  const edits = useLibraryEdits({ bookPath, draftId, unit, data, model, stale, readError, reload, isCurrent, isShown, view });
  const { mode, focus, search, setSearch, setFocus, scanOpen, setScanOpen, filter, fulfilled, pending, limit } = view;

  const tour = usePanelTour("foreshadow-registry", !!model);
  // A first read of a registry with no clue row and no card to draw reads the first cards of the other list:
  // with none there either, nothing is registered.
  const emptyFirst =
    !!data?.preview &&
    data.preview.counts.fulfilled + data.preview.counts.pending === 0 &&
    !view.waiting &&
    !view.more &&
    !(view.mode === "fulfilled" ? view.fulfilled : view.pending).length;
  const pendingHeld = data?.preview?.lists[listKey("pending", null)];
  useEffect(() => {
    if (emptyFirst && !pendingHeld) readCards("pending", null, FIRST_CARDS);
  }, [emptyFirst, pendingHeld, readCards]);
  const nothingRegistered = !data?.preview
    ? !!model && registryEmpty(model)
    : emptyFirst && !pendingHeld
      ? null
      : data.preview.cards === 0 && pendingHeld?.total === 0;

  if (readError && !data) return <LibraryFrame>{readAlert(readError, reload)}</LibraryFrame>;
  if (!model || !data) {
    return (
      <LibraryFrame>
        <p className="fl-loading">正在读取伏笔…</p>
      </LibraryFrame>
    );
  }

  const filteredCell = filter !== null ? model.chapters.get(filter) : undefined;
  const chapterScenes = view.chapterScenes(filteredCell ? model.fulfilled.filter((s) => filteredCell.scenes.has(s.entry.id)) : []);
  // A first read's cell holds the whole registry's figure.
  const filteredPending = !filteredCell
    ? 0
    : data.preview
      ? filteredCell.pending
      : model.pending.filter((r) => r.clue.passages.some((p) => p.chapterId === filteredCell.id)).length;
  const list: ListCard[] =
    mode === "fulfilled"
      ? fulfilled.map((s) => ({ key: `s${s.entry.id}`, scene: s, rows: s.clues }))
      : pending.map((g: PendingGroup) => ({ key: `g${g.sceneId ?? "none"}`, scene: g.scene, rows: g.rows }));
  const focusIndex = focus ? list.findIndex((c) => (c.scene?.entry.id ?? null) === focus.sceneId) : -1;
  // A first read shows every card it holds; "more" reads the next ones.
  const shownList = data.preview ? list : list.slice(0, Math.max(limit, focusIndex + 1));
  const selectedRows = view.rowsOfSelection();
  const selectedWithReveal = selectedRows.filter((r) => r.revealId !== null);

  return (
    <LibraryFrame>
      <header className="fl-header">
        <h2>伏笔</h2>
        <button type="button" className="fl-help" aria-label="伏笔页说明" onClick={(e) => tour.open(e)}>
          ?
        </button>
        <input
          type="search"
          className="fl-search"
          aria-label="搜索伏笔、标题或原文"
          placeholder="搜索伏笔、标题或原文"
          maxLength={100}
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
            setFocus(null);
          }}
        />
        {!script && (
          <button type="button" className="fl-scan-toggle" data-tour-id="registry.scan" aria-pressed={scanOpen} onClick={() => setScanOpen((o) => !o)}>
            AI 扫描
          </button>
        )}
      </header>
      {scanOpen && !script && (
        <ScanPanel
          bookPath={bookPath}
          chapterIds={filter !== null ? [filter] : scanChapters(page)}
          openedForScan={!!page.scan}
          onRegistered={view.showRegistered}
          onShowReveal={view.showReveal}
        />
      )}
      {readError && readAlert(readError, reload)}
      <div className="fl-body">
        <LibraryChapters
          model={model}
          units={units}
          script={script}
          view={view}
          filteredCell={filteredCell}
          chapterScenes={chapterScenes.scenes}
          sceneCount={chapterScenes.total}
          filteredPending={filteredPending}
          onShown={data.preview ? readCells : undefined}
        />
        <main className="fl-main">
          <LibraryListHead
            bookPath={bookPath}
            model={model}
            nothingRegistered={nothingRegistered}
            units={units}
            view={view}
            edits={edits}
            filteredCell={filteredCell}
            selectedRows={selectedRows}
            selectedWithReveal={selectedWithReveal}
          />
          <LibraryList
            model={model}
            nothingRegistered={nothingRegistered}
            numbering={numbering}
            units={units}
            view={view}
            edits={edits}
            list={list}
            shownList={shownList}
          />
        </main>
      </div>
      <LibraryDialogs bookPath={bookPath} numbering={numbering} volumes={data.volumes} unit={unit} edits={edits} />
    </LibraryFrame>
  );
}

const scanChapters = (page: Page): number[] | null => {
  const ids = (page.scan as { chapterIds?: unknown } | undefined)?.chapterIds;
  return Array.isArray(ids) ? ids.filter((id): id is number => typeof id === "number") : null;
};

/** The clue or reveal a page entry names, as a first read asks the host to find it. */
const entryPlace = (page: Page): PlaceRequest | null => {
  const mode: PlaceRequest = page.mode === "pending" || page.mode === "fulfilled" ? { focusMode: page.mode } : {};
  if (typeof page.clueId === "number")
    return { focusClueId: page.clueId, ...(typeof page.sceneId === "number" ? { focusSceneId: page.sceneId } : {}), ...mode };
  return typeof page.sceneId === "number" ? { focusSceneId: page.sceneId, ...mode } : null;
};

function LibraryFrame({ children }: { children: ReactNode }) {
  return <div className="page-frame fl-page">{children}</div>;
}

function readAlert(text: string, reload: () => void) {
  return (
    <div role="alert" className="fl-error">
      {text}{" "}
      <button type="button" onClick={reload}>
        重新读取
      </button>
    </div>
  );
}
