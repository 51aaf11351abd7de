import type { EditorView } from "@tiptap/pm/view";
import { useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import { useAppStore } from "../../../store/appStore";
import { docToText, posToOffset } from "../../write/editor/ChapterEditor";
import type { UndoMarker } from "../../write/foreshadow/registerFlow";
import { selectionToSourceInput, type TextSelection } from "../../write/foreshadow/tracking";
import { runForeshadowEdit } from "../undoStack";
import { clearRepointRequest, readRepointRequest, type RepointRequest } from "./passageHost";
import "./passage.css";

export const REPOINTED = "已改为所选原文";
export const SELECT_FIRST = "请先在正文中选中新的原文";
export const SELECTION_CHANGED = "选中的原文已变化，请重新选择";

const store = () => useAppStore.getState();

/** The editor's selection as plain text offsets, focused or not; null when empty or blank. */
function selectionOf(view: EditorView): TextSelection | null {
  const { from, to, empty } = view.state.selection;
  if (empty) return null;
  const doc = view.state.doc;
  const text = docToText(doc);
  const start = posToOffset(doc, from);
  const end = posToOffset(doc, to);
  return text.slice(start, end).trim() === "" ? null : { text, start, end };
}

/** Something modal that owns the Escape key. */
const modalOpen = () => document.querySelector('[aria-modal="true"], [role="menu"]') !== null;

export interface RepointBarProps {
  bookPath: string;
  /** The novel chapter open in the editor. */
  chapterId: number | null;
  view: () => EditorView | null;
  openChapterId: () => number | null;
  undoMarker: () => UndoMarker;
}

/** While a new passage is being picked for a registered one: the prompt and "改为这段". */
export function RepointBar({ bookPath, chapterId, view, openChapterId, undoMarker }: RepointBarProps) {
  const raw = useAppStore((s) => s.foreshadowRepoint);
  const request = readRepointRequest(raw);
  const [sending, setSending] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  useEffect(() => {
    if (!request) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.isComposing || e.keyCode === 229 || e.defaultPrevented || modalOpen()) return;
      e.preventDefault();
      clearRepointRequest(raw as RepointRequest);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [request !== null, raw]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!request) return null;
  const editor = view();
  const readOnly = !!editor && !editor.editable;
  const usable = !!editor && !readOnly && chapterId !== null;

  const send = async () => {
    const asked = raw as RepointRequest;
    const editorView = view();
    if (!editorView || chapterId === null) return;
    const selection = selectionOf(editorView);
    if (!selection) {
      editorView.focus();
      store().showToast(SELECT_FIRST);
      return;
    }
    const same = () => store().foreshadowRepoint === asked;
    const marker = undoMarker();
    setSending(true);
    try {
      await runForeshadowEdit(
        bookPath,
        async () => {
          if (openChapterId() !== chapterId) throw SELECTION_CHANGED;
          const chapter = await api.getChapter(bookPath, chapterId);
          const passage = selectionToSourceInput(chapterId, chapter.content, selection);
          if (!passage) throw SELECTION_CHANGED;
          const answer = await api.foreshadowRepoint(bookPath, asked.session, asked.anchorId, passage);
          if (answer.undo && store().book?.path === bookPath) marker.committed();
          return answer;
        },
        marker.order,
        REPOINTED,
      );
      if (same()) clearRepointRequest(asked);
    } catch (failure) {
      if (same()) store().showToast(errorText(failure));
    } finally {
      if (live.current) setSending(false);
    }
  };

  return (
    <div className="repoint-bar" role="region" aria-label="重新选原文">
      <span>{readOnly ? "请打开可编辑的正文，再选新的原文" : "选中新的原文后点「改为这段」"}</span>
      <button
        type="button"
        className="is-primary"
        disabled={sending || !usable}
        // The editor keeps its focus and selection.
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => void send()}
      >
        改为这段
      </button>
      <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => clearRepointRequest(raw as RepointRequest)}>
        取消
      </button>
    </div>
  );
}
