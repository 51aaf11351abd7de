// The stage band's state and commands, apart from React: what is shown and
// pending, the selections, the menu and dialogs, and the edits they send.
// The band component hands it the page's props on each render and renders
// what it holds.
import { errorText } from "../../../bridge/errors";
import type { EditorRows, MoodCell } from "./bandLayout";
import { STAGE_TEXT_MOVED } from "./stageCommands";
import { mergeStages, openCollapsed, renameStage, sameStageList } from "./stageEdits";
import { STAGE_BUSY, type StageHistory } from "./stageHistory";
import {
  addStage,
  applyMoodRatings,
  clearMoodBlocks,
  mergeMoodBlocks,
  moodBlocks,
  moodJunction,
  moveMoodBoundary,
  moveStageBoundary,
  rebuildStages,
  unnameStage,
  type MoodBlock,
  type Rating,
} from "./stageOps";
import { normalizeNewlines, snapBack } from "./stageText";
import type { ChapterStage, FrameMerge, SaveStageEdit, StageCommand, StageEditResult } from "./stageTypes";
import { newestView, stagesOnText, viewFromAnswer, type StageView } from "./stageView";

export const CHANGED_SINCE = "正文或结构已变化，请重新选择";
export const ROW_CHANGED = "正文已变化，请重新选择这一行";

export type TrackKind = "stage" | "mood";
export type MenuState = { x: number; y: number; kind: TrackKind; stage: number; cell: MoodCell | null; row: number; text: string; stages: ChapterStage[] };
export type NameDialog = { kind: "rename" | "add" | "merge"; stage: number; start: number; end: number; value: string; text: string; stages: ChapterStage[] };
export type MoodDialog = {
  kind: "block" | "row" | "merge";
  start: number;
  end: number;
  rating: Rating;
  blocks: number[];
  text: string;
  stages: ChapterStage[];
};
export type Selection = { picked: number[]; anchor: number | null };
export const NONE: Selection = { picked: [], anchor: null };

/** A stage boundary (before stage t) or a mood junction (at an offset), as the keys and drags move it. */
export type Handle = { kind: "stage"; t: number } | { kind: "mood"; offset: number };

/** The modifier keys of a click. */
export type PickKeys = { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean };

/** The selection after a click on `item` among `all`: alone, toggled (Ctrl/Cmd), or the run from the anchor (Shift). */
export function clicked(sel: Selection, item: number, keys: PickKeys, all: number[]): Selection {
  if (keys.shiftKey && sel.anchor !== null) {
    const [a, b] = [Math.min(sel.anchor, item), Math.max(sel.anchor, item)];
    return { picked: all.filter((k) => k >= a && k <= b), anchor: sel.anchor };
  }
  if (keys.ctrlKey || keys.metaKey) {
    return { picked: sel.picked.includes(item) ? sel.picked.filter((k) => k !== item) : [...sel.picked, item], anchor: item };
  }
  return { picked: [item], anchor: item };
}

/** Stages that can no longer be carried stay as they were shown, cut to the text. */
export function keptOnText(stages: ChapterStage[], text: string): ChapterStage[] {
  let at = 0;
  const inner = stages.slice(1).map((s) => (at = Math.max(at, snapBack(text, Math.min(s.startOffset, text.length)))));
  return rebuildStages(stages, inner, text.length);
}

export interface BandState {
  /** The newest view the band holds of its own (answers of its commands, opened folds). */
  held: StageView | null;
  /** Stages sent and not yet answered, shown meanwhile. */
  shown: ChapterStage[] | null;
  /** What a drag or an open mood dialog would make, drawn in place of the stages. */
  preview: ChapterStage[] | null;
  /** The stage whose top boundary is being dragged. */
  dragging: number | null;
  busy: boolean;
  status: string;
  menu: MenuState | null;
  nameDialog: NameDialog | null;
  moodDialog: MoodDialog | null;
  stageSel: Selection;
  blockSel: Selection;
  /** Moves after an undo or redo from the menu, so that its entries follow the history. */
  redraws: number;
}

/** What a chapter starts from; a drag and the redraw count outlive a chapter change. */
const CLEARED = {
  held: null,
  shown: null,
  preview: null,
  busy: false,
  status: "",
  menu: null,
  nameDialog: null,
  moodDialog: null,
  stageSel: NONE,
  blockSel: NONE,
} satisfies Partial<BandState>;

const INITIAL: BandState = { ...CLEARED, dragging: null, redraws: 0 };

/** What the page gives the band, as of its latest render. */
export interface BandContext {
  text: string;
  runStageOperation: (op: StageCommand) => Promise<StageEditResult>;
  onStageEdit?: (edit: SaveStageEdit) => void;
  history?: StageHistory;
  /** The editor's rows for the current text. */
  rows: () => EditorRows;
}

