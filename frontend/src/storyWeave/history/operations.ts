// The page's entry points into the edit history: operations, text edits,
// view edits, date edits, undo and redo, and the archive for the host.
import type { OperationStart, ViewEditKind } from "../page/context";
import { type Shell, textClash } from "../page/shell";
import { axesText, parseView, restoreView, viewRecord } from "../page/view";
import type { Document } from "../model/types";
import { HistoryStore, type HistoryArchive, type Snapshot } from "./store";

const TEXT_PUBLISH_MS = 180;
const VIEW_EDIT_MS = 210;
const DATE_EDIT_MS = 450;

type Start = OperationStart & { generation: number };

interface RunningEdit {
  start: Start;
  timer: ReturnType<typeof setTimeout> | null;
}

export class PageHistory {
  readonly store = new HistoryStore();
  private started = false;
  /** Raised by every undo and redo: operations begun before it are dropped. */
  private generation = 0;
  private text: (RunningEdit & { field: HTMLElement }) | null = null;
  private view: (RunningEdit & { kind: ViewEditKind }) | null = null;
  private date: (RunningEdit & { field: HTMLElement; changed: boolean }) | null = null;
  /** The operation now running (a drag, a click between its capture and its end). */
  current: Start | null = null;

  constructor(
    private readonly shell: Shell,
    private readonly page: { top(): number; scrollTo(top: number): void; buttons(canUndo: boolean, canRedo: boolean): void },
  ) {}

  viewText(): string {
    return JSON.stringify(viewRecord(this.shell, this.page.top()));
  }

  /** Starts over from the shell's committed text; answers whether the archive resumed. */
  reset(archive?: unknown): boolean {
    this.started = true;
    this.cancelEdits();
    const resumed = this.store.reset({ document: this.shell.committedText, view: this.viewText() }, archive);
    this.refresh();
    return resumed;
  }

  get active(): boolean {
    return this.started && this.store.current !== null;
  }

  private cancelEdits(): void {
    for (const edit of [this.text, this.view, this.date]) if (edit?.timer) clearTimeout(edit.timer);
    this.text = this.view = this.date = null;
  }

  private fresh(): Start {
    return { document: this.store.current?.document ?? this.shell.committedText, view: this.viewText(), generation: this.generation };
  }

  startOperation(): Start {
    this.finishEdits();
    const start = this.fresh();
    this.current = start;
    return start;
  }

  /** Records every running text, view and date edit as its own entry. */
  finishEdits(): void {
    const { text, view, date } = this;
    this.cancelEdits();
    if (text) this.recordOperation(text.start);
    if (view) this.recordOperation(view.start, { keepView: true, viewOnly: true });
    if (date) this.recordOperation(date.start);
  }

  recordOperation(start: OperationStart | null, options: { keepView?: boolean; viewOnly?: boolean } = {}): void {
    if (this.current === start) this.current = null;
    const s = start as Start | null;
    if (!s || !this.active || s.generation !== this.generation) return;
    const shell = this.shell;
    const text = options.viewOnly ? s.document : shell.documentText(false);
    if (text !== s.document) {
      const clash = textClash(text);
      if (clash) {
        this.rollBack(s);
        shell.report(`「${clash.later.title}」会与「${clash.earlier.title}」重叠，没有更新。`);
        return;
      }
    }
    const view = this.viewText();
    const moved = options.keepView === true && axesText(view) !== axesText(s.view);
    if (text !== s.document || moved) this.store.record({ document: text, view }, { document: s.document, view: s.view });
    if (!options.viewOnly && text !== shell.committedText) shell.publish(text);
    this.refresh();
  }

  private rollBack(start: Start): void {
    this.shell.load(JSON.parse(start.document) as Document, true);
    const view = parseView(start.view);
    if (view) restoreView(this.shell, view, (top) => this.page.scrollTo(top));
    else this.shell.redraw();
  }

