/**
 * The margin band beside the chapter editor: the main structure ("主结构",
 * one block per stage) and the reader moods ("读者心理", coloured cells),
 * laid out on the editor's own rows, and the author's edits of them.
 *
 * What the page gives:
 * - `chapterId`: the open chapter; a new id starts the band afresh.
 * - `text`: the text the editor shows (offsets of every stage are UTF-16
 *   units of this text after newline normalisation).
 * - `view`: the newest stage view the page holds, `content` (the text the
 *   view was computed for) with the members of a chapter answer: `stages`,
 *   `stagesManual`, `stagesRevision`, `stageAnchor`. The band keeps the newer
 *   of what it holds and what arrives (see stageView.ts).
 * - `runStageOperation(op)`: runs a stage command through the page's save
 *   queue and resolves with the command's answer, or rejects with its text.
 * - `onStageEdit(edit)`: a stage edit that travels with the next chapter
 *   save instead of a command (opening a folded stage for writing).
 * - `history`: the editor's undo history hooks for stage steps
 *   (stageHistory.ts); the menu's "撤销"/"重做" call it.
 * - `showStructure`, `moodLabelMode`: the page's display switches.
 * - `rows`: the row geometry of the editor; by default measured from the
 *   editor that stands beside the band.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { errorText } from "../../../bridge/errors";
import { Menu } from "../PopupMenu";
import { domRows, layoutBand, MOOD_EMOJI, MOOD_NAMES, ratingText, textRows, type EditorRows, type MoodCell, type StageBandLayout } from "./bandLayout";
import { bandHeading, bandLabel, type MoodLabelMode } from "./bandSwitches";
import { STAGE_TEXT_MOVED } from "./stageCommands";
import { mergeStages, openCollapsed, renameStage, sameStageList } from "./stageEdits";
import { STAGE_BUSY, type StageHistory } from "./stageHistory";
import {
  addStage,
  applyMoodRatings,
  clearMoodBlocks,
  mergeMoodBlocks,
  mergeRunExtras,
  moodBlocks,
  moodMergeExtras,
  moodJunction,
  moveMoodBoundary,
  moveStageBoundary,
  rebuildStages,
  unnameStage,
  type Rating,
} from "./stageOps";
import { normalizeNewlines, snapBack } from "./stageText";
import {
  READER_MOODS,
  type ChapterStage,
  type ReaderMood,
  type ChapterStageFields,
  type FrameMerge,
  type SaveStageEdit,
  type StageCommand,
  type StageEditResult,
} from "./stageTypes";
import { newestView, stagesOnText, viewFromAnswer, type StageView } from "./stageView";
import "./stageBand.css";

export interface StageBandProps {
  chapterId: number;
  text: string;
  view: ChapterStageFields & { content: string };
  runStageOperation: (op: StageCommand) => Promise<StageEditResult>;
  onStageEdit?: (edit: SaveStageEdit) => void;
  history?: StageHistory;
  rows?: (text: string) => EditorRows;
  /** The page's display switches (bandSwitches.tsx). */
  showStructure: boolean;
  moodLabelMode: MoodLabelMode;
}

export const STRUCTURE_MENU = "章节结构操作";
export const MOOD_MENU = "读者心理操作";
export const CHANGED_SINCE = "正文或结构已变化，请重新选择";
export const ROW_CHANGED = "正文已变化，请重新选择这一行";
export const NAME_LENGTH = "结构名称须有 1 至 80 字";

type MenuState = { x: number; y: number; kind: "stage" | "mood"; stage: number; cell: MoodCell | null; row: number; text: string; stages: ChapterStage[] };
type NameDialog = { kind: "rename" | "add" | "merge"; stage: number; start: number; end: number; value: string; text: string; stages: ChapterStage[] };
type MoodDialog = { kind: "block" | "row" | "merge"; start: number; end: number; rating: Rating; blocks: number[]; text: string; stages: ChapterStage[] };
type Selection = { picked: number[]; anchor: number | null };
const NONE: Selection = { picked: [], anchor: null };

/** The editor beside the band, measured; without a rendered editor each paragraph counts as a row. */
function measuredRows(band: HTMLElement | null, text: string): EditorRows {
  const scroller = band?.parentElement?.querySelector<HTMLElement>(".chapter-editor");
  const root = scroller?.querySelector<HTMLElement>(".chapter-editor-text");
  if (!scroller || !root || root.getBoundingClientRect().height === 0) return textRows(text);
  return domRows(root, scroller, text);
}

