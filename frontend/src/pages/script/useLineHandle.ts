// The line editor's side that others talk to: the browser's own undo and
// redo inputs, whether an input method composes, and the handle through which
// the footer's picker and the reading companion insert at the caret.
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { CANNOT_INSERT } from "../write/inspiration/insertText";
import type { LineEditorHandle } from "./EpisodeFooter";
import type { EditorActions } from "./lineEditing";
import type { Caret, EditorKey } from "./lineKeys";
import type { Row } from "./scriptLines";

/** Which way the browser's own undo and redo inputs go. */
const HISTORY_INPUTS: Record<string, "undo" | "redo"> = { historyUndo: "undo", historyRedo: "redo" };

export function useLineHandle({
  scroller,
  rowsRef,
  caretRef,
  actions,
  run,
  focusAt,
  applyFocus,
}: {
  scroller: RefObject<HTMLElement | null>;
  rowsRef: RefObject<Row[]>;
  caretRef: RefObject<Caret>;
  actions: EditorActions;
  run: (key: EditorKey, caret: Caret) => void;
  /** Asks for the caret at a line; it moves there once the line is drawn. */
  focusAt: RefObject<(row: number, caret: number) => void>;
  /** Moves the caret asked for now, where its line is drawn. */
  applyFocus: RefObject<() => void>;
}): { handle: LineEditorHandle; composing: RefObject<boolean> } {
  const composing = useRef(false);

  // The browser's own undo (its menu, say) goes through the same history as the keys.
  useEffect(() => {
    const node = scroller.current;
    if (!node) return;
    const onInput = (e: InputEvent) => {
      const key = HISTORY_INPUTS[e.inputType];
      if (!key) return;
      e.preventDefault();
      run(key, caretRef.current);
    };
    const compose = (e: CompositionEvent) => {
      composing.current = e.type === "compositionstart";
    };
    node.addEventListener("beforeinput", onInput);
    node.addEventListener("compositionstart", compose);
    node.addEventListener("compositionend", compose);
    return () => {
      node.removeEventListener("beforeinput", onInput);
      node.removeEventListener("compositionstart", compose);
      node.removeEventListener("compositionend", compose);
    };
  }, [scroller, caretRef, run]);

  // The focused line's own selection when it has the focus, else the one kept.
  const liveCaret = useMemo(
    () => (): Caret => {
      const input = document.activeElement;
      if (!(input instanceof HTMLInputElement) || !scroller.current?.contains(input)) return caretRef.current;
      const row = Number(input.closest<HTMLElement>("[data-row]")?.dataset.row);
      if (!Number.isNaN(row)) caretRef.current = { row, start: input.selectionStart ?? 0, end: input.selectionEnd ?? 0 };
      return caretRef.current;
    },
    [scroller, caretRef],
  );

  const handle = useMemo<LineEditorHandle>(
    () => ({
      insert: (text) => {
        if (composing.current) throw CANNOT_INSERT;
        const focus = actions.insert(liveCaret(), text);
        focusAt.current(focus.row, focus.caret);
      },
      state: () => {
        const { row, start, end } = liveCaret();
        return [rowsRef.current, row, start, end];
      },
      text: () => {
        const lines = rowsRef.current.map((r) => r.text);
        const { row, end } = liveCaret();
        const at = lines.slice(0, row).reduce((sum, line) => sum + line.length + 1, 0) + Math.min(end, lines[row]?.length ?? 0);
        return { text: lines.join("\n"), at };
      },
      // Nothing else draws the editor again when the picker closes.
      focus: () => {
        focusAt.current(caretRef.current.row, caretRef.current.end);
        applyFocus.current();
      },
    }),
    [actions, liveCaret, rowsRef, caretRef, focusAt, applyFocus],
  );

  return { handle, composing };
}
