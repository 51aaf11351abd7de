import { useCallback, useEffect, useMemo, useState, type FormEvent } from "react";
import { api } from "../../bridge/api";
import type { ArcNode } from "../../bridge/wireChapters";
import type { OverviewColumn, OverviewRow } from "../../bridge/wireHome";
import { useCardPeek } from "../../components/CardPeek";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { usePanelTour } from "../../shell/TourLayer";
import { AppearanceDrawer } from "./AppearanceDrawer";
import { AppearanceGrid } from "./AppearanceGrid";
import { blockCount, blockRange, exactColumns, hundredBlock, hundredMode, pickRows, ROW_LIMIT, zh, type Filter, type SortKey } from "./appearanceModel";
import { HundredBar, type Position } from "./HundredBar";
import { OverviewArcEdit } from "./OverviewArcEdit";
import { OverviewEmpty } from "./OverviewEmpty";
import { OverviewFilters, OverviewHead } from "./OverviewHead";
import { jumpToText } from "./overviewCalls";
import { UnseenList } from "./UnseenList";
import { useHiddenToggle } from "./useHiddenToggle";
import { useOverviewDrawer } from "./useOverviewDrawer";
import { useOverviewTable } from "./useOverviewTable";
import "./overview.css";

const store = () => useAppStore.getState();

