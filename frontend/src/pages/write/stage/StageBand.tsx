/**
 * The margin band beside the chapter editor: the main structure ("主结构",
 * one block per stage) and the reader moods ("读者心理", coloured cells),
 * laid out on the editor's own rows, and the author's edits of them. The
 * state and the edits live in stageBandController.ts; this component feeds
 * it the page's props, measures the editor and renders the tracks.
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
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { MoodRatingDialog, StageNameDialog } from "./BandDialogs";
import { startBandDrag } from "./bandDrag";
import type { BandHandlers } from "./bandHandlers";
import { domRows, layoutBand, textRows, type EditorRows, type StageBandLayout } from "./bandLayout";
import { BandMenu } from "./BandMenu";
import { bandHeading, bandLabel, emptyBandHint, type MoodLabelMode } from "./bandSwitches";
import { MoodTrack } from "./MoodTrack";
import { StageBandController } from "./stageBandController";
import type { StageHistory } from "./stageHistory";
import { mergeRunExtras, moodMergeExtras } from "./stageOps";
import { StageTrack } from "./StageTrack";
import type { ChapterStage, ChapterStageFields, SaveStageEdit, StageCommand, StageEditResult } from "./stageTypes";
import { viewFromAnswer } from "./stageView";
import { useChapterFrames } from "../frames/ChapterFrames";
import type { FrameNoteHistory } from "../frames/frameNoteHistory";
import type { FrameNotesStore } from "../frames/frameNotesStore";
import "./stageBand.css";

export { CHANGED_SINCE, ROW_CHANGED } from "./stageBandController";
export { MOOD_MENU, STRUCTURE_MENU } from "./BandMenu";
export { NAME_LENGTH } from "./BandDialogs";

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
  /** The page's frame notes, shown on the structure track. */
  frameNotes?: FrameNotesStore;
  /** The editor's history steps of the frame notes. */
  noteHistory?: FrameNoteHistory;
}

/** The editor beside the band, measured; without a rendered editor each paragraph counts as a row. */
function measuredRows(band: HTMLElement | null, text: string): EditorRows {
  const scroller = band?.parentElement?.querySelector<HTMLElement>(".chapter-editor");
  const root = scroller?.querySelector<HTMLElement>(".chapter-editor-text");
  if (!scroller || !root || root.getBoundingClientRect().height === 0) return textRows(text);
  return domRows(root, scroller, text);
}

/** Rows the editor added are watched for resizes, rows it took away no longer. */
function rowsChanged(watch: ResizeObserver, changes: MutationRecord[]) {
  for (const change of changes) {
    for (const node of change.removedNodes) if (node instanceof Element) watch.unobserve(node);
    for (const node of change.addedNodes) if (node instanceof Element) watch.observe(node);
  }
}

/** The layout to keep: the one shown when the new one draws the same, so React renders nothing. */
function sameLayout(shown: StageBandLayout | null, next: StageBandLayout): StageBandLayout {
  if (!shown || shown.text !== next.text || shown.bottom !== next.bottom || shown.gradient !== next.gradient) return next;
  const same = <T,>(a: T[], b: T[], keys: (keyof T)[]) => a.length === b.length && a.every((x, i) => keys.every((k) => Object.is(x[k], b[i][k])));
  const shallow = (a: ChapterStage, b: ChapterStage) =>
    a === b || (Object.keys(a).length === Object.keys(b).length && (Object.keys(a) as (keyof ChapterStage)[]).every((k) => Object.is(a[k], b[k])));
  if (shown.stages.length !== next.stages.length || !shown.stages.every((st, i) => shallow(st, next.stages[i]))) return next;
  const boxes = same(shown.boxes, next.boxes, ["index", "top", "rowTop", "height", "folded", "markerTop", "compact"]);
  const cells =
    same(shown.cells, next.cells, ["top", "height", "startOffset", "endOffset", "compact"]) &&
    shown.cells.every(
      (c, i) =>
        c.block?.startOffset === next.cells[i].block?.startOffset &&
        c.block?.mood === next.cells[i].block?.mood &&
        c.block?.intensity === next.cells[i].block?.intensity,
    );
  const rest = same(shown.boundaries, next.boundaries, ["t", "top"]) && same(shown.edges, next.edges, ["offset", "top", "n", "compact"]);
  return boxes && cells && rest ? shown : next;
}

