// The foreshadow library: the chapter table of the current draft beside the
// list of reveals with the clues that lead to them ("已揭示"), and of the
// clues not yet paid off ("未揭示"). Every edit runs through the page's edit
// runner with the session of the view on screen.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { AnchorView, RegistryEditAnswer, RegistrySelection } from "../../../bridge/wireForeshadow";
import { usePanelTour } from "../../../shell/TourLayer";
import { useAppStore } from "../../../store/appStore";
import type { Page } from "../../../store/pages";
import type { ChapterNumbering } from "../../write/foreshadow/tracking";
import { BindRevealDialog } from "../passage/BindRevealDialog";
import { ScanPanel } from "../scan/ScanPanel";
import { ForeshadowEditDialog, type EditSubject, type SaveRequest } from "../ForeshadowEditDialog";
import type { PassageHost, PassageLocation } from "../passage/passageHost";
import { revealChoices } from "../revealChoices";
import { escapeKey } from "../keys";
import { runForeshadowEdit } from "../undoStack";
import { ChapterTable } from "./ChapterTable";
import { LibraryCard, type CardActions } from "./LibraryCard";
import { useLibraryData } from "./libraryData";
import {
  buildLibraryModel,
  chapterHasPending,
  chapterLabel,
  chapterMarks,
  entryFocus,
  fulfilledList,
  modeCounts,
  NOVEL_UNITS,
  passageCheck,
  passageCheckText,
  pendingList,
  placeOfAnchor,
  rowKeyText,
  SCRIPT_UNITS,
  searchParts,
  type ClueRow,
  type Focus,
  type ListMode,
  type PendingGroup,
  type Scene,
} from "./model";
import "../../pageFrame.css";
import "./library.css";

export const RUNNER_REFUSED = "伏笔已变化，请重新打开后操作。";
export const CHOICE_GONE = "可选的揭示已变化，请重新打开后选择。";
const PAGE_STEP = 40;

type Dialog =
  | { kind: "edit"; subject: EditSubject; rows: RegistrySelection[] }
  | { kind: "deleteRows"; rows: RegistrySelection[] }
  | { kind: "deleteTitle"; scene: Scene }
  | { kind: "bind"; scene: Scene };

const store = () => useAppStore.getState();