/** Stages that can no longer be carried stay as they were shown, cut to the text. */
function keptOnText(stages: ChapterStage[], text: string): ChapterStage[] {
  let at = 0;
  const inner = stages.slice(1).map((s) => (at = Math.max(at, snapBack(text, Math.min(s.startOffset, text.length)))));
  return rebuildStages(stages, inner, text.length);
}

/** The selection after a click: alone, toggled (Ctrl/Cmd), or the run from the anchor (Shift). */
function clicked(sel: Selection, item: number, e: React.MouseEvent, all: number[]): Selection {
  if (e.shiftKey && sel.anchor !== null) {
    const [a, b] = [Math.min(sel.anchor, item), Math.max(sel.anchor, item)];
    return { picked: all.filter((k) => k >= a && k <= b), anchor: sel.anchor };
  }
  if (e.ctrlKey || e.metaKey) {
    return { picked: sel.picked.includes(item) ? sel.picked.filter((k) => k !== item) : [...sel.picked, item], anchor: item };
  }
  return { picked: [item], anchor: item };
}

const joinCounts = (parts: [number, string][], sep: string) =>
  parts
    .filter(([n]) => n > 0)
    .map(([n, s]) => `${n} ${s}`)
    .join(sep);

export function StageBand({
  chapterId,
  text,
  view,
  runStageOperation,
  onStageEdit,
  history,
  rows: rowsOf,
  showStructure,
  moodLabelMode: moodMode,
}: StageBandProps) {
  const moodOn = moodMode !== "off";
  const [held, setHeld] = useState<StageView | null>(null);
  const [shown, setShown] = useState<ChapterStage[] | null>(null);
  const [preview, setPreview] = useState<ChapterStage[] | null>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [nameDialog, setNameDialog] = useState<NameDialog | null>(null);
  const [moodDialog, setMoodDialog] = useState<MoodDialog | null>(null);
  const [stageSel, setStageSel] = useState<Selection>(NONE);
  const [blockSel, setBlockSel] = useState<Selection>(NONE);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [layout, setLayout] = useState<StageBandLayout | null>(null);
  const band = useRef<HTMLElement>(null);
  const tracks = useRef<HTMLFieldSetElement>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const chapterRef = useRef(chapterId);
  const lastShown = useRef<ChapterStage[]>([]);

  const dropAll = () => {
    setMenu(null);
    setNameDialog(null);
    setMoodDialog(null);
    setStageSel(NONE);
    setBlockSel(NONE);
  };
  useEffect(() => {
    chapterRef.current = chapterId;
    setHeld(null);
    setShown(null);
    setPreview(null);
    setStatus("");
    dropAll();
  }, [chapterId]);
  // A drag in progress, so that hiding its track can end it.
  const activeDrag = useRef<{ kind: "stage" | "mood"; cancel: () => void } | null>(null);
  // Hiding a track drops its selection, its dialog and a drag on it.
  const hidden = (kind: "stage" | "mood") => {
    setMenu(null);
    (kind === "stage" ? setStageSel : setBlockSel)(NONE);
    (kind === "stage" ? setNameDialog : setMoodDialog)(null);
    if (activeDrag.current?.kind === kind) activeDrag.current.cancel();
  };
  const hiddenRef = useRef(hidden);
  hiddenRef.current = hidden;
  useEffect(() => {
    if (!showStructure) hiddenRef.current("stage");
  }, [showStructure]);
  useEffect(() => {
    if (!moodOn) hiddenRef.current("mood");
  }, [moodOn]);

  const incoming = useMemo(() => viewFromAnswer(view.content, view), [view]);
  useEffect(() => {
    setHeld((h) => newestView(h, incoming, textRef.current));
  }, [incoming]);

  const base = held ?? incoming;
  const normText = normalizeNewlines(text);
  const carried = useMemo(() => stagesOnText(base, normText), [base, normText]);
  const stages = useMemo(() => shown ?? carried ?? keptOnText(lastShown.current, normText), [shown, carried, normText]);
  lastShown.current = stages;
  const drawn = preview ?? stages;
  // Selections belong to one layout: another text or other stages drop them.
  useEffect(() => {
    setStageSel(NONE);
    setBlockSel(NONE);
  }, [normText, stages]);

  const rowsNow = useCallback(() => (rowsOf ? rowsOf(normText) : measuredRows(band.current, normText)), [rowsOf, normText]);

  // Layout on every change, and again in the next frame after any resize of the editor or its rows.
  useLayoutEffect(() => {
    setLayout(layoutBand(rowsNow(), drawn));
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setLayout(layoutBand(rowsNow(), drawn)));
    };
    later();
    const scroller = band.current?.parentElement?.querySelector(".chapter-editor");
    const root = scroller?.querySelector(".chapter-editor-text");
    const watch = typeof ResizeObserver === "function" && root ? new ResizeObserver(later) : null;
    if (watch && root && scroller) {
      watch.observe(scroller);
      watch.observe(root);
      for (const p of root.children) watch.observe(p);
    }
    window.addEventListener("resize", later);
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
      window.removeEventListener("resize", later);
    };
  }, [rowsNow, drawn]);

  // The tracks scroll with the editor; kept off React's renders, as scrolling is frequent.
  useLayoutEffect(() => {
    const scroller = band.current?.parentElement?.querySelector<HTMLElement>(".chapter-editor");
    const viewport = tracks.current?.parentElement;
    if (!scroller || !viewport) return;
    const follow = () => {
      const shift = scroller.getBoundingClientRect().top - viewport.getBoundingClientRect().top - scroller.scrollTop;
      if (tracks.current) tracks.current.style.transform = `translateY(${shift}px)`;
    };
    follow();
    scroller.addEventListener("scroll", follow, { passive: true });
    window.addEventListener("resize", follow);
    return () => {
      scroller.removeEventListener("scroll", follow);
      window.removeEventListener("resize", follow);
    };
  });

  // A click outside a track, or Escape, clears that track's selection; menus and dialogs are no "outside".
  useEffect(() => {
    const away = (e: Event) => {
      const t = e.target instanceof Element ? e.target : null;
      if (t?.closest('[role="menu"], [role="dialog"]')) return;
      if (!t?.closest(".stage-track")) setStageSel((s) => (s.picked.length ? NONE : s));
      if (!t?.closest(".mood-track")) setBlockSel((s) => (s.picked.length ? NONE : s));
    };
    document.addEventListener("pointerdown", away, true);
    return () => document.removeEventListener("pointerdown", away, true);
  }, []);

  async function commit(next: ChapterStage[] | null, startText: string, frameMerge?: FrameMerge) {
    if (!next) return;
    if (busy || history?.busy()) return setStatus(STAGE_BUSY);
    if (startText !== textRef.current) return setStatus(STAGE_TEXT_MOVED);
    if (!frameMerge && sameStageList(stages, next)) return;
    await send({ kind: "save", content: startText, stages: next, ...(frameMerge ? { frameMerge } : {}) }, next);
  }

  async function send(op: StageCommand, optimistic: ChapterStage[] | null) {
    const chapter = chapterId;
    setShown(optimistic);
    setBusy(true);
    setMenu(null);
    setNameDialog(null);
    setMoodDialog(null);
    setStatus("");
    try {
      const run = () => runStageOperation(op);
      const answer = await (history ? history.record(run) : run());
      if (chapterRef.current !== chapter) return;
      setHeld((h) => newestView(h, viewFromAnswer(op.content, answer), textRef.current));
      setShown(null);
    } catch (failure) {
      if (chapterRef.current !== chapter) return;
      // The old list stands again; only the text that was edited on can show it.
      setShown(null);
      setStatus(errorText(failure));
    } finally {
      if (chapterRef.current === chapter) setBusy(false);
    }
  }

  function openFolded(index: number) {
    const next = openCollapsed(stages, index);
    if (!next || !onStageEdit) return;
    const content = textRef.current;
    onStageEdit({ content, stages: next, manual: true, expectedRevision: base.revision ?? 0 });
    setHeld({ content, stages: next, manual: true, revision: base.revision });
  }

  const titledIndices = stages.flatMap((s, i) => (s.title !== "" ? [i] : []));
  const blocks = useMemo(() => moodBlocks(stages), [stages]);
  const blockStarts = blocks.map((b) => b.startOffset);

  /** The menu at the pointer, or for the keyboard at the element's right edge. */
  function openMenu(e: React.MouseEvent | React.KeyboardEvent, kind: "stage" | "mood", stage: number, cell: MoodCell | null) {
    e.preventDefault();
    e.stopPropagation();
    const el = e.currentTarget as HTMLElement;
    const box = el.getBoundingClientRect();
    const mouse = "clientX" in e && (e.clientX !== 0 || e.clientY !== 0);
    const x = mouse ? (e as React.MouseEvent).clientX : box.right;
    const y = mouse ? (e as React.MouseEvent).clientY : box.top + Math.min(8, box.height / 2);
    const origin = tracks.current?.getBoundingClientRect().top ?? 0;
    const row = rowsNow().atY(y - origin);
    if (kind === "stage" && stages[stage]?.title && !stageSel.picked.includes(stage)) setStageSel({ picked: [stage], anchor: stage });
    if (kind === "mood" && cell?.block && !blockSel.picked.includes(cell.block.startOffset)) {
      setBlockSel({ picked: [cell.block.startOffset], anchor: cell.block.startOffset });
    }
    setMenu({ x, y, kind, stage, cell, row, text: textRef.current, stages });
  }
  const menuKeys = (e: React.KeyboardEvent) => e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey);

  function act(entry: string) {
    const m = menu;
    setMenu(null);
    if (!m) return;
    const rows = rowsNow();
    const t = normalizeNewlines(m.text);
    const rowEnd = rows.next(m.row) ?? t.length;
    switch (entry) {
      case "恢复 AI 整理":
        if (busy || history?.busy()) return setStatus(STAGE_BUSY);
        if (m.text !== textRef.current) return setStatus(STAGE_TEXT_MOVED);
        return void send({ kind: "resume", content: m.text }, null);
      case "撤销":
        return void history?.undo().then(redraw);
      case "重做":
        return void history?.redo().then(redraw);
      case "重命名结构":
        return setNameDialog({ kind: "rename", stage: m.stage, start: 0, end: 0, value: stages[m.stage]?.title ?? "", text: m.text, stages });
      case "在此处增加结构":
        return setNameDialog({ kind: "add", stage: m.stage, start: m.row, end: rowEnd, value: "", text: m.text, stages });
      case "合并所选结构":
        return setNameDialog({ kind: "merge", stage: Math.min(...stageSel.picked), start: 0, end: 0, value: "", text: m.text, stages });
      case "删除结构":
        if (!stillCurrent(m, CHANGED_SINCE)) return;
        return void commit(unnameStage(stages, m.stage), m.text);
      case "清除读者心理": {
        if (!stillCurrent(m, CHANGED_SINCE)) return;
        const picked = blockSel.picked.length ? blockSel.picked : m.cell?.block ? [m.cell.block.startOffset] : [];
        return void commit(clearMoodBlocks(stages, picked), m.text);
      }
    }
    const cell = m.cell;
    if (!cell) return;
    const rating: Rating = cell.block && { mood: cell.block.mood, intensity: cell.block.intensity };
    if (entry === "编辑读者心理" && cell.block) {
      const b = blocks.find((x) => x.startOffset === cell.block!.startOffset)!;
      return setMoodDialog({ kind: "block", start: b.startOffset, end: b.endOffset, rating, blocks: [b.startOffset], text: m.text, stages });
    }
    if (entry === "从此行划分读者心理" || entry === "在此行添加读者心理") {
      const start = Math.min(Math.max(m.row, cell.startOffset), cell.endOffset);
      const end = Math.min(Math.max(rowEnd, start), cell.endOffset);
      return setMoodDialog({ kind: "row", start, end, rating, blocks: [], text: m.text, stages });
    }
    if (entry === "合并所选心理") {
      return setMoodDialog({ kind: "merge", start: 0, end: 0, rating: null, blocks: blockSel.picked, text: m.text, stages });
    }
  }

  /** The dialog's text and stages must still be the band's; nothing is sent otherwise. */
  function stillCurrent(d: { text: string; stages: ChapterStage[] }, changed: string): boolean {
    if (d.text === textRef.current && sameStageList(d.stages, stages)) return true;
    setNameDialog(null);
    setMoodDialog(null);
    setStatus(changed);
    return false;
  }

  function saveName(value: string) {
    const d = nameDialog;
    if (!d || !stillCurrent(d, d.kind === "add" ? ROW_CHANGED : CHANGED_SINCE)) return;
    const t = normalizeNewlines(d.text);
    if (d.kind === "rename") return void commit(renameStage(stages, d.stage, value), d.text);
    if (d.kind === "add") return void commit(addStage(stages, t, d.start, d.end, value), d.text);
    const merged = mergeStages(stages, stageSel.picked, value);
    if (merged) setStageSel(NONE);
    return void commit(merged?.stages ?? null, d.text, merged?.frameMerge);
  }

  function moodResult(d: MoodDialog, rating: Rating): ChapterStage[] | null {
    if (d.kind === "merge") return mergeMoodBlocks(stages, d.blocks, rating);
    if (d.kind === "block" && rating === null) return clearMoodBlocks(stages, d.blocks);
    return applyMoodRatings(stages, [{ start: d.start, end: d.end, rating }]);
  }

  function saveMood(rating: Rating) {
    const d = moodDialog;
    setPreview(null);
    if (!d) return;
    if (d.kind !== "merge" && rating?.mood === d.rating?.mood && rating?.intensity === d.rating?.intensity) return setMoodDialog(null);
    if (!stillCurrent(d, CHANGED_SINCE)) return;
    void commit(moodResult(d, rating), d.text);
  }

  /** A stage boundary (before stage t) or a mood junction (at an offset), as the keys and drags move it. */
  type Handle = { kind: "stage"; t: number } | { kind: "mood"; offset: number };
  const moved = (h: Handle, target: number, rows: EditorRows) =>
    h.kind === "stage" ? moveStageBoundary(stages, normText, h.t, target, rows) : moveMoodBoundary(stages, normText, h.offset, target, rows);

  function moveKey(e: React.KeyboardEvent, h: Handle) {
    if (menuKeys(e) && h.kind === "stage") return openMenu(e, "stage", h.t, null);
    if (!["ArrowUp", "ArrowDown", "Home", "End"].includes(e.key)) return;
    e.preventDefault();
    const rows = rowsNow();
    const at = h.kind === "stage" ? stages[h.t].startOffset : h.offset;
    const limits = h.kind === "mood" ? moodJunction(stages, normText, h.offset, rows) : null;
    const far = (end: "Home" | "End") => (limits ? (end === "Home" ? limits.low : limits.high) : end === "Home" ? 0 : rows.last());
    const target = e.key === "ArrowUp" ? rows.previous(at) : e.key === "ArrowDown" ? rows.next(at) : far(e.key as "Home" | "End");
    if (target === null) return;
    void commit(moved(h, target, rows), textRef.current);
  }

  function drag(e: React.PointerEvent, h: Handle) {
    if (e.button !== 0 || busy) return;
    const handle = e.currentTarget as HTMLElement;
    handle.setPointerCapture?.(e.pointerId);
    const startText = textRef.current;
    const startY = e.clientY;
    const origin0 = tracks.current?.getBoundingClientRect().top ?? 0;
    const handleTop = h.kind === "stage" ? (layout?.boxes[h.t]?.rowTop ?? 0) : (layout?.edges.find((x) => x.offset === h.offset)?.top ?? 0);
    const grip = startY - origin0 - handleTop;
    const scroller = band.current?.parentElement?.querySelector<HTMLElement>(".chapter-editor") ?? null;
    let y = startY;
    let moving = false;
    let frame = 0;
    let result: ChapterStage[] | null = null;
    const step = () => {
      frame = 0;
      if (textRef.current !== startText) return end(false);
      const rows = rowsNow();
      const origin = tracks.current?.getBoundingClientRect().top ?? 0;
      result = moved(h, rows.atY(y - origin - grip), rows);
      setPreview(result);
      if (h.kind === "stage") setDragging(h.t);
      if (scroller) {
        const box = scroller.getBoundingClientRect();
        const zone = Math.min(44, box.height / 4);
        const depth = y < box.top + zone ? y - (box.top + zone) : y > box.bottom - zone ? y - (box.bottom - zone) : 0;
        if (depth !== 0) {
          scroller.scrollTop += depth / 3;
          frame = requestAnimationFrame(step);
        }
      }
    };
    const onMove = (ev: PointerEvent) => {
      y = ev.clientY;
      if (!moving && Math.abs(y - startY) < 2) return;
      moving = true;
      if (!frame) frame = requestAnimationFrame(step);
    };
    const end = (apply: boolean) => {
      activeDrag.current = null;
      cancelAnimationFrame(frame);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
      window.removeEventListener("blur", onCancel);
      window.removeEventListener("keydown", onKey, true);
      setPreview(null);
      setDragging(null);
      if (apply && result && !sameStageList(result, stages)) void commit(result, startText);
    };
    const onUp = () => end(moving);
    const onCancel = () => end(false);
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key === "Escape") end(false);
    };
    activeDrag.current = { kind: h.kind, cancel: onCancel };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    window.addEventListener("blur", onCancel);
    window.addEventListener("keydown", onKey, true);
  }

  const trackKeys = (e: React.KeyboardEvent, kind: "stage" | "mood") => {
    if (e.key === "Escape") (kind === "stage" ? setStageSel : setBlockSel)(NONE);
    if (e.key.toLowerCase() === "a" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      if (kind === "stage") setStageSel({ picked: titledIndices, anchor: titledIndices[0] ?? null });
      else setBlockSel({ picked: blockStarts, anchor: blockStarts[0] ?? null });
    }
  };

  const heading = bandHeading(showStructure, moodMode);
  const ready = layout && layout.text === normText ? layout : layoutBand(textRows(normText), drawn);
  const menuStage = menu?.kind === "stage" ? stages[menu.stage] : undefined;
  const oneBlock = blockSel.picked.length === 1 ? blocks.find((b) => b.startOffset === blockSel.picked[0]) : undefined;

  return (
    <section ref={band} className="stage-band" aria-label={bandLabel(showStructure, moodMode)} aria-busy={busy}>
      <header className="stage-band-head">
        <span className="stage-band-heading">{heading}</span>
        {(showStructure || moodOn) && (
          <div className="stage-band-columns" aria-hidden="true">
            {showStructure && <span className="stage-column-structure">主结构</span>}
            {showStructure && moodOn && <span className="stage-column-mood">读者心理</span>}
          </div>
        )}
      </header>
      <div className="stage-band-viewport">
        <fieldset className="stage-band-tracks" ref={tracks} style={{ height: ready.bottom }} disabled={busy}>
          {showStructure && (
            <div className="stage-track" role="list" aria-label="章节主结构" onKeyDown={(e) => trackKeys(e, "stage")}>
              {ready.boxes.map((box) => {
                const s = ready.stages[box.index];
                if (box.folded) {
                  return (
                    <div key={box.index} role="listitem" className="stage-marker" data-stage-index={box.index} style={{ top: box.markerTop ?? box.top }}>
                      <button type="button" aria-label={`展开结构：${s.title}`} onClick={() => openFolded(box.index)}>
                        ▸ {s.title}
                      </button>
                    </div>
                  );
                }
                const picked = stageSel.picked.includes(box.index);
                return (
                  <div
                    key={box.index}
                    role="listitem"
                    className={`stage-block${box.compact ? " is-compact" : ""}${picked ? " is-picked" : ""}${s.title ? "" : " is-untitled"}`}
                    data-stage-index={box.index}
                    data-range={`${s.startOffset}–${s.endOffset}`}
                    style={{ top: box.top, height: box.height }}
                    onContextMenu={(e) => openMenu(e, "stage", box.index, null)}
                  >
                    {box.height > 0 &&
                      (s.title ? (
                        <button
                          type="button"
                          className="stage-title"
                          aria-label={`编辑结构：${s.title}`}
                          aria-pressed={picked}
                          onClick={(e) => setStageSel((sel) => clicked(sel, box.index, e, titledIndices))}
                          onDoubleClick={() =>
                            setNameDialog({ kind: "rename", stage: box.index, start: 0, end: 0, value: s.title, text: textRef.current, stages })
                          }
                          onKeyDown={(e) => menuKeys(e) && openMenu(e, "stage", box.index, null)}
                        >
                          {s.title}
                        </button>
                      ) : (
                        <button
                          type="button"
                          className="stage-title"
                          aria-label="未命名的章节结构区域"
                          title="右键在此行添加结构"
                          onKeyDown={(e) => menuKeys(e) && openMenu(e, "stage", box.index, null)}
                        />
                      ))}
                  </div>
                );
              })}
              {ready.boundaries.map(({ t, top }) => (
                <div
                  key={`b${t}`}
                  role="separator"
                  tabIndex={busy ? -1 : 0}
                  aria-orientation="horizontal"
                  aria-label={`移动结构分界：${ready.stages[t - 1].title || "未命名"} / ${ready.stages[t].title || "未命名"}`}
                  title="拖动分界，或用方向键上下移动"
                  className="stage-boundary"
                  style={{ top }}
                  onKeyDown={(e) => moveKey(e, { kind: "stage", t })}
                  onPointerDown={(e) => drag(e, { kind: "stage", t })}
                  onContextMenu={(e) => openMenu(e, "stage", t, null)}
                />
              ))}
              {dragging !== null && ready.boxes[dragging] && <div className="stage-drag-line" style={{ top: ready.boxes[dragging].top }} />}
            </div>
          )}
          {moodOn && (
            <div className="mood-track" role="group" aria-label="读者心理轨道" onKeyDown={(e) => trackKeys(e, "mood")}>
              <div className="mood-ribbon" role="group" aria-label="读者心理色带" style={{ background: ready.gradient }}>
                {ready.cells.map((cell) => (
                  <MoodCellButton
                    key={cell.startOffset}
                    cell={cell}
                    mode={moodMode}
                    picked={cell.block !== null && blockSel.picked.includes(cell.block.startOffset)}
                    onPick={(e) => cell.block && setBlockSel((sel) => clicked(sel, cell.block!.startOffset, e, blockStarts))}
                    onMenu={(e) =>
                      openMenu(
                        e,
                        "mood",
                        stages.findIndex((s) => s.startOffset <= cell.startOffset && cell.startOffset < s.endOffset),
                        cell,
                      )
                    }
                    menuKey={menuKeys}
                  />
                ))}
              </div>
              {ready.edges.map((edge) => (
                <div
                  key={`m${edge.offset}`}
                  role="separator"
                  tabIndex={busy ? -1 : 0}
                  aria-orientation="horizontal"
                  aria-label={`移动读者心理分界：第 ${edge.n} 处`}
                  title="拖动渐变分界，或用方向键上下移动"
                  className={`mood-boundary${edge.compact ? " is-compact" : ""}`}
                  style={{ top: edge.top }}
                  onKeyDown={(e) => moveKey(e, { kind: "mood", offset: edge.offset })}
                  onPointerDown={(e) => drag(e, { kind: "mood", offset: edge.offset })}
                />
              ))}
            </div>
          )}
        </fieldset>
      </div>
      {nameDialog && (
        <StageNameDialog
          dialog={nameDialog}
          extras={nameDialog.kind === "merge" ? mergeRunExtras(stages, stageSel.picked) : null}
          onSave={saveName}
          onCancel={() => setNameDialog(null)}
        />
      )}
      {moodDialog && (
        <MoodRatingDialog
          dialog={moodDialog}
          extras={moodDialog.kind === "merge" ? moodMergeExtras(stages, moodDialog.blocks) : null}
          onPreview={(rating) => setPreview(rating === undefined ? null : moodResult(moodDialog, rating))}
          onSave={saveMood}
          onCancel={() => {
            setPreview(null);
            setMoodDialog(null);
          }}
        />
      )}
      {menu && (
        <Menu className="stage-menu" label={menu.kind === "stage" ? STRUCTURE_MENU : MOOD_MENU} x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          {menu.kind === "stage" ? (
            <>
              {stageSel.picked.length > 1 && <Item label="合并所选结构" disabled={!stageSel.picked.every((i) => stages[i]?.title)} onPick={act} />}
              <Item label="在此处增加结构" onPick={act} />
              {menuStage?.title && <Item label="重命名结构" onPick={act} />}
              {menuStage?.title && <Item label="删除结构" onPick={act} />}
              {base.manual && <Item label="恢复 AI 整理" onPick={act} />}
            </>
          ) : (
            <>
              {oneBlock && <p className="stage-menu-title">{`${MOOD_EMOJI[oneBlock.mood]} ${ratingText(oneBlock.mood, oneBlock.intensity)}`}</p>}
              {blockSel.picked.length > 1 ? (
                <Item label="合并所选心理" onPick={act} />
              ) : (
                <Item label={menu.cell?.block ? "从此行划分读者心理" : "在此行添加读者心理"} onPick={act} />
              )}
              {menu.cell?.block && <Item label="编辑读者心理" onPick={act} />}
              {menu.cell?.block && <Item label="清除读者心理" onPick={act} />}
            </>
          )}
          <Item label="撤销" disabled={!history?.canUndo()} onPick={act} />
          <Item label="重做" disabled={!history?.canRedo()} onPick={act} />
        </Menu>
      )}
      <p className="stage-band-status" role="status">
        {busy ? "正在调整结构…" : status}
      </p>
    </section>
  );
}