/** "人物出场": the detailed appearance table as a heat map with its detail drawer. */
export function OverviewPage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const drafts = useAppStore((s) => s.drafts);
  const draftId = page.draftScope ?? store().draftId;
  const draft = drafts.find((d) => d.id === draftId);
  const screenplay = draft?.kind === "script";
  const unit = screenplay ? "集" : "章";

  const [position, setPosition] = useState<Position>({ whole: false, block: 0, target: null });
  const { table, setTable, loadError, retry, catalogue } = useOverviewTable(bookPath, draftId, tabId, position);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [sort, setSort] = useState<SortKey>("chapters");
  const [showAll, setShowAll] = useState(false);
  const [editArc, setEditArc] = useState<ArcNode | null>(null);
  const [jumpText, setJumpText] = useState("");
  const [jumpError, setJumpError] = useState("");

  const peekLoad = useCallback((entityId: number) => api.getEntity(bookPath, entityId), [bookPath]);
  const peekName = useCallback((entityId: number) => catalogue.get(entityId)?.name, [catalogue]);
  const cardPeek = useCardPeek({ load: peekLoad, nameOf: peekName });
  const closePeek = cardPeek.close;
  // Another book or draft: a card shown for the old one goes.
  useEffect(() => closePeek, [bookPath, draftId, closePeek]);

  const hiddenCount = table?.rows.filter((r) => r.hidden).length ?? 0;
  const shownCount = table?.rows.filter((r) => r.total > 0 && !r.hidden).length ?? 0;
  const unseenCount = table?.rows.filter((r) => r.total === 0 && !r.hidden).length ?? 0;
  const askedHidden = page.hidden === true;
  const hiddenMode = askedHidden && hiddenCount > 0;

  // The tab's own entry changes, with or without the hidden people.
  const showMode = useCallback(
    (hidden: boolean) => {
      if (store().activeTabId === tabId)
        store().visitPage(hidden ? { view: "overview", draftScope: draftId, hidden: true } : { view: "overview", draftScope: draftId });
    },
    [tabId, draftId],
  );
  useEffect(() => {
    if (table && askedHidden && hiddenCount === 0) showMode(false);
  }, [table, askedHidden, hiddenCount, showMode]);

  const aliases = useCallback((id: number) => catalogue.get(id)?.aliases ?? [], [catalogue]);
  const passedRows = useMemo(
    () => (table ? pickRows(table, { hiddenMode, filter: hiddenMode ? "all" : filter, search, sort, aliases }) : []),
    [table, hiddenMode, filter, search, sort, aliases],
  );
  const searching = search.trim() !== "";
  const rows = useMemo(() => (searching || showAll ? passedRows : passedRows.slice(0, ROW_LIMIT)), [passedRows, searching, showAll]);
  const exact = useMemo(() => (table ? exactColumns(table) : []), [table]);
  const hundred = table ? hundredMode(table) : false;
  const blocks = table ? blockCount(table.chapterCount) : 1;
  const block = position.whole ? 0 : Math.min(position.block, blocks - 1);
  const columns = useMemo(() => {
    if (!table) return [];
    if (hundred && !position.whole) {
      const { start, end } = blockRange(block, table.chapterCount);
      const inBlock = exact.filter((c) => c.from >= start && c.to <= end);
      // While another block is read, the one read last stays drawn.
      return inBlock.length > 0 || !table.range ? inBlock : exact;
    }
    return table.columns;
  }, [table, hundred, position.whole, block, exact]);

  const gridShown = table !== null && loadError === null && (hiddenMode || filter !== "unseen") && (columns.length > 0 || rows.length > 0);
  const tour = usePanelTour("overview", gridShown);

  const { selection, setSelection, selectedRow, drawerOpen, select, closeDrawer, opener, closeRef } = useOverviewDrawer(table, editArc !== null);

  // A jump into a block not read yet selects its chapter once the block is there.
  const [awaited, setAwaited] = useState<number | null>(null);
  const selectTarget = useCallback(
    (column: OverviewColumn) =>
      setSelection((sel) => (sel?.kind === "person" ? { kind: "person", entityId: sel.entityId, column } : { kind: "column", column })),
    [setSelection],
  );
  useEffect(() => {
    const column = awaited === null ? undefined : exact.find((c) => c.from === awaited);
    if (!column) return;
    setAwaited(null);
    selectTarget(column);
  }, [awaited, exact, selectTarget]);
  const move = (next: Position) => {
    opener.current = null;
    setPosition(next);
    setAwaited(null);
    if (next.target !== null) {
      const column = exact.find((c) => c.from === next.target);
      if (column) selectTarget(column);
      else if (table?.range) setAwaited(next.target);
    } else setSelection((sel) => (sel?.kind === "person" ? { kind: "person", entityId: sel.entityId } : null));
  };

  const { pending, toggleHidden } = useHiddenToggle(bookPath, setTable, setSelection);
  const [listed, setListed] = useState<{ entityId: number; ordinals: number[] } | null>(null);

  const jump = (row: OverviewRow, column: OverviewColumn, newTab = false) => void jumpToText(row.entityId, column.chapterIds, newTab);

  const submitJump = (e: FormEvent) => {
    e.preventDefault();
    if (!table) return;
    const n = jumpText === "" ? NaN : Number(jumpText);
    if (!Number.isSafeInteger(n) || n < 1 || n > table.chapterCount) {
      setJumpError(`输入 1–${table.chapterCount} 之间的${unit}号`);
      return;
    }
    setJumpError("");
    move({ whole: false, block: hundredBlock(n), target: n });
  };

  if (loadError !== null)
    return (
      <div className="overview-page overview-failed" role="alert">
        <p>没能画出人物出场图。{loadError}</p>
        <button type="button" onClick={retry}>
          重试
        </button>
      </div>
    );
  if (!table) return <div className="overview-page" aria-busy="true" />;

  const unseenList = !hiddenMode && filter === "unseen";
  const showGrid = !unseenList && (columns.length > 0 || rows.length > 0);
  const ranged = columns.some((c) => c.from !== c.to);
  // A block's table has the appearances of its block only: the drawer's list of the person's chapters tells the rest.
  const partial = table.range !== undefined && (table.range.from > 1 || table.range.to < table.chapterCount);
  const ordinals = !partial ? (selectedRow?.appearances ?? []).map(([o]) => o) : listed && listed.entityId === selectedRow?.entityId ? listed.ordinals : [];
  const selectedBlocks = new Set(ordinals.map(hundredBlock));

  const switchMode = (hidden: boolean) => {
    setFilter("all");
    setShowAll(false);
    setSelection(null);
    showMode(hidden);
  };
  const changeFilter = (next: Filter) => {
    setFilter(next);
    setShowAll(false);
    setSelection(null);
  };

  return (
    <div className={`overview-page${drawerOpen ? " has-drawer" : ""}`}>
      <div className="overview-main">
        <OverviewHead
          drafts={drafts}
          draft={draft}
          draftId={draftId}
          unit={unit}
          chapterCount={table.chapterCount}
          shownCount={shownCount}
          unseenCount={unseenCount}
        />
        <OverviewFilters
          unit={unit}
          search={search}
          onSearch={setSearch}
          hiddenMode={hiddenMode}
          hiddenCount={hiddenCount}
          shownCount={shownCount}
          unseenCount={unseenCount}
          onMode={switchMode}
          showGrid={showGrid}
          onHelp={tour.open}
          filter={filter}
          onFilter={changeFilter}
          sort={sort}
          onSort={setSort}
          legend={showGrid && columns.length > 0}
        />
        {hundred && !unseenList && (
          <HundredBar
            unit={unit}
            screenplay={screenplay}
            chapterCount={table.chapterCount}
            position={position}
            block={block}
            blocks={blocks}
            selectedBlocks={selectedBlocks}
            onMove={move}
            jumpText={jumpText}
            onJumpText={setJumpText}
            jumpError={jumpError}
            onJump={submitJump}
          />
        )}
        {showGrid && (hiddenMode || rows.length > 0 || columns.length > 0) && (
          <AppearanceGrid
            table={table}
            columns={columns}
            rows={rows}
            passed={passedRows.length}
            unit={unit}
            screenplay={screenplay}
            selection={selection}
            pending={pending}
            target={position.target}
            onSelect={select}
            onJump={jump}
            onToggleHidden={(row) => void toggleHidden(row)}
            onEditArc={setEditArc}
            peek={cardPeek.bind}
          />
        )}
        {unseenList && rows.length > 0 && <UnseenList rows={rows} peek={cardPeek.bind} onSelect={select} />}
        <OverviewEmpty
          count={rows.length}
          search={search}
          filter={filter}
          hiddenMode={hiddenMode}
          hiddenCount={hiddenCount}
          chapterCount={table.chapterCount}
          screenplay={screenplay}
        />
        {(showGrid || passedRows.length > ROW_LIMIT) && (
          <footer className="overview-foot">
            <span>{columns.length === 0 ? "点人名看详情" : `${ranged ? "区间汇总 · " : ""}点人名或格子看详情 · 点${unit}号看群像`}</span>
            {passedRows.length > ROW_LIMIT && !searching && (
              <button type="button" role="switch" aria-checked={showAll} onClick={() => setShowAll((v) => !v)}>
                {showAll ? `收起至前 ${ROW_LIMIT} 位` : `显示全部 ${zh(passedRows.length)} 位`}
              </button>
            )}
          </footer>
        )}
      </div>
      {drawerOpen && selection && (
        <AppearanceDrawer
          bookPath={bookPath}
          draftId={draftId}
          unit={unit}
          table={table}
          selection={selection}
          row={selectedRow}
          card={selectedRow ? catalogue.get(selectedRow.entityId) : undefined}
          exact={exact}
          closeRef={closeRef}
          onClose={closeDrawer}
          onSelect={(next) => setSelection(next)}
          onJump={(row, column) => jump(row, column)}
          onListed={setListed}
        />
      )}
      {cardPeek.peek}
      {editArc && <OverviewArcEdit bookPath={bookPath} tabId={tabId} editArc={editArc} arcs={table.arcs} onClose={() => setEditArc(null)} />}
    </div>
  );
}