/** The stages the band stands on for the current text, and what follows from them. */
export interface BandView {
  base: StageView;
  normText: string;
  stages: ChapterStage[];
  blocks: MoodBlock[];
  titledIndices: number[];
  blockStarts: number[];
}

export class StageBandController {
  private state: BandState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private chapter: number;
  private view: BandView | null = null;
  private memo: { base?: StageView; normText?: string; shown?: ChapterStage[] | null; carried?: ChapterStage[] | null } = {};
  /** A drag in progress, so that hiding its track can end it. */
  activeDrag: { kind: TrackKind; cancel: () => void } | null = null;
  context: BandContext;

  constructor(chapterId: number, context: BandContext) {
    this.chapter = chapterId;
    this.context = context;
  }

  readonly getState = (): BandState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(change: Partial<BandState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((l) => l());
  }

  private get history(): StageHistory | undefined {
    return this.context.history;
  }

  private get text(): string {
    return this.context.text;
  }

  private get current(): BandView {
    if (!this.view) throw new Error("the band has not derived its view yet");
    return this.view;
  }

  get stages(): ChapterStage[] {
    return this.current.stages;
  }

  /**
   * The band's view of `text`: the stages sent and not yet answered, else the
   * newest view carried onto the text, else the last shown cut to it. The
   * same inputs answer the same arrays, so a render with nothing new drops
   * no selection.
   */
  derive(incoming: StageView, text: string): BandView {
    const normText = normalizeNewlines(text);
    const base = this.state.held ?? incoming;
    const shown = this.state.shown;
    const m = this.memo;
    const moved = !this.view || m.base !== base || m.normText !== normText;
    if (moved) m.carried = stagesOnText(base, normText);
    if (moved || m.shown !== shown) {
      const stages = shown ?? m.carried ?? keptOnText(this.view?.stages ?? [], normText);
      const blocks = this.view?.stages === stages ? this.view.blocks : moodBlocks(stages);
      this.view = {
        base,
        normText,
        stages,
        blocks,
        titledIndices: stages.flatMap((s, i) => (s.title !== "" ? [i] : [])),
        blockStarts: blocks.map((b) => b.startOffset),
      };
    }
    Object.assign(m, { base, normText, shown });
    return this.view!;
  }

  /** A view from the page (a save or a read), kept when it is the newest. */
  receive(incoming: StageView): void {
    const held = newestView(this.state.held, incoming, this.text);
    if (held !== this.state.held) this.set({ held });
  }

  /** Another chapter: the band starts afresh; an answer still out for the old one is dropped. */
  chapterChanged(chapterId: number): void {
    this.chapter = chapterId;
    this.set(CLEARED);
  }

  /** Hiding a track drops its selection, its dialog and a drag on it. */
  trackHidden(kind: TrackKind): void {
    this.set(kind === "stage" ? { menu: null, stageSel: NONE, nameDialog: null } : { menu: null, blockSel: NONE, moodDialog: null });
    if (this.activeDrag?.kind === kind) this.activeDrag.cancel();
  }

  /** Selections belong to one layout: another text or other stages drop them. */
  layoutChanged(): void {
    if (this.state.stageSel !== NONE || this.state.blockSel !== NONE) this.set({ stageSel: NONE, blockSel: NONE });
  }

  /** A pointer down elsewhere clears the selection of each track it is outside of. */
  pointerOutside(insideStage: boolean, insideMood: boolean): void {
    const change: Partial<BandState> = {};
    if (!insideStage && this.state.stageSel.picked.length) change.stageSel = NONE;
    if (!insideMood && this.state.blockSel.picked.length) change.blockSel = NONE;
    if (change.stageSel || change.blockSel) this.set(change);
  }

  pick(kind: TrackKind, item: number, keys: PickKeys): void {
    const v = this.current;
    if (kind === "stage") this.set({ stageSel: clicked(this.state.stageSel, item, keys, v.titledIndices) });
    else this.set({ blockSel: clicked(this.state.blockSel, item, keys, v.blockStarts) });
  }

  /** Picks every item of a track (all) or none. */
  selectAll(kind: TrackKind, all: boolean): void {
    const items = kind === "stage" ? this.current.titledIndices : this.current.blockStarts;
    const sel = all ? { picked: items, anchor: items[0] ?? null } : NONE;
    this.set(kind === "stage" ? { stageSel: sel } : { blockSel: sel });
  }

  setPreview(preview: ChapterStage[] | null): void {
    this.set({ preview });
  }

  setDragging(dragging: number | null): void {
    if (dragging !== this.state.dragging) this.set({ dragging });
  }

  closeMenu(): void {
    if (this.state.menu) this.set({ menu: null });
  }

  closeNameDialog(): void {
    this.set({ nameDialog: null });
  }

