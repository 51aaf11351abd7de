// The screenplay editor's edits with their undo history. Every change of the
// lines goes through the session (and so to the save queue); this keeps the
// rows before each step so that undo and redo can put them back.
import { useState } from "react";
import { applyLineKey, insertLines, newScene, type Caret, type Focus, type LineKey } from "./lineKeys";
import type { Row } from "./scriptLines";
import type { ScriptSession } from "./scriptSession";

const DEPTH = 200;

interface Step {
  rows: Row[];
  caret: Caret;
}

export interface EditorActions {
  /** Typing in line `index`; `caret` is where the caret stood before. */
  setText: (index: number, text: string, caret: Caret) => void;
  lineKey: (caret: Caret, key: LineKey) => Focus;
  newScene: (caret: Caret) => Focus;
  splitRow: (index: number, caret: number) => void;
  joinRow: (index: number) => void;
  /** Inserts text at the caret as a step of its own; throws the author's text when it cannot. */
  insert: (caret: Caret, text: string) => Focus;
  undo: (caret: Caret) => Focus | null;
  redo: (caret: Caret) => Focus | null;
  /** The caret came to line `index`. */
  focusRow: (index: number) => void;
}

export class LineEditing implements EditorActions {
  private past: Step[] = [];
  private future: Step[] = [];
  // The line of the typing run the last step belongs to.
  private typing: number | null = null;
  private known: Row[] | null = null;
  private episode: number | null = null;

  constructor(private readonly session: ScriptSession) {}

  /** Lines read anew or changed elsewhere make the history void. */
  private sync(): Row[] | null {
    const { rows, selectedId } = this.session.getState();
    if (rows !== this.known || selectedId !== this.episode) {
      this.past = [];
      this.future = [];
      this.typing = null;
      this.known = rows;
      this.episode = selectedId;
    }
    return rows;
  }

  private step(caret: Caret, change: (rows: Row[]) => Row[] | void, typing: number | null = null): void {
    const before = this.sync();
    if (!before) return;
    const made = change(before);
    if (made && made !== before) this.session.edit(made);
    const after = this.session.getState().rows;
    if (after === before) return;
    if (typing === null || typing !== this.typing) this.past.push({ rows: before, caret });
    if (this.past.length > DEPTH) this.past.shift();
    this.future = [];
    this.typing = typing;
    this.known = after;
  }

  setText = (index: number, text: string, caret: Caret): void => this.step(caret, () => this.session.setText(index, text), index);

  lineKey = (caret: Caret, key: LineKey): Focus => {
    let focus: Focus = { row: caret.row, caret: caret.start };
    this.step(caret, (rows) => {
      const made = applyLineKey(rows, caret.row, caret.start, key);
      focus = made.focus;
      return made.rows;
    });
    return focus;
  };

  newScene = (caret: Caret): Focus => {
    let focus: Focus = { row: caret.row, caret: caret.start };
    this.step(caret, (rows) => {
      const made = newScene(rows, caret.row, caret.start);
      focus = made.focus;
      return made.rows;
    });
    return focus;
  };

  splitRow = (index: number, at: number): void => this.step({ row: index, start: at, end: at }, () => this.session.splitRow(index, at));

  joinRow = (index: number): void => this.step({ row: index, start: 0, end: 0 }, () => this.session.joinRow(index));

  insert = (caret: Caret, text: string): Focus => {
    const rows = this.sync();
    if (!rows) throw "当前编辑器无法插入灵感。";
    const made = insertLines(rows, caret, text);
    this.step(caret, () => made.rows);
    return made.focus;
  };

  private travel(from: Step[], to: Step[], caret: Caret): Focus | null {
    const rows = this.sync();
    const back = from.pop();
    if (!rows || !back) return null;
    to.push({ rows, caret });
    this.typing = null;
    this.known = back.rows;
    this.session.edit(back.rows);
    return { row: back.caret.row, caret: back.caret.start };
  }

  undo = (caret: Caret): Focus | null => this.travel(this.past, this.future, caret);
  redo = (caret: Caret): Focus | null => this.travel(this.future, this.past, caret);

  focusRow = (index: number): void => {
    if (index !== this.typing) this.typing = null;
    this.session.focusRow(index);
  };
}

/** The editing of the session's open episode, one for the page's life. */
export function useLineEditing(session: ScriptSession): LineEditing {
  const [editing] = useState(() => new LineEditing(session));
  return editing;
}