export function LibraryPage({ page, tabId }: { page: Page; tabId: string }) {
  const book = useAppStore((s) => s.book)!;
  // The page shows the draft it was opened in, read while that is the current draft.
  const [draftId] = useState(() => (typeof page.draftScope === "number" ? page.draftScope : store().draftId));
  const drafts = useAppStore((s) => s.drafts);
  const script = drafts.find((d) => d.id === draftId)?.kind === "script";
  const units = script ? SCRIPT_UNITS : NOVEL_UNITS;
  const { unit, entries } = units;
  const bookPath = book.path;
  const { data, error: readError, version, reload, isCurrent, isShown } = useLibraryData(bookPath, draftId, script, tabId);

  const [filter, setFilter] = useState<number | null>(typeof page.chapterId === "number" ? page.chapterId : null);
  const [mode, setMode] = useState<ListMode>(page.mode === "pending" ? "pending" : "fulfilled");
  const [pin, setPin] = useState<{ mode: ListMode; sceneId: number | null } | null>(null);
  const [focus, setFocus] = useState<Focus | null>(null);
  const [search, setSearch] = useState("");
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [highlight, setHighlight] = useState<Set<number>>(new Set());
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [editError, setEditError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [remembered, setRemembered] = useState<number | null>(null);
  const [scanOpen, setScanOpen] = useState(!!page.scan);
  const [limit, setLimit] = useState(PAGE_STEP);
  const [fading, setFading] = useState(false);
  const running = useRef(false);
  const entryApplied = useRef(false);
  const listBox = useRef<HTMLDivElement>(null);
  const scrollWanted = useRef(false);
  const repairFocus = useRef<number | null>(null);

  const model = useMemo(() => (data ? buildLibraryModel(data.volumes, data.registry) : null), [data]);
  const numbering: ChapterNumbering = useMemo(() => new Map(model?.order.map((c) => [c.id, { number: c.number, title: c.title }]) ?? []), [model]);
  const stale = !data || data.version !== version;
  const pageBusy = busy || stale;

  // The page entry's focus, once the first data are there.
  useEffect(() => {
    if (!model || entryApplied.current) return;
    entryApplied.current = true;
    const found = entryFocus(model, {
      clueId: typeof page.clueId === "number" ? page.clueId : undefined,
      sceneId: typeof page.sceneId === "number" ? page.sceneId : undefined,
      mode: page.mode === "pending" ? "pending" : page.mode === "fulfilled" ? "fulfilled" : undefined,
    });
    if (!found) return;
    setFocus(found.focus);
    setMode(found.mode);
    if (typeof page.chapterId !== "number" && found.chapterId !== null) setFilter(found.chapterId);
    scrollWanted.current = true;
  }, [model, page]);

  const tour = usePanelTour("foreshadow-registry", !!model);

  const parts = useMemo(() => searchParts(search), [search]);
  const fulfilled = useMemo(() => (model ? fulfilledList(model, { chapterId: filter, parts, focus }) : []), [model, filter, parts, focus]);
  const pending = useMemo(() => (model ? pendingList(model, { chapterId: filter, parts, focus }) : []), [model, filter, parts, focus]);
  const counts = model ? modeCounts(model) : { fulfilled: 0, pending: 0 };
  const check = useMemo(() => (data ? passageCheck(data.registry) : null), [data]);
  const checkText = check ? passageCheckText(check) : null;

  // The marks of the chapter table follow what the list shows.
  const marks = useMemo(() => {
    if (!model) return { clue: new Set<number>(), reveal: new Set<number>() };
    if (mode === "fulfilled") {
      const scenes = pin ? fulfilled.filter((s) => s.entry.id === pin.sceneId) : filter !== null ? fulfilled : [];
      return chapterMarks(scenes, [], model);
    }
    const groups = pin ? pending.filter((g) => g.sceneId === pin.sceneId) : filter !== null ? pending : [];
    return chapterMarks(
      groups.flatMap((g) => (g.scene && g.rows.length === 0 ? [g.scene] : [])),
      groups.flatMap((g) => g.rows),
      model,
    );
  }, [model, mode, pin, filter, fulfilled, pending]);

  useEffect(() => setLimit(PAGE_STEP), [mode, filter, search]);

  // Scrolls the focused card (and row) into view, 6 pixels below the top.
  useLayoutEffect(() => {
    if (!scrollWanted.current || !model) return;
    const box = listBox.current;
    if (!box) return;
    scrollWanted.current = false;
    const sceneKey = focus?.sceneId ?? pin?.sceneId ?? null;
    const card = box.querySelector<HTMLElement>(`[data-scene="${sceneKey ?? "none"}"]`);
    if (!card) return;
    let target: HTMLElement = card;
    if (focus?.clueId != null) {
      const row = card.querySelector<HTMLElement>(`[data-row^="${focus.clueId}:"]`);
      if (row && row.offsetTop + row.offsetHeight - card.offsetTop > box.clientHeight + 12) target = row;
    }
    box.scrollTop = Math.max(0, target.offsetTop - box.offsetTop - 6);
    if (repairFocus.current !== null) {
      const passage = box.querySelector<HTMLElement>(`[data-anchor="${repairFocus.current}"]`);
      repairFocus.current = null;
      passage?.scrollIntoView?.({ block: "nearest" });
      passage?.querySelector<HTMLButtonElement>(".passage-repair button:not(:disabled)")?.focus();
    }
  });

  // The edit runner.
  const runEdit = async <T,>(
    send: (session: string) => Promise<RegistryEditAnswer<T>>,
    toast: string,
    keepSelection = false,
  ): Promise<{ done: boolean; result?: T }> => {
    if (!data || running.current || readError || !isShown() || data.version !== store().foreshadowVersion) return { done: false };
    running.current = true;
    setBusy(true);
    setEditError(null);
    try {
      const result = await runForeshadowEdit(bookPath, () => send(data.registry.session), undefined, toast);
      if (isCurrent() && !keepSelection) setSelection(new Set());
      return { done: true, result };
    } catch (failure) {
      if (isCurrent()) setEditError(errorText(failure));
      throw failure;
    } finally {
      running.current = false;
      if (isCurrent()) setBusy(false);
    }
  };
  const quietly = (send: (session: string) => Promise<RegistryEditAnswer<unknown>>, toast: string, keepSelection = false) =>
    runEdit(send, toast, keepSelection).catch(() => ({ done: false }));

  const host: PassageHost = {
    bookPath,
    session: data?.registry.session ?? "",
    draftId,
    unit: unit as "章" | "集",
    chapters: model?.order ?? [],
    filteredChapterId: filter,
    busy: pageBusy,
    runEdit: (send, toast) => {
      const keep = toast === "已采用现在的文字" || toast === "已改为找到的原文";
      return quietly(() => send(), toast, keep);
    },
    storeState: (location: PassageLocation) => {
      const anchorChapter = location.clueId !== undefined ? (model?.clues.get(location.clueId)?.passages[0]?.chapterId ?? null) : null;
      const chapterId = filter ?? anchorChapter;
      const entry: Page = { view: "tools", tool: "foreshadow" };
      if (chapterId !== null) entry.chapterId = chapterId;
      if (location.sceneId !== null) entry.sceneId = location.sceneId;
      if (location.clueId !== undefined) entry.clueId = location.clueId;
      if (mode === "pending") entry.mode = "pending";
      store().rememberPage(bookPath, entry, true);
    },
    reload,
    isCurrent: isShown,
  };

  // Page state changes.
  const chooseChapter = (id: number) => {
    setFilter(id);
    setFocus(null);
    setRemembered(null);
    setNote(null);
  };
  const switchMode = (next: ListMode, mouse = false) => {
    if (next === mode) return;
    setSelection(new Set());
    setPin(null);
    setFocus(null);
    if (mouse) {
      setFading(true);
      window.setTimeout(() => isCurrent() && setFading(false), 80);
    }
    if (next === "pending" && filter !== null && model && !chapterHasPending(model, filter)) {
      const cell = model.chapters.get(filter);
      setNote(`第 ${cell?.number ?? "?"} ${unit}没有未揭示的伏笔，先列出全部${entries}`);
      setRemembered(filter);
      setFilter(null);
    } else if (next === "fulfilled" && remembered !== null) {
      setFilter(remembered);
      setRemembered(null);
      setNote(null);
    } else setNote(null);
    setMode(next);
  };
  const togglePin = (sceneId: number | null) => {
    setPin((p) => (p && p.mode === mode && p.sceneId === sceneId ? null : { mode, sceneId }));
  };
  const goCheck = () => {
    if (!model || !check?.first) return;
    const place = placeOfAnchor(model, check.first.id);
    if (!place) return;
    setFilter(null);
    setSearch("");
    setRemembered(null);
    setMode(place.mode);
    setPin(null);
    setFocus({ sceneId: place.sceneId, clueId: place.clueId });
    repairFocus.current = check.first.id;
    scrollWanted.current = true;
  };

  const rowsOfSelection = (): RegistrySelection[] => {
    if (!model) return [];
    const all = model.pending.filter((r) => selection.has(rowKeyText(r.key)));
    return all.map((r) => r.key);
  };

  const actions: CardActions = {
    pin: () => undefined,
    toggleRow: (row) =>
      setSelection((s) => {
        const next = new Set(s);
        const k = rowKeyText(row.key);
        if (next.has(k)) next.delete(k);
        else next.add(k);
        return next;
      }),
    renamePlanned: async (scene, title) => {
      const r = await quietly((session) => api.foreshadowRenameReveal(bookPath, session, scene.entry.id, title), "已修改待揭示标题", true);
      return r.done;
    },
    deleteTitle: (scene) => (setEditError(null), setDialog({ kind: "deleteTitle", scene })),
    bind: (scene) => (setEditError(null), setDialog({ kind: "bind", scene })),
    changeReveal: (row, scene) => {
      setEditError(null);
      setDialog({
        kind: "edit",
        rows: [row.key],
        subject: {
          kind: "clue",
          clue: { id: row.clue.entry.id, passages: row.clue.passages },
          ...(scene ? { reveal: { story: scene.entry, source: scene.passage } } : {}),
          fromRegistry: true,
        },
      });
    },
    unlink: (row) => void quietly((session) => api.foreshadowRemove(bookPath, session, [row.key], "links"), "已解除这条对应"),
    deleteRow: (row) => (setEditError(null), setDialog({ kind: "deleteRows", rows: [row.key] })),
    split: (row, anchor: AnchorView) =>
      void quietly((session) => api.foreshadowSplitPassage(bookPath, session, row.clue.entry.id, anchor.id), `拆出的条目没有预计揭示${unit}`),
  };

  // The edit dialog's save request as commands.
  const saveEdit = async (rows: RegistrySelection[], subject: EditSubject, request: SaveRequest): Promise<void> => {
    let outcome: { done: boolean };
    if (request.kind === "rename") {
      outcome = await runEdit((session) => api.foreshadowRenameReveal(bookPath, session, request.revealId, request.title), "已修改揭示标题", true);
    } else if ("title" in request.target) {
      const title = request.target.title;
      const sent = subject.kind === "clue" ? [{ clueId: subject.clue.id, revealId: null }] : rows;
      outcome = await runEdit((session) => api.foreshadowAssign(bookPath, session, sent, { title }), "已添加对应揭示");
    } else {
      const revealId = request.target.revealId;
      const clueIds = [...new Set(rows.map((r) => r.clueId))];
      outcome = await runEdit(async () => {
        const fresh = await api.foreshadowRegistry(bookPath);
        if (!revealChoices(fresh, clueIds, numbering, unit).choices.some((c) => c.id === revealId)) throw CHOICE_GONE;
        return api.foreshadowAssign(bookPath, fresh.session, rows, { revealId });
      }, "已保存伏笔对应");
    }
    if (!outcome.done) throw RUNNER_REFUSED;
  };

  const confirmDelete = async (run: () => Promise<{ done: boolean }>) => {
    const r = await run();
    if (r.done && isCurrent()) setDialog(null);
  };

  if (readError && !data) return <LibraryFrame>{readAlert(readError, reload)}</LibraryFrame>;
  if (!model || !data) {
    return (
      <LibraryFrame>
        <p className="fl-loading">正在读取伏笔…</p>
      </LibraryFrame>
    );
  }

  const filteredCell = filter !== null ? model.chapters.get(filter) : undefined;
  const chapterScenes = filteredCell ? model.fulfilled.filter((s) => filteredCell.scenes.has(s.entry.id)) : [];
  const filteredPending = filteredCell ? model.pending.filter((r) => r.clue.passages.some((p) => p.chapterId === filteredCell.id)).length : 0;
  const list: { key: string; scene: Scene | null; rows: ClueRow[] }[] =
    mode === "fulfilled"
      ? fulfilled.map((s) => ({ key: `s${s.entry.id}`, scene: s, rows: s.clues }))
      : pending.map((g: PendingGroup) => ({ key: `g${g.sceneId ?? "none"}`, scene: g.scene, rows: g.rows }));
  const focusIndex = focus ? list.findIndex((c) => (c.scene?.entry.id ?? null) === focus.sceneId) : -1;
  const shownList = list.slice(0, Math.max(limit, focusIndex + 1));
  const selectedRows = rowsOfSelection();
  const selectedWithReveal = selectedRows.filter((r) => r.revealId !== null);

  const clueNumbers = (s: Scene) => {
    const numbers = new Set<number>();
    for (const r of s.clues)
      for (const p of r.clue.passages) if (p.live && model.chapters.has(p.chapterId)) numbers.add(model.chapters.get(p.chapterId)!.number);
    return [...numbers].sort((a, b) => a - b);
  };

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
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
            setFocus(null);
          }}
        />
        {!script && (
          <button type="button" className="fl-scan-toggle" data-tour="registry.scan" aria-pressed={scanOpen} onClick={() => setScanOpen((o) => !o)}>
            AI 扫描
          </button>
        )}
      </header>
      {scanOpen && !script && (
        <ScanPanel
          bookPath={bookPath}
          chapterIds={filter !== null ? [filter] : scanChapters(page)}
          openedForScan={!!page.scan}
          onRegistered={(ids) => {
            setHighlight(new Set(ids));
            setFilter(null);
            setSearch("");
            setPin(null);
            setFocus(null);
            setMode("fulfilled");
          }}
          onShowReveal={(id) => {
            setMode("fulfilled");
            setPin({ mode: "fulfilled", sceneId: id });
            setFocus({ sceneId: id, clueId: null });
            scrollWanted.current = true;
          }}
        />
      )}
      {readError && readAlert(readError, reload)}
      <div className="fl-body">
        <aside className="fl-table" data-tour="registry.chapters" aria-label={`${script ? "分集表" : "章节表"} · ${model.order.length}`}>
          <h3>
            {script ? "分集表" : "章节表"} <span className="fl-count">{model.order.length}</span>
          </h3>
          {model.order.length === 0 ? (
            <p className="fl-hint">{script ? "这份稿还没有分集。" : "书里还没有章节。"}</p>
          ) : (
            <>
              <ChapterTable model={model} units={units} script={script} selected={filter} marks={marks} onSelect={chooseChapter} />
              <p className="fl-legend">
                <span>颜色越深，已揭示越多</span> <span>有未揭示伏笔</span>
                {marks.clue.size > 0 && <span>伏笔在这{unit}</span>}
                {marks.reveal.size > 0 && <span>揭示在这{unit}</span>}
              </p>
              {filteredCell ? (
                <section className="fl-chapter-panel" aria-label={chapterLabel(filteredCell, units)}>
                  <h4>{chapterLabel(filteredCell, units)}</h4>
                  <p className="fl-hint">
                    {chapterScenes.length} 处相关情节{filteredPending > 0 ? ` · ${filteredPending} 条未揭示` : ""}
                  </p>
                  {chapterScenes.length === 0 ? (
                    <p className="fl-hint">本{unit}暂无关联揭示。</p>
                  ) : (
                    chapterScenes.map((s) => {
                      const nums = clueNumbers(s);
                      const own = model.chapters.get(s.passage!.chapterId);
                      return (
                        <button
                          key={s.entry.id}
                          type="button"
                          className="fl-chapter-reveal"
                          onClick={() => {
                            setMode("fulfilled");
                            setPin({ mode: "fulfilled", sceneId: s.entry.id });
                            setFocus({ sceneId: s.entry.id, clueId: null });
                            scrollWanted.current = true;
                          }}
                        >
                          <strong>{s.entry.title}</strong>
                          {nums.length > 0 && <span>{`第 ${nums.join("、")} ${unit}`}</span>}
                          {own && <span>{`第 ${own.number} ${unit}`}</span>}
                        </button>
                      );
                    })
                  )}
                </section>
              ) : (
                <p className="fl-hint">
                  点一{unit}，只看这一{unit}的伏笔和揭示。
                </p>
              )}
            </>
          )}
        </aside>
        <main className="fl-main">
          <div
            className="fl-modes"
            role="tablist"
            aria-label="伏笔列表"
            data-tour="registry.mode"
            onKeyDown={(e) => {
              if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
                e.preventDefault();
                switchMode(mode === "fulfilled" ? "pending" : "fulfilled");
              }
            }}
          >
            {(["fulfilled", "pending"] as const).map((m) => (
              <button key={m} type="button" role="tab" aria-selected={mode === m} tabIndex={mode === m ? 0 : -1} onClick={() => switchMode(m, true)}>
                {m === "fulfilled" ? "已揭示" : "未揭示"} <span className="fl-count">{m === "fulfilled" ? counts.fulfilled : counts.pending}</span>
              </button>
            ))}
          </div>
          <p className="fl-scope">
            <span>{filteredCell ? chapterLabel(filteredCell, units) : `全部${entries}`}</span>
            <span>{mode === "pending" ? "伏笔已经埋下，还没揭开" : "伏笔已经在正文里揭开"}</span>
            {filteredCell && (
              <button type="button" onClick={() => (setFilter(null), setRemembered(null))}>
                看全部{entries}
              </button>
            )}
          </p>
          {note && <p className="fl-note">{note}</p>}
          {checkText && (
            <div className="fl-check" role="group" aria-label="原文核对">
              <span>
                <strong>{checkText.title}</strong>
                {checkText.detail && <span className="fl-check-detail">{checkText.detail}</span>}
              </span>
              <button type="button" disabled={pageBusy} onClick={goCheck}>
                去看看
              </button>
              {check!.acceptable > 0 && (
                <button
                  type="button"
                  disabled={pageBusy}
                  title={`把 ${check!.acceptable} 处已改动的原文更新成正文现在的文字`}
                  onClick={() => void quietly((session) => api.foreshadowAcceptCurrent(bookPath, session, null), "已采用所有可定位的现在文字", true)}
                >
                  全部用现在的文字
                </button>
              )}
            </div>
          )}
          {editError && !dialog && (
            <p role="alert" className="fl-error">
              {editError}
            </p>
          )}
          {mode === "pending" && selection.size > 0 && (
            <div className="fl-batch" role="toolbar" aria-label="所选伏笔">
              <span>已选 {selectedRows.length} 条</span>
              <button
                type="button"
                disabled={pageBusy || selectedRows.length === 0}
                onClick={() => {
                  const ids = [...new Set(selectedRows.map((r) => r.clueId))].filter((id) => model.clues.has(id));
                  setEditError(null);
                  setDialog({
                    kind: "edit",
                    rows: selectedRows,
                    subject: { kind: "batch", clues: ids.map((id) => ({ id, passages: model.clues.get(id)!.passages })), replacing: selectedWithReveal.length },
                  });
                }}
              >
                安排或更换对应
              </button>
              <button
                type="button"
                disabled={pageBusy || selectedWithReveal.length === 0}
                onClick={() => void quietly((session) => api.foreshadowAssign(bookPath, session, selectedWithReveal, null), "已解除所选对应")}
              >
                解除对应
              </button>
              <button type="button" disabled={pageBusy} onClick={() => (setEditError(null), setDialog({ kind: "deleteRows", rows: selectedRows }))}>
                删除登记
              </button>
              <button type="button" onClick={() => setSelection(new Set())}>
                清空选择
              </button>
            </div>
          )}
          <div ref={listBox} className={fading ? "fl-list is-fading" : "fl-list"} data-tour="registry.list" aria-busy={pageBusy}>
            {list.length === 0 && (
              <p className="fl-hint">
                {mode === "fulfilled"
                  ? parts.length > 0
                    ? "没有符合搜索的伏笔揭示。"
                    : "这里暂无伏笔揭示。"
                  : parts.length > 0
                    ? "没有符合搜索的未揭示伏笔。"
                    : "这里暂无未揭示伏笔。"}
              </p>
            )}
            {shownList.map((c) => {
              const sceneId = c.scene?.entry.id ?? null;
              const pinned = pin !== null && pin.mode === mode && pin.sceneId === sceneId;
              return (
                <LibraryCard
                  key={c.key}
                  mode={mode}
                  scene={c.scene}
                  rows={c.rows}
                  pinned={pinned}
                  focusClueId={focus && focus.sceneId === sceneId ? focus.clueId : null}
                  highlighted={sceneId !== null && highlight.has(sceneId)}
                  model={model}
                  numbering={numbering}
                  units={units}
                  host={host}
                  selection={selection}
                  actions={{ ...actions, pin: () => togglePin(sceneId) }}
                />
              );
            })}
            {shownList.length < list.length && (
              <button type="button" className="fl-more" onClick={() => setLimit((n) => n + PAGE_STEP)}>
                再显示 {Math.min(PAGE_STEP, list.length - shownList.length)} 条（共 {list.length} 条）
              </button>
            )}
          </div>
        </main>
      </div>
      {dialog?.kind === "edit" && (
        <ForeshadowEditDialog
          bookPath={bookPath}
          chapters={numbering}
          volumes={data.volumes}
          subject={dialog.subject}
          unit={unit}
          busy={pageBusy}
          onSave={(request) => saveEdit(dialog.rows, dialog.subject, request)}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "deleteRows" && (
        <Confirm
          title="删除登记"
          text={dialog.rows.length === 1 ? "删除这条伏笔登记，并解除它的所有对应关系。" : "删除选中的伏笔登记，并解除它们的所有对应关系。"}
          busy={busy}
          error={editError}
          onCancel={() => setDialog(null)}
          onConfirm={() => void confirmDelete(() => quietly((session) => api.foreshadowRemove(bookPath, session, dialog.rows, "clues"), "已删除所选伏笔登记"))}
        />
      )}
      {dialog?.kind === "deleteTitle" && (
        <Confirm
          title="删除待揭示标题"
          text={`删除「${dialog.scene.entry.title}」，关联的伏笔将回到待安排状态。`}
          busy={busy}
          error={editError}
          onCancel={() => setDialog(null)}
          onConfirm={() =>
            void confirmDelete(() => quietly((session) => api.foreshadowRemoveReveal(bookPath, session, dialog.scene.entry.id), "已删除待揭示标题"))
          }
        />
      )}
      {dialog?.kind === "bind" && (
        <BindRevealDialog
          reveal={dialog.scene.entry}
          revealChapterId={dialog.scene.passage?.chapterId ?? null}
          host={host}
          error={editError}
          onClose={() => setDialog(null)}
        />
      )}
    </LibraryFrame>
  );
}

const scanChapters = (page: Page): number[] | null => {
  const ids = (page.scan as { chapterIds?: unknown } | undefined)?.chapterIds;
  return Array.isArray(ids) ? ids.filter((id): id is number => typeof id === "number") : null;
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

function Confirm({
  title,
  text,
  busy,
  error,
  onCancel,
  onConfirm,
}: {
  title: string;
  text: string;
  busy: boolean;
  error: string | null;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <div className="fs-edit-shade" onKeyDown={(e) => escapeKey(e) && !busy && onCancel()}>
      <div className="fs-edit-dialog fl-confirm" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        <p>{text}</p>
        {error && <p role="alert">{error}</p>}
        <div className="fs-edit-buttons">
          <button type="button" disabled={busy} onClick={onCancel} autoFocus>
            取消
          </button>
          <button type="button" className="is-danger" disabled={busy} onClick={onConfirm}>
            确认删除
          </button>
        </div>
      </div>
    </div>
  );
}