  closeMoodDialog(): void {
    this.set({ preview: null, moodDialog: null });
  }

  renameDialog(stage: number): void {
    const s = this.stages[stage];
    if (s) this.set({ nameDialog: { kind: "rename", stage, start: 0, end: 0, value: s.title, text: this.text, stages: this.stages } });
  }

  /** Opens a track's menu at a point; an unpicked item under it is picked alone. */
  openMenu(at: { x: number; y: number; row: number }, kind: TrackKind, stage: number, cell: MoodCell | null): void {
    const { stageSel, blockSel } = this.state;
    const change: Partial<BandState> = {};
    if (kind === "stage" && this.stages[stage]?.title && !stageSel.picked.includes(stage)) change.stageSel = { picked: [stage], anchor: stage };
    if (kind === "mood" && cell?.block && !blockSel.picked.includes(cell.block.startOffset)) {
      change.blockSel = { picked: [cell.block.startOffset], anchor: cell.block.startOffset };
    }
    this.set({ ...change, menu: { ...at, kind, stage, cell, text: this.text, stages: this.stages } });
  }

  /** Runs the menu entry named `entry`. */
  act(entry: string): void {
    const m = this.state.menu;
    this.set({ menu: null });
    if (!m) return;
    const stages = this.stages;
    const t = normalizeNewlines(m.text);
    const rowEnd = this.context.rows().next(m.row) ?? t.length;
    const redraw = () => this.set({ redraws: this.state.redraws + 1 });
    switch (entry) {
      case "恢复 AI 整理":
        if (this.state.busy || this.history?.busy()) return this.set({ status: STAGE_BUSY });
        if (m.text !== this.text) return this.set({ status: STAGE_TEXT_MOVED });
        return void this.send({ kind: "resume", content: m.text }, null);
      case "撤销":
        return void this.history?.undo().then(redraw);
      case "重做":
        return void this.history?.redo().then(redraw);
      case "重命名结构":
        return this.set({ nameDialog: { kind: "rename", stage: m.stage, start: 0, end: 0, value: stages[m.stage]?.title ?? "", text: m.text, stages } });
      case "在此处增加结构":
        return this.set({ nameDialog: { kind: "add", stage: m.stage, start: m.row, end: rowEnd, value: "", text: m.text, stages } });
      case "合并所选结构":
        return this.set({ nameDialog: { kind: "merge", stage: Math.min(...this.state.stageSel.picked), start: 0, end: 0, value: "", text: m.text, stages } });
      case "删除结构":
        if (!this.stillCurrent(m, CHANGED_SINCE)) return;
        return void this.commit(unnameStage(stages, m.stage), m.text);
      case "清除读者心理": {
        if (!this.stillCurrent(m, CHANGED_SINCE)) return;
        const sel = this.state.blockSel.picked;
        const picked = sel.length ? sel : m.cell?.block ? [m.cell.block.startOffset] : [];
        return void this.commit(clearMoodBlocks(stages, picked), m.text);
      }
    }
    const cell = m.cell;
    if (!cell) return;
    const rating: Rating = cell.block && { mood: cell.block.mood, intensity: cell.block.intensity };
    if (entry === "编辑读者心理" && cell.block) {
      const b = this.current.blocks.find((x) => x.startOffset === cell.block!.startOffset)!;
      return this.set({ moodDialog: { kind: "block", start: b.startOffset, end: b.endOffset, rating, blocks: [b.startOffset], text: m.text, stages } });
    }
    if (entry === "从此行划分读者心理" || entry === "在此行添加读者心理") {
      const start = Math.min(Math.max(m.row, cell.startOffset), cell.endOffset);
      const end = Math.min(Math.max(rowEnd, start), cell.endOffset);
      return this.set({ moodDialog: { kind: "row", start, end, rating, blocks: [], text: m.text, stages } });
    }
    if (entry === "合并所选心理") {
      this.set({ moodDialog: { kind: "merge", start: 0, end: 0, rating: null, blocks: this.state.blockSel.picked, text: m.text, stages } });
    }
  }

  /** The dialog's text and stages must still be the band's; nothing is sent otherwise. */
  private stillCurrent(d: { text: string; stages: ChapterStage[] }, changed: string): boolean {
    if (d.text === this.text && sameStageList(d.stages, this.stages)) return true;
    this.set({ nameDialog: null, moodDialog: null, status: changed });
    return false;
  }

  saveName(value: string): void {
    const d = this.state.nameDialog;
    if (!d || !this.stillCurrent(d, d.kind === "add" ? ROW_CHANGED : CHANGED_SINCE)) return;
    const stages = this.stages;
    const t = normalizeNewlines(d.text);
    if (d.kind === "rename") return void this.commit(renameStage(stages, d.stage, value), d.text);
    if (d.kind === "add") return void this.commit(addStage(stages, t, d.start, d.end, value), d.text);
    const merged = mergeStages(stages, this.state.stageSel.picked, value);
    if (merged) this.set({ stageSel: NONE });
    return void this.commit(merged?.stages ?? null, d.text, merged?.frameMerge);
  }