function MoodCellButton({
  cell,
  mode,
  picked,
  onPick,
  onMenu,
  menuKey,
}: {
  cell: MoodCell;
  mode: MoodLabelMode;
  picked: boolean;
  onPick: (e: React.MouseEvent) => void;
  onMenu: (e: React.MouseEvent | React.KeyboardEvent) => void;
  menuKey: (e: React.KeyboardEvent) => boolean;
}) {
  const b = cell.block;
  const rating = b ? ratingText(b.mood, b.intensity) : null;
  return (
    <button
      type="button"
      className={`mood-cell${cell.compact ? " is-compact" : ""}${picked ? " is-picked" : ""}${b ? "" : " is-unmarked"}`}
      style={{ top: cell.top, height: cell.height }}
      title={rating ?? undefined}
      aria-label={rating ? `读者心理：${rating}` : "未标注的读者心理区域"}
      aria-pressed={b ? picked : undefined}
      onClick={onPick}
      onContextMenu={onMenu}
      onKeyDown={(e) => menuKey(e) && onMenu(e)}
    >
      {b && (mode === "text" || cell.height >= 14) && (
        <>
          <span className="mood-cell-name">{mode === "text" ? MOOD_NAMES[b.mood] : MOOD_EMOJI[b.mood]}</span>
          <span className="mood-cell-level">{b.intensity}级</span>
        </>
      )}
    </button>
  );
}

