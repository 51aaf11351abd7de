import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { fileSelection } from "../write/inspiration/fileSelection";
import { InsertInspirationButton, mentionSearch } from "../write/inspiration/InspirationButton";
import type { LineInsertion } from "../write/inspiration/insertTarget";
import "../write/foreshadow/foreshadow.css";

/** The episode the editor shows, as an inspiration use names it. */
export interface EpisodePlace {
  bookPath: string;
  episodeId: number;
  /** The episode's title as the page shows it. */
  label: string;
}

/** What the footer needs of the line editor. */
export interface LineEditorHandle extends LineInsertion {
  /** The lines joined by line feeds, and the caret's end as an offset into them. */
  text: () => { text: string; at: number };
  focus: () => void;
}

/** The screenplay editor's footer: "💡 灵感" while the inspiration module is on. */
export function EpisodeFooter({ place, editor, editable }: { place: EpisodePlace; editor: LineEditorHandle; editable: boolean }) {
  const draftId = useAppStore((s) => s.draftId);
  const on = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  if (!on) return null;
  return (
    <div className="script-editor-foot">
      <InsertInspirationButton
        key={place.episodeId}
        place={{
          bookPath: place.bookPath,
          draftId,
          target: "script:" + place.episodeId,
          label: place.label,
          view: () => null,
          editable: () => editable,
          lines: () => editor,
        }}
        disabled={!editable}
        search={() => {
          const { text, at } = editor.text();
          return mentionSearch(place.bookPath, text, at);
        }}
        focus={editor.focus}
      />
    </div>
  );
}

const GAP = 46;
const EDGE = 8;

/** "存为灵感" above a line's selected text, while the module is on and the selection is not blank. */
export function LineSelectionMenu({ scroller, composing }: { scroller: RefObject<HTMLElement | null>; composing: RefObject<boolean> }) {
  const on = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  const [shown, setShown] = useState<{ text: string; top: number; left: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!on) return;
    const follow = () => {
      const input = document.activeElement;
      const inside = input instanceof HTMLInputElement && scroller.current?.contains(input);
      const text = inside && !composing.current ? input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0) : "";
      if (!inside || text.trim() === "") return setShown(null);
      const rect = input.getBoundingClientRect();
      setShown({ text, top: rect.top - GAP, left: rect.left });
    };
    document.addEventListener("selectionchange", follow);
    document.addEventListener("focusin", follow);
    document.addEventListener("focusout", follow);
    document.addEventListener("compositionstart", follow);
    document.addEventListener("compositionend", follow);
    return () => {
      document.removeEventListener("selectionchange", follow);
      document.removeEventListener("focusin", follow);
      document.removeEventListener("focusout", follow);
      document.removeEventListener("compositionstart", follow);
      document.removeEventListener("compositionend", follow);
    };
  }, [on, scroller, composing]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !shown) return;
    el.style.left = `${Math.max(EDGE, Math.min(shown.left, window.innerWidth - el.offsetWidth - EDGE))}px`;
    el.style.top = `${Math.max(EDGE, Math.min(shown.top, window.innerHeight - el.offsetHeight - EDGE))}px`;
  }, [shown]);

  if (!on || !shown) return null;
  return (
    <div ref={box} className="foreshadow-bubble" role="toolbar" aria-label="选中文字" style={{ top: shown.top, left: shown.left }}>
      <button
        type="button"
        // The button keeps the line's focus and selection.
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          setShown(null);
          void fileSelection(shown.text);
        }}
      >
        存为灵感
      </button>
    </div>
  );
}