  /** The stages a mood dialog makes with `rating`. */
  moodResult(d: MoodDialog, rating: Rating): ChapterStage[] | null {
    if (d.kind === "merge") return mergeMoodBlocks(this.stages, d.blocks, rating);
    if (d.kind === "block" && rating === null) return clearMoodBlocks(this.stages, d.blocks);
    return applyMoodRatings(this.stages, [{ start: d.start, end: d.end, rating }]);
  }

  /** The open mood dialog's preview of `rating`; undefined draws the stages as they are. */
  previewMood(rating: Rating | undefined): void {
    const d = this.state.moodDialog;
    if (d) this.set({ preview: rating === undefined ? null : this.moodResult(d, rating) });
  }

  saveMood(rating: Rating): void {
    const d = this.state.moodDialog;
    this.set({ preview: null });
    if (!d) return;
    if (d.kind !== "merge" && rating?.mood === d.rating?.mood && rating?.intensity === d.rating?.intensity) return this.set({ moodDialog: null });
    if (!this.stillCurrent(d, CHANGED_SINCE)) return;
    void this.commit(this.moodResult(d, rating), d.text);
  }

  /** Opening a folded stage for writing; the change travels with the next chapter save. */
  openFolded(index: number): void {
    const next = openCollapsed(this.stages, index);
    const { onStageEdit } = this.context;
    if (!next || !onStageEdit) return;
    const content = this.text;
    const base = this.current.base;
    onStageEdit({ content, stages: next, manual: true, expectedRevision: base.revision ?? 0 });
    this.set({ held: { content, stages: next, manual: true, revision: base.revision } });
  }

  /** Where a handle moved to `target` puts the stages. */
  moved(h: Handle, target: number, rows: EditorRows): ChapterStage[] | null {
    const { stages, normText } = this.current;
    return h.kind === "stage" ? moveStageBoundary(stages, normText, h.t, target, rows) : moveMoodBoundary(stages, normText, h.offset, target, rows);
  }

  /** A key on a boundary: the arrows step it a row, Home and End as far as it goes. Answers whether the key was one of those. */
  moveKey(key: string, h: Handle): boolean {
    if (!["ArrowUp", "ArrowDown", "Home", "End"].includes(key)) return false;
    const rows = this.context.rows();
    const { stages, normText } = this.current;
    const at = h.kind === "stage" ? stages[h.t].startOffset : h.offset;
    const limits = h.kind === "mood" ? moodJunction(stages, normText, h.offset, rows) : null;
    const far = (end: "Home" | "End") => (limits ? (end === "Home" ? limits.low : limits.high) : end === "Home" ? 0 : rows.last());
    const target = key === "ArrowUp" ? rows.previous(at) : key === "ArrowDown" ? rows.next(at) : far(key as "Home" | "End");
    if (target !== null) void this.commit(this.moved(h, target, rows), this.text);
    return true;
  }

  /** Ends a drag: the preview goes, and a real move on the text it began on is saved. */
  dragEnded(result: ChapterStage[] | null, startText: string): void {
    this.activeDrag = null;
    this.set({ preview: null, dragging: null });
    if (result && !sameStageList(result, this.stages)) void this.commit(result, startText);
  }

  async commit(next: ChapterStage[] | null, startText: string, frameMerge?: FrameMerge): Promise<void> {
    if (!next) return;
    if (this.state.busy || this.history?.busy()) return this.set({ status: STAGE_BUSY });
    if (startText !== this.text) return this.set({ status: STAGE_TEXT_MOVED });
    if (!frameMerge && sameStageList(this.stages, next)) return;
    await this.send({ kind: "save", content: startText, stages: next, ...(frameMerge ? { frameMerge } : {}) }, next);
  }

  private async send(op: StageCommand, optimistic: ChapterStage[] | null): Promise<void> {
    const chapter = this.chapter;
    const { history, runStageOperation } = this.context;
    this.set({ shown: optimistic, busy: true, menu: null, nameDialog: null, moodDialog: null, status: "" });
    try {
      const run = () => runStageOperation(op);
      const answer = await (history ? history.record(run) : run());
      if (this.chapter !== chapter) return;
      this.set({ held: newestView(this.state.held, viewFromAnswer(op.content, answer), this.text), shown: null });
    } catch (failure) {
      if (this.chapter !== chapter) return;
      // The old list stands again; only the text that was edited on can show it.
      this.set({ shown: null, status: errorText(failure) });
    } finally {
      if (this.chapter === chapter) this.set({ busy: false });
    }
  }
}
