// The margin's drags: passages dragged from the text onto a clue's note to
// join it, and clue notes dragged onto one another to merge, each confirmed
// in the drop dialog before anything is written.
import { useEffect, useRef, useState, type DragEvent, type RefObject } from "react";
import type { EditorView } from "@tiptap/pm/view";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import { useAppStore } from "../../../store/appStore";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { editorSelection } from "./editorTracking";
import type { ClueNote } from "./marginLayout";
import { ALREADY_IN_CLUE, checkDrop, LABELS, TEXT_MOVED, type DropIntent } from "./marginEdits";
import { classifySelection, type ChapterNumbering, type ClueRecord, type MarginRecords, type TextSelection } from "./tracking";
import type { useMarginEdits } from "./useMarginEdits";

export const SELECTION_TYPE = "application/x-quillstead-foreshadow-selection";
export const NOTE_TYPE = "application/x-quillstead-foreshadow";

const store = () => useAppStore.getState();

type Drag = { kind: "text"; token: string; selection: TextSelection } | { kind: "note"; clueId: number };
export type DropDialogState =
  | { kind: "add"; target: ClueNote; selection: TextSelection }
  | { kind: "merge"; target: ClueNote; source: number | null; choices: ClueRecord[]; selection: TextSelection | null };

let dragCounter = 0;

export interface MarginDropsInput {
  editor: RefObject<ChapterEditorHandle | null>;
  view: EditorView | null;
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  cleared: () => readonly ClearedAnchor[];
  composing: boolean;
  shown: MarginRecords;
  edits: ReturnType<typeof useMarginEdits>;
}

export function useMarginDrops({ editor, view, bookPath, chapterId, numbering, cleared, composing, shown, edits }: MarginDropsInput) {
  const { busy, runner, place, session, freshChapter, editing } = edits;
  const [dropDialog, setDropDialog] = useState<DropDialogState | null>(null);
  const [dropError, setDropError] = useState<string | null>(null);
  const [dropRunning, setDropRunning] = useState(false);
  const [mergeTarget, setMergeTarget] = useState<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState(false);

  // Text drags from the editor carry the selection type with a token.
  useEffect(() => {
    if (!view) return;
    const dom = view.dom;
    const start = (e: globalThis.DragEvent) => {
      if (composing || view.composing) return;
      const selection = editorSelection(view);
      if (!selection) return;
      const token = String(++dragCounter);
      drag.current = { kind: "text", token, selection };
      setDragging(true);
      try {
        e.dataTransfer?.setData(SELECTION_TYPE, token);
      } catch {
        // The kept drag is enough where the engine refuses the data.
      }
    };
    const end = () => {
      drag.current = null;
      setDragging(false);
      setMergeTarget(null);
    };
    dom.addEventListener("dragstart", start);
    document.addEventListener("dragend", end, true);
    document.addEventListener("drop", end);
    return () => {
      dom.removeEventListener("dragstart", start);
      document.removeEventListener("dragend", end, true);
      document.removeEventListener("drop", end);
    };
  }, [view, composing]);

  // Drops.
  const accepts = (e: DragEvent, note: ClueNote): boolean => {
    const kept = drag.current;
    if (!kept || busy || dropDialog || editing) return false;
    const types = Array.from(e.dataTransfer?.types ?? []);
    if (kept.kind === "note") return kept.clueId !== note.clueId && (types.length === 0 || types.includes(NOTE_TYPE));
    return types.length === 0 || types.includes(SELECTION_TYPE);
  };
  const over = (e: DragEvent, note: ClueNote) => {
    if (!accepts(e, note)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = drag.current?.kind === "text" ? "copy" : "move";
    if (mergeTarget !== note.key) setMergeTarget(note.key);
  };
  const drop = (e: DragEvent, note: ClueNote) => {
    const kept = drag.current;
    if (!kept || !accepts(e, note)) return;
    e.preventDefault();
    let carried = "";
    try {
      carried = e.dataTransfer?.getData(kept.kind === "text" ? SELECTION_TYPE : NOTE_TYPE) ?? "";
    } catch {
      carried = "";
    }
    const expected = kept.kind === "text" ? kept.token : String(kept.clueId);
    if (carried !== "" && carried !== expected) return;
    drag.current = null;
    setDragging(false);
    setMergeTarget(null);
    setDropError(null);
    if (kept.kind === "note") {
      setDropDialog({ kind: "merge", target: note, source: kept.clueId, choices: [], selection: null });
      return;
    }
    const now = editor.current?.text();
    if (now === undefined || now !== kept.selection.text) {
      store().showToast(TEXT_MOVED);
      return;
    }
    const found = classifySelection(shown.clues, { start: kept.selection.start, end: kept.selection.end });
    if (found.kind === "fresh") setDropDialog({ kind: "add", target: note, selection: kept.selection });
    else if (found.kind === "existing") {
      if (found.record.clueId === note.clueId) store().showToast(ALREADY_IN_CLUE);
      else setDropDialog({ kind: "merge", target: note, source: found.record.clueId, choices: [], selection: kept.selection });
    } else {
      const choices = found.records.filter((r) => r.clueId !== note.clueId);
      if (choices.length === 0) store().showToast(ALREADY_IN_CLUE);
      else setDropDialog({ kind: "merge", target: note, source: choices.length === 1 ? choices[0].clueId : null, choices, selection: kept.selection });
    }
  };
  const confirmDrop = async () => {
    const d = dropDialog;
    if (!d || (d.kind === "merge" && d.source === null)) return;
    setDropRunning(true);
    setDropError(null);
    const at = place();
    const target = d.target;
    try {
      if (d.kind === "merge" && d.selection === null) {
        const source = d.source!;
        await runner.run(at, LABELS.merge, () => api.foreshadowMergeClues(bookPath, session(), source, target.clueId));
      } else {
        const selection = d.selection!;
        const intent: DropIntent = d.kind === "add" ? { kind: "add" } : { kind: "merge", sourceClueId: d.source! };
        await runner.run(at, d.kind === "add" ? LABELS.add : LABELS.merge, async () => {
          const [chapter, registry] = await Promise.all([api.getChapter(bookPath, chapterId), freshChapter()]);
          const edit = checkDrop(
            { content: chapter.content, registry },
            chapterId,
            numbering,
            cleared(),
            { clueId: target.clueId, anchorId: target.record.anchorId },
            selection,
            intent,
          );
          return edit.kind === "add"
            ? api.foreshadowAddCluePassage(bookPath, edit.session, target.clueId, edit.passage)
            : api.foreshadowMergeClues(bookPath, edit.session, edit.sourceClueId, target.clueId);
        });
      }
      setDropDialog(null);
    } catch (failure) {
      setDropError(errorText(failure));
    } finally {
      setDropRunning(false);
    }
  };

  return { drag, dragging, setDragging, dropDialog, setDropDialog, dropError, dropRunning, mergeTarget, setMergeTarget, over, drop, confirmDrop };
}