function Item({ label, disabled, onPick }: { label: string; disabled?: boolean; onPick: (label: string) => void }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={() => onPick(label)}>
      {label}
    </button>
  );
}

function StageNameDialog({
  dialog,
  extras,
  onSave,
  onCancel,
}: {
  dialog: NameDialog;
  extras: { unselected: number; untitled: number } | null;
  onSave: (title: string) => void;
  onCancel: () => void;
}) {
  const [value, setValue] = useState(dialog.kind === "rename" ? dialog.value : "");
  const [error, setError] = useState("");
  const title = dialog.kind === "merge" ? "合并所选结构" : "编辑章节结构";
  const warning =
    extras &&
    joinCounts(
      [
        [extras.unselected, "个未选中的结构"],
        [extras.untitled, "处未命名区间"],
      ],
      "和 ",
    );
  return (
    <BandDialog
      title={title}
      onSubmit={() => {
        const name = value.trim();
        const length = [...name].length;
        if (length < 1 || length > 80) return setError(NAME_LENGTH);
        onSave(name);
      }}
      onCancel={onCancel}
    >
      <h2>{title}</h2>
      {warning && <p className="stage-dialog-warning">{`合并也会纳入中间的 ${warning}。`}</p>}
      <label>
        结构名称
        <input aria-label="结构名称" autoFocus value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
      {error && (
        <p className="stage-dialog-error" role="alert">
          {error}
        </p>
      )}
    </BandDialog>
  );
}