const isMenuKey = (e: React.KeyboardEvent) => e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey);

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
  frameNotes,
  noteHistory,
}: StageBandProps) {
  const moodOn = moodMode !== "off";
  const band = useRef<HTMLElement>(null);
  const tracks = useRef<HTMLFieldSetElement>(null);
  const [layout, setLayout] = useState<StageBandLayout | null>(null);
  const rowsRef = useRef<() => EditorRows>(() => textRows(""));
  const [controller] = useState(() => new StageBandController(chapterId, { text, runStageOperation, onStageEdit, history, rows: () => rowsRef.current() }));
  controller.context = { text, runStageOperation, onStageEdit, history, rows: () => rowsRef.current() };
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else controller.chapterChanged(chapterId);
  }, [controller, chapterId]);
  useEffect(() => {
    if (!showStructure) controller.trackHidden("stage");
  }, [controller, showStructure]);
  useEffect(() => {
    if (!moodOn) controller.trackHidden("mood");
  }, [controller, moodOn]);

  const incoming = useMemo(() => viewFromAnswer(view.content, view), [view]);
  useEffect(() => controller.receive(incoming), [controller, incoming]);

  const { base, normText, stages, blocks } = controller.derive(incoming, text);
  const drawn = state.preview ?? stages;
  const frames = useChapterFrames(frameNotes ?? null, stages, normText, noteHistory);
  const firstLayout = useRef(true);
  useEffect(() => {
    if (firstLayout.current) firstLayout.current = false;
    else controller.layoutChanged();
  }, [controller, normText, stages]);

  const rowsNow = useCallback(() => (rowsOf ? rowsOf(normText) : measuredRows(band.current, normText)), [rowsOf, normText]);
  rowsRef.current = rowsNow;

  // Measured when what the band lays out changed; a layout equal to the one shown renders nothing.
  const relayout = useCallback(() => {
    const next = layoutBand(rowsNow(), drawn);
    setLayout((shown) => sameLayout(shown, next));
  }, [rowsNow, drawn]);
  const relayoutRef = useRef(relayout);
  relayoutRef.current = relayout;
  useLayoutEffect(relayout, [relayout]);

  // Again in the next frame after any resize of the editor or of one of its rows, watched once for
  // the band's life: a row the editor adds is watched as it comes, so typing sets up no watch anew.
  useLayoutEffect(() => {
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => relayoutRef.current());
    };
    const scroller = band.current?.parentElement?.querySelector(".chapter-editor");
    const root = scroller?.querySelector(".chapter-editor-text");
    const watch = typeof ResizeObserver === "function" && root ? new ResizeObserver(later) : null;
    const rows = watch && root && typeof MutationObserver === "function" ? new MutationObserver((changes) => rowsChanged(watch, changes)) : null;
    if (watch && root && scroller) {
      watch.observe(scroller);
      watch.observe(root);
      for (const p of root.children) watch.observe(p);
      rows?.observe(root, { childList: true });
    } else later();
    window.addEventListener("resize", later);
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
      rows?.disconnect();
      window.removeEventListener("resize", later);
    };
  }, []);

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

  // A click outside a track clears that track's selection; menus and dialogs are no "outside".
  useEffect(() => {
    const away = (e: Event) => {
      const t = e.target instanceof Element ? e.target : null;
      if (t?.closest('[role="menu"], [role="dialog"]')) return;
      controller.pointerOutside(!!t?.closest(".stage-track"), !!t?.closest(".mood-track"));
    };
    document.addEventListener("pointerdown", away, true);
    return () => document.removeEventListener("pointerdown", away, true);
  }, [controller]);

  const trackTop = () => tracks.current?.getBoundingClientRect().top ?? 0;
  const on: BandHandlers = {
    band: controller,
    isMenuKey,
    menu: (e, kind, stage, cell) => {
      e.preventDefault();
      e.stopPropagation();
      const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const mouse = "clientX" in e && (e.clientX !== 0 || e.clientY !== 0);
      const x = mouse ? (e as React.MouseEvent).clientX : box.right;
      const y = mouse ? (e as React.MouseEvent).clientY : box.top + Math.min(8, box.height / 2);
      controller.openMenu({ x, y, row: rowsNow().atY(y - trackTop()) }, kind, stage, cell);
    },
    boundaryKey: (e, h) => {
      if (isMenuKey(e) && h.kind === "stage") return on.menu(e, "stage", h.t, null);
      if (controller.moveKey(e.key, h)) e.preventDefault();
    },
    drag: (e, h) => {
      if (e.button !== 0 || state.busy) return;
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      const handleTop = h.kind === "stage" ? (layout?.boxes[h.t]?.rowTop ?? 0) : (layout?.edges.find((x) => x.offset === h.offset)?.top ?? 0);
      const scroller = band.current?.parentElement?.querySelector<HTMLElement>(".chapter-editor") ?? null;
      startBandDrag(controller, { handle: h, startY: e.clientY, trackTop, handleTop, scroller, rows: rowsNow });
    },
    trackKey: (e, kind) => {
      if (e.key === "Escape") controller.selectAll(kind, false);
      if (e.key.toLowerCase() === "a" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        controller.selectAll(kind, true);
      }
    },
  };

  const { busy, nameDialog, moodDialog } = state;
  const ready = layout && layout.text === normText ? layout : layoutBand(textRows(normText), drawn);
  // A chapter without structure or moods would show only blank cells: they say what they are for.
  const hint = drawn.length === 0 ? emptyBandHint(showStructure, moodMode) : null;
  return (
    <section ref={band} className="stage-band" aria-label={bandLabel(showStructure, moodMode)} aria-busy={busy}>
      <header className="stage-band-head">
        <span className="stage-band-heading">{bandHeading(showStructure, moodMode)}</span>
        {(showStructure || moodOn) && (
          <div className="stage-band-columns" aria-hidden="true">
            {showStructure && <span className="stage-column-structure">主结构</span>}
            {showStructure && moodOn && <span className="stage-column-mood">读者心理</span>}
          </div>
        )}
      </header>
      <div className="stage-band-viewport">
        <fieldset className="stage-band-tracks" ref={tracks} style={{ height: ready.bottom }} disabled={busy}>
          {showStructure && <StageTrack layout={ready} selection={state.stageSel} busy={busy} dragging={state.dragging} on={on} mark={frames?.stageMark} />}
          {moodOn && <MoodTrack layout={ready} stages={stages} selection={state.blockSel} mode={moodMode} busy={busy} on={on} />}
        </fieldset>
        {hint && (
          <p className="stage-band-hint" role="note">
            {hint}
          </p>
        )}
        {showStructure && frames?.dock}
      </div>
      {nameDialog && (
        <StageNameDialog
          dialog={nameDialog}
          extras={nameDialog.kind === "merge" ? mergeRunExtras(stages, state.stageSel.picked) : null}
          onSave={(name) => controller.saveName(name)}
          onCancel={() => controller.closeNameDialog()}
        />
      )}
      {moodDialog && (
        <MoodRatingDialog
          dialog={moodDialog}
          extras={moodDialog.kind === "merge" ? moodMergeExtras(stages, moodDialog.blocks) : null}
          onPreview={(rating) => controller.previewMood(rating)}
          onSave={(rating) => controller.saveMood(rating)}
          onCancel={() => controller.closeMoodDialog()}
        />
      )}
      {frames?.panel}
      <BandMenu
        band={controller}
        state={state}
        stages={stages}
        blocks={blocks}
        manual={base.manual}
        history={history}
        frameItems={frames ? (index) => frames.menuItems(index, () => controller.closeMenu()) : undefined}
      />
      <p className="stage-band-status" role="status">
        {busy ? "正在调整结构…" : state.status}
      </p>
    </section>
  );
}
