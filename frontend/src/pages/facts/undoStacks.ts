/**
 * The undo and redo stacks of fact edits. They belong to the window, not to
 * one page, and are forgotten whenever the book, its revision or the draft
 * changes. An entry runs one stored inverse and, when that succeeds, answers
 * the entry that undoes it again.
 */

export type UndoEntry = {
  run: () => Promise<UndoEntry | null>;
};

export const UNDO_LIMIT = 30;

export class UndoStacks {
  private undos: UndoEntry[] = [];
  private redos: UndoEntry[] = [];
  private scope = "";
  private listeners = new Set<() => void>();
  private version = 0;

  /** Empties both stacks when the scope (book, revision, draft) is not the one they were made in. */
  follow(scope: string): void {
    if (scope === this.scope) return;
    this.scope = scope;
    this.undos = [];
    this.redos = [];
    this.changed();
  }

  /** A new edit: its inverse goes on top, the oldest beyond the limit drops, redo is cleared. */
  push(entry: UndoEntry): void {
    this.undos.push(entry);
    if (this.undos.length > UNDO_LIMIT) this.undos.splice(0, this.undos.length - UNDO_LIMIT);
    this.redos = [];
    this.changed();
  }

  canUndo = () => this.undos.length > 0;
  canRedo = () => this.redos.length > 0;
  isNewest = (entry: UndoEntry) => this.undos[this.undos.length - 1] === entry;
  sizes = () => ({ undo: this.undos.length, redo: this.redos.length });

  /** Runs the newest undo; only success moves it across. */
  undo(): Promise<boolean> {
    return this.step(this.undos, this.redos);
  }

  redo(): Promise<boolean> {
    return this.step(this.redos, this.undos);
  }

  private async step(from: UndoEntry[], to: UndoEntry[]): Promise<boolean> {
    const entry = from[from.length - 1];
    if (!entry) return false;
    const scope = this.scope;
    const next = await entry.run();
    // A change of book or draft meanwhile already emptied the stacks.
    if (!next || scope !== this.scope || from[from.length - 1] !== entry) return false;
    from.pop();
    to.push(next);
    if (to.length > UNDO_LIMIT) to.splice(0, to.length - UNDO_LIMIT);
    this.changed();
    return true;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getVersion = () => this.version;

  private changed() {
    this.version++;
    for (const l of this.listeners) l();
  }
}

export const factUndo = new UndoStacks();