/** The frame of the band's dialogs: a titled form that Escape or "取消" closes and "保存" submits. */
function BandDialog({
  title,
  onSubmit,
  onCancel,
  saveDisabled = false,
  children,
}: {
  title: string;
  onSubmit: () => void;
  onCancel: () => void;
  saveDisabled?: boolean;
  children: React.ReactNode;
}) {
  return (
    <div className="stage-dialog-scrim">
      <form
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="stage-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
        onKeyDown={(e) => e.key === "Escape" && onCancel()}
      >
        {children}
        <div className="stage-dialog-buttons">
          <button type="button" onClick={onCancel}>
            取消
          </button>
          <button type="submit" disabled={saveDisabled}>
            保存
          </button>
        </div>
      </form>
    </div>
  );
}

function MoodRatingDialog({
  dialog,
  extras,
  onPreview,
  onSave,
  onCancel,
}: {
  dialog: MoodDialog;
  extras: { unselected: number; unmarked: number } | null;
  onPreview: (rating: Rating | undefined) => void;
  onSave: (rating: Rating) => void;
  onCancel: () => void;
}) {
  const merge = dialog.kind === "merge";
  const [mood, setMood] = useState<ReaderMood | "">(dialog.rating?.mood ?? "");
  const [intensity, setIntensity] = useState<number | null>(dialog.rating?.intensity ?? null);
  const rating: Rating = mood && intensity ? { mood, intensity } : null;
  const title = merge ? "合并所选心理" : "编辑读者心理";
  const warning =
    extras &&
    joinCounts(
      [
        [extras.unselected, "个未选中的心理色块"],
        [extras.unmarked, "处未标注区域"],
      ],
      "和",
    );
  const change = (nextMood: string, nextIntensity: number | null) => {
    setMood(nextMood as ReaderMood | "");
    setIntensity(nextIntensity);
    if (!nextMood) onPreview(merge ? undefined : null);
    else if (nextIntensity) onPreview({ mood: nextMood as ReaderMood, intensity: nextIntensity });
  };
  return (
    <BandDialog title={title} onSubmit={() => onSave(rating)} onCancel={onCancel} saveDisabled={merge && !rating}>
      <h2>{merge ? "合并所选心理" : "读者心理"}</h2>
      {warning && <p className="stage-dialog-warning">{`合并也会覆盖中间的${warning}。`}</p>}
      <label>
        类型
        <select
          aria-label="类型"
          value={mood}
          autoFocus
          onChange={(e) => change(e.target.value, e.target.value ? (intensity ?? (merge ? null : 3)) : intensity)}
        >
          <option value="">{merge ? "请选择类型" : "未标注"}</option>
          {READER_MOODS.map((r) => (
            <option key={r.value} value={r.value}>
              {`${MOOD_EMOJI[r.value]} ${r.label}`}
            </option>
          ))}
        </select>
      </label>
      <div role="group" aria-label={merge ? "烈度" : "强度"} className="stage-dialog-levels">
        <span>{merge ? "烈度" : "强度"}</span>
        {[1, 2, 3, 4, 5].map((n) => (
          <button key={n} type="button" aria-label={`${n}级`} aria-pressed={intensity === n} disabled={!mood} onClick={() => change(mood, n)}>
            {n}
          </button>
        ))}
      </div>
    </BandDialog>
  );
}
