import { afterNextFrame } from "./afterFrame";
import type { EditCounts } from "./textCounts";

/** The text and counts an editor hands on. */
export interface EditorReport {
  text: string;
  counts: EditCounts;
}

/**
 * When the editor's text reaches the page: what the browser's input events of
 * a keystroke bring waits until that keystroke's frame is drawn (reading the
 * whole text and the page's bookkeeping of it are not the editor's work), one
 * report for the keys of a frame; any other edit is told at once.
 */
export class TypedReport {
  /** Set while a keystroke's input event is handled, whose change the view reads then. */
  typing = false;
  private due = false;
  private cancel: (() => void) | null = null;
  // The report due when a composition began, as it stood then; told later, outside the composition's events.
  private beforeComposition: EditorReport | null = null;

  constructor(
    private readonly current: () => EditorReport | null,
    private readonly tell: (report: EditorReport) => void,
  ) {}

  /** The text changed. */
  changed(): void {
    // What stood before a composition goes first, on its own.
    if (this.beforeComposition) this.flush();
    this.due = true;
    if (this.typing) this.cancel ??= afterNextFrame(() => this.flush());
    else this.flush();
  }

  /** A composition begins: a report still due is taken as the text stands now. */
  composing(): void {
    if (this.due && !this.beforeComposition) this.beforeComposition = this.current();
  }

  /** Tells at once what is due. */
  flush(): void {
    this.cancel?.();
    this.cancel = null;
    if (!this.due) return;
    const due = this.beforeComposition ?? this.current();
    this.beforeComposition = null;
    if (!due) return;
    this.due = false;
    this.tell(due);
  }
}