  textInput(field: HTMLElement, composing: boolean): void {
    if (composing || !this.active) return;
    if (this.text && this.text.field !== field) this.finishEdits();
    if (!this.text) {
      this.finishEdits();
      this.text = { field, start: this.fresh(), timer: null };
    }
    const edit = this.text;
    if (edit.timer) clearTimeout(edit.timer);
    edit.timer = setTimeout(() => {
      edit.timer = null;
      this.publishTyped();
    }, TEXT_PUBLISH_MS);
    this.refresh();
  }

  /** Publishes what is typed now (after a composition ends, or on the timer). */
  publishTyped(): void {
    this.shell.publish(this.shell.documentText(true));
  }

  fieldLeft(field: HTMLElement): void {
    if (this.text?.field === field) {
      const { start, timer } = this.text;
      if (timer) clearTimeout(timer);
      this.text = null;
      this.recordOperation(start);
    }
    if (this.date?.field === field) this.finishDate();
  }

  viewEdit(kind: ViewEditKind, release = false): void {
    if (!this.active) return;
    if (this.view && this.view.kind !== kind) this.finishEdits();
    if (!this.view) this.view = { kind, start: this.fresh(), timer: null };
    const edit = this.view;
    if (edit.timer) clearTimeout(edit.timer);
    edit.timer = null;
    if (kind !== "world-slider" || release) {
      edit.timer = setTimeout(() => {
        if (this.view !== edit) return;
        this.view = null;
        this.recordOperation(edit.start, { keepView: true, viewOnly: true });
      }, VIEW_EDIT_MS);
    }
    this.refresh();
  }

  dateStep(field: HTMLElement): void {
    if (!this.active) return;
    if (this.date && this.date.field !== field) this.finishDate();
    if (!this.date) this.date = { field, start: this.startOperation(), timer: null, changed: false };
    const edit = this.date;
    edit.changed = true;
    if (edit.timer) clearTimeout(edit.timer);
    edit.timer = setTimeout(() => this.finishDate(), DATE_EDIT_MS);
    this.refresh();
  }

  private finishDate(): void {
    const edit = this.date;
    if (!edit) return;
    if (edit.timer) clearTimeout(edit.timer);
    this.date = null;
    this.recordOperation(edit.start);
  }

  private pendingEdit(): boolean {
    return this.text !== null || this.view !== null || (this.date?.changed ?? false);
  }

  refresh(): void {
    const pending = this.pendingEdit();
    this.page.buttons(this.store.canUndo || pending, this.store.canRedo && !pending);
  }

  /** "undo" or "redo"; answers whether it was handled. */
  apply(action: "undo" | "redo", closeMenus: () => void): boolean {
    if (!this.active || this.shell.composing || this.shell.dragging) return false;
    this.finishEdits();
    const before = this.store.current!;
    const snap = action === "undo" ? this.store.undo() : this.store.redo();
    if (!snap) {
      this.refresh();
      return true;
    }
    const view = parseView(snap.view);
    let document: Document | null = null;
    if (snap.document !== before.document) {
      try {
        document = JSON.parse(snap.document) as Document;
      } catch {
        document = null;
      }
      if (!document || !this.shell.check(document)) return this.dropAll();
    }
    if (!view) return this.dropAll();
    this.generation += 1;
    this.current = null;
    closeMenus();
    if (document) this.shell.load(document, true);
    restoreView(this.shell, view, (top) => this.page.scrollTo(top));
    this.refresh();
    this.shell.report(action === "undo" ? "已撤销。" : "已重做。");
    this.shell.publish(snap.document);
    return true;
  }

  private dropAll(): boolean {
    this.store.reset({ document: this.shell.committedText, view: this.viewText() });
    this.refresh();
    return true;
  }

  archive(): HistoryArchive | null {
    if (this.shell.composing || !this.active) return null;
    this.finishEdits();
    const start: Snapshot = this.current ?? this.store.current!;
    const text = this.shell.documentText(true);
    const archive = this.store.archive()!;
    if (text === start.document || textClash(text)) return { ...archive, current: { document: start.document, view: start.view } };
    const copy = new HistoryStore();
    copy.reset(archive.current, archive);
    copy.record({ document: text, view: this.viewText() }, start);
    return copy.archive();
  }
}
