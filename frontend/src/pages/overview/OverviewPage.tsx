import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { api, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { ArcNode } from "../../bridge/wireChapters";
import { homeApi, type OverviewColumn, type OverviewRow, type OverviewTable } from "../../bridge/wireHome";
import { useCardPeek } from "../../components/CardPeek";
import { useAppStore } from "../../store/appStore";
import { goTo, switchDraft } from "../../store/navigation";
import type { Page } from "../../store/pages";
import { usePanelTour } from "../../shell/TourLayer";
import { ArcEditDialog } from "../write/ArcDialogs";
import { deleteArcsUndoable } from "../write/arcDelete";
import { arcEdit, arcMapOf } from "../write/arcs";
import type { PageGuard } from "../write/writeActions";
import { AppearanceDrawer } from "./AppearanceDrawer";
import { AppearanceGrid, type Selection } from "./AppearanceGrid";
import { blockCount, blockRange, exactColumns, hundredBlock, hundredMode, pickRows, ROW_LIMIT, zh, type Filter, type SortKey } from "./appearanceModel";
import { jumpToText } from "./overviewCalls";
import "./overview.css";

const store = () => useAppStore.getState();

type Position = { whole: true; target: null } | { whole: false; block: number; target: number | null };

const SORTS: [SortKey, (unit: string) => string][] = [
  ["chapters", (u) => `按出场${u}数`],
  ["first", () => "按首次出场"],
  ["last", () => "按最近出场"],
  ["total", () => "按总提及"],
];

/** "人物出场": the detailed appearance table as a heat map with its detail drawer. */
export function OverviewPage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const drafts = useAppStore((s) => s.drafts);
  const arcVersion = useAppStore((s) => s.arcVersion);
  const loreVersion = useAppStore((s) => s.loreVersion);
  const textVersion = useAppStore((s) => s.textVersion);
  const draftId = page.draftScope ?? store().draftId;
  const draft = drafts.find((d) => d.id === draftId);
  const screenplay = draft?.kind === "script";
  const unit = screenplay ? "集" : "章";

  const [table, setTable] = useState<OverviewTable | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [catalogue, setCatalogue] = useState<Map<number, EntitySummary>>(new Map());
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [sort, setSort] = useState<SortKey>("chapters");
  const [showAll, setShowAll] = useState(false);
  const [position, setPosition] = useState<Position>({ whole: false, block: 0, target: null });
  const [selection, setSelection] = useState<Selection>(null);
  const [pending, setPending] = useState<ReadonlySet<number>>(new Set());
  const pendingNow = useRef(new Set<number>());
  const [editArc, setEditArc] = useState<ArcNode | null>(null);
  const [jumpText, setJumpText] = useState("");
  const [jumpError, setJumpError] = useState("");
  const opener = useRef<{ element: HTMLElement; pointer: boolean } | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  // Chapter saves in another tab raise no version: the map is read again each time its tab comes back.
  const active = useAppStore((s) => s.activeTabId === tabId);
  const [returns, setReturns] = useState(0);
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) setReturns((n) => n + 1);
    wasActive.current = active;
  }, [active]);

  useEffect(() => {
    let live = true;
    setLoadError(null);
    homeApi.overview(bookPath, { draftId, detailed: true }).then(
      (answer) => {
        if (live) setTable(answer);
      },
      (failure) => {
        if (!live) return;
        setTable(null);
        setLoadError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId, arcVersion, loreVersion, textVersion, retry, returns]);

  useEffect(() => {
    let live = true;
    api.listEntities(bookPath, draftId).then(
      (cards) => live && setCatalogue(new Map(cards.map((c) => [c.id, c]))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId, loreVersion]);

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
      return exact.slice(start - 1, end);
    }
    return table.columns;
  }, [table, hundred, position.whole, block, exact]);

  const gridShown = table !== null && loadError === null && (hiddenMode || filter !== "unseen") && (columns.length > 0 || rows.length > 0);
  const tour = usePanelTour("overview", gridShown);

  const selectedRow = selection?.kind === "person" ? (table?.rows.find((r) => r.entityId === selection.entityId) ?? null) : null;
  const drawerOpen = selection !== null && (selection.kind === "column" || selectedRow !== null);

  const select = (next: Selection, element?: HTMLElement, pointer = false) => {
    if (element) opener.current = { element, pointer };
    setSelection(next);
  };
  const closeDrawer = useCallback(() => {
    setSelection(null);
    const back = opener.current;
    opener.current = null;
    if (back && back.element.isConnected) back.element.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    if (!drawerOpen || !opener.current) return;
    const button = closeRef.current;
    if (!button) return;
    if (!opener.current.pointer) button.focus();
    else if (button.getBoundingClientRect().bottom > window.innerHeight - 44) button.scrollIntoView({ block: "nearest" });
  }, [drawerOpen, selection]);

  // A dialog over the page takes Escape for itself.
  const dialogOpen = editArc !== null;
  useEffect(() => {
    if (!drawerOpen || dialogOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.isComposing && !e.defaultPrevented) closeDrawer();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drawerOpen, dialogOpen, closeDrawer]);

  const move = (next: Position) => {
    opener.current = null;
    setPosition(next);
    if (next.target !== null) {
      const column = exact[next.target - 1];
      setSelection((sel) => (column ? (sel?.kind === "person" ? { kind: "person", entityId: sel.entityId, column } : { kind: "column", column }) : sel));
    } else setSelection((sel) => (sel?.kind === "person" ? { kind: "person", entityId: sel.entityId } : null));
  };

  // A step after a wait goes on only while this tab still shows the same book and draft.
  const pageGuard = (): PageGuard | null => {
    const { book, bookRevision, draftId: draftNow } = store();
    if (!book) return null;
    return {
      bookPath: book.path,
      valid: () => {
        const now = store();
        return now.book?.path === book.path && now.bookRevision === bookRevision && now.draftId === draftNow && now.activeTabId === tabId;
      },
    };
  };

  type Origin = { bookPath: string; bookRevision: number; draftId: number };
  // The toast's 撤销 runs later, against the book and draft of the first click.
  const toggleHidden = async (row: OverviewRow, hidden = !row.hidden, first?: Origin) => {
    if (pendingNow.current.has(row.entityId)) return;
    const origin = first ?? { bookPath, bookRevision: store().bookRevision, draftId: store().draftId };
    const stillBook = () => store().book?.path === origin.bookPath && store().bookRevision === origin.bookRevision;
    if (!stillBook()) return;
    if (store().draftId !== origin.draftId) {
      store().showToast("切回原稿后可恢复人物的显示");
      return;
    }
    pendingNow.current.add(row.entityId);
    setPending(new Set(pendingNow.current));
    try {
      await homeApi.setOverviewHidden(origin.bookPath, row.entityId, hidden);
      if (stillBook() && store().draftId === origin.draftId) {
        setTable((t) => t && { ...t, rows: t.rows.map((r) => (r.entityId === row.entityId ? { ...r, hidden } : r)) });
        store().cardSaved(origin.bookPath);
        setSelection((sel) => (sel?.kind === "person" && sel.entityId === row.entityId ? null : sel));
        if (hidden) store().showToast(`已隐藏「${row.name}」`, { label: "撤销", run: () => void toggleHidden({ ...row, hidden: true }, false, origin) });
        else store().showToast(`已恢复「${row.name}」`);
      }
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      pendingNow.current.delete(row.entityId);
      setPending(new Set(pendingNow.current));
    }
  };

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
        <button type="button" onClick={() => setRetry((n) => n + 1)}>
          重试
        </button>
      </div>
    );
  if (!table) return <div className="overview-page" aria-busy="true" />;

  const unseenList = !hiddenMode && filter === "unseen";
  const showGrid = !unseenList && (columns.length > 0 || rows.length > 0);
  const ranged = columns.some((c) => c.from !== c.to);
  const selectedBlocks = new Set((selectedRow?.appearances ?? []).map(([o]) => hundredBlock(o)));

  let empty: string | null = null;
  if (rows.length === 0) {
    if (searching) empty = `没有找到匹配「${search.trim()}」的人物`;
    else if (!hiddenMode && filter === "core") empty = "还没有出场人物被标为核心角色。";
    else if (hiddenMode) empty = "还没有已隐藏的人物。";
    else if (hiddenCount > 0) empty = "出场人物已隐藏。";
    else if (table.chapterCount === 0) empty = screenplay ? "这份稿还没有分集。" : "这份稿还没有章节。";
    else empty = "正文里还没有识别到人物出场。";
  }
  const offerLore = rows.length === 0 && !searching && filter === "all" && !hiddenMode && hiddenCount === 0;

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
        <header className="overview-head">
          <h2>人物出场</h2>
          {drafts.length > 1 ? (
            <select className="overview-draft" aria-label="查看哪份稿" value={draftId} onChange={(e) => void switchDraft(Number(e.target.value))}>
              {drafts.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.title ?? `稿 ${d.id}`}
                </option>
              ))}
            </select>
          ) : (
            draft?.title && <span className="overview-draft">{draft.title}</span>
          )}
          <p className="overview-summary">
            共 {zh(table.chapterCount)} {unit} · {zh(shownCount)} 位出场中
            {unseenCount > 0 && ` · ${zh(unseenCount)} 位未出现`}
          </p>
        </header>
        <div className="overview-controls">
          <input type="search" aria-label="搜索人物或别名" placeholder="搜索人物或别名" value={search} onChange={(e) => setSearch(e.target.value)} />
          {hiddenCount > 0 && (
            <div role="group" aria-label="人物显示范围" className="overview-segments">
              <button type="button" aria-pressed={!hiddenMode} onClick={() => switchMode(false)}>
                出场中 {zh(shownCount)}
              </button>
              <button type="button" aria-pressed={hiddenMode} onClick={() => switchMode(true)}>
                已隐藏 {zh(hiddenCount)}
              </button>
            </div>
          )}
          {showGrid && (
            <button type="button" className="overview-help" onClick={tour.open}>
              这一页怎么用
            </button>
          )}
        </div>
        <div className="overview-toolbar">
          {!hiddenMode && (
            <div role="group" aria-label="筛选人物" className="overview-segments">
              <button type="button" aria-pressed={filter === "all"} onClick={() => changeFilter("all")}>
                全部
              </button>
              <button type="button" aria-pressed={filter === "core"} onClick={() => changeFilter("core")}>
                核心角色
              </button>
              {unseenCount > 0 && (
                <button type="button" aria-pressed={filter === "unseen"} onClick={() => changeFilter("unseen")}>
                  未在正文出现 {zh(unseenCount)}
                </button>
              )}
            </div>
          )}
          <select aria-label="排序方式" value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
            {SORTS.map(([key, label]) => (
              <option key={key} value={key}>
                {label(unit)}
              </option>
            ))}
          </select>
          {showGrid && columns.length > 0 && (
            <span className="overview-legend" aria-label="提及频次由少到多">
              提及少
              {[0, 1, 2, 3].map((l) => (
                <i key={l} className={`heat-${l}`} />
              ))}
              多
            </span>
          )}
        </div>
        {hundred && !unseenList && (
          <div className="overview-hundred" data-tour-id="overview.timeline">
            <div className="overview-range">
              {position.whole ? (
                <span>全稿概览</span>
              ) : (
                <>
                  <button
                    type="button"
                    aria-label={`前 100 ${unit}`}
                    disabled={block === 0}
                    onClick={() => move({ whole: false, block: block - 1, target: null })}
                  >
                    ‹
                  </button>
                  <span>
                    第 {blockRange(block, table.chapterCount).start}–{blockRange(block, table.chapterCount).end} {unit}
                  </span>
                  <button
                    type="button"
                    aria-label={`后 100 ${unit}`}
                    disabled={block === blocks - 1}
                    onClick={() => move({ whole: false, block: block + 1, target: null })}
                  >
                    ›
                  </button>
                </>
              )}
            </div>
            <form className="overview-jump" onSubmit={submitJump}>
              <label>
                跳到第{" "}
                <input
                  inputMode="numeric"
                  aria-label={`跳到第几${unit}`}
                  value={jumpText}
                  onChange={(e) => setJumpText(e.target.value.normalize("NFKC").replace(/[^0-9]/g, ""))}
                />
              </label>
              {unit}
              <button type="submit">前往</button>
              {jumpError && <span role="alert">{jumpError}</span>}
            </form>
            <button type="button" aria-pressed={position.whole} onClick={() => move({ whole: true, target: null })}>
              {screenplay ? "全剧概览" : "全书概览"}
            </button>
            <div role="group" aria-label={`每 100 ${unit}一段`} className="overview-blocks">
              {Array.from({ length: blocks }, (_, b) => {
                const { start, end } = blockRange(b, table.chapterCount);
                const marked = selectedBlocks.has(b);
                return (
                  <button
                    key={b}
                    type="button"
                    aria-pressed={!position.whole && b === block}
                    className={marked ? "is-marked" : undefined}
                    aria-label={`第 ${start}–${end} ${unit}${marked ? "，所选人物有出场" : ""}`}
                    onClick={() => move({ whole: false, block: b, target: null })}
                  >
                    {start}–{end}
                  </button>
                );
              })}
            </div>
          </div>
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
        {unseenList && rows.length > 0 && (
          <ul className="overview-unseen">
            {rows.map((row) => (
              <li key={row.entityId}>
                <button
                  type="button"
                  {...cardPeek.bind(row.entityId)}
                  onClick={(e) => select({ kind: "person", entityId: row.entityId }, e.currentTarget, e.detail > 0)}
                >
                  {row.name}
                  {row.storyRole && <small>{row.storyRole}</small>}
                </button>
              </li>
            ))}
          </ul>
        )}
        {empty && (
          <div className="overview-empty">
            <p>{empty}</p>
            {offerLore && (
              <button type="button" onClick={() => void goTo("lore")}>
                去设定
              </button>
            )}
          </div>
        )}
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
        />
      )}
      {cardPeek.peek}
      {editArc && (
        <ArcEditDialog
          arc={editArc}
          arcs={arcMapOf(table.arcs)}
          onSave={async (title, color) => {
            const edit = arcEdit(editArc, title, color);
            if (edit) {
              try {
                await api.updateArc(bookPath, editArc.id, edit.title, edit.color);
              } catch (failure) {
                return errorText(failure);
              }
              store().arcsChanged(bookPath);
            }
            setEditArc(null);
            return null;
          }}
          onDelete={() => {
            setEditArc(null);
            const guard = pageGuard();
            if (guard) void deleteArcsUndoable(guard, [editArc.id], [editArc.title], pageGuard);
          }}
          onClose={() => setEditArc(null)}
        />
      )}
    </div>
  );
}
