import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { homeApi } from "../../../bridge";
import type { InspirationItem } from "../../../bridge/wireInspiration";
import { useAppStore } from "../../../store/appStore";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { cursorContext, insertableText } from "./insertText";
import { insertAndMark, registerInsertionTarget, type InsertionTarget } from "./insertTarget";
import { InspirationPicker } from "./InspirationPicker";
import "../../inspiration/inspiration.css";
import "./inspirationPicker.css";

const LEFT_EDGE = 12;
const RIGHT_ROOM = 430;
const ABOVE = 8;

const store = () => useAppStore.getState();

interface Props {
  editor: RefObject<ChapterEditorHandle | null>;
  bookPath: string;
  draftId: number;
  chapterId: number;
  label: string;
  readOnly: boolean;
}

/** The first card name found in the text around `at`, else an empty search. */
export async function mentionSearch(bookPath: string, text: string, at: number): Promise<string> {
  const context = cursorContext(text, at);
  try {
    const hits = await homeApi.findMentions(bookPath, context);
    return hits.length > 0 ? context.slice(hits[0].start, hits[0].end) : "";
  } catch {
    return "";
  }
}

/** The first card name found around the cursor, else an empty search. */
export async function firstSearch(bookPath: string, editor: ChapterEditorHandle | null): Promise<string> {
  const view = editor?.view?.();
  if (!editor || !view) return "";
  return mentionSearch(bookPath, editor.text(), editor.cursorOffset());
}

/** "💡 灵感" under the chapter editor: a picker above it that inserts an item at the cursor. */
export function InspirationButton({ editor, bookPath, draftId, chapterId, label, readOnly }: Props) {
  return (
    <InsertInspirationButton
      place={{
        bookPath,
        draftId,
        target: "chapter:" + chapterId,
        label: label.trim() || "正文",
        view: () => editor.current?.view?.() ?? null,
        editable: () => !readOnly && !!editor.current,
      }}
      disabled={readOnly}
      search={() => firstSearch(bookPath, editor.current)}
      focus={() => editor.current?.view?.()?.focus()}
    />
  );
}

/**
 * The footer button of an editor: registers the editor as the insertion
 * target while mounted, and opens the picker above itself.
 */
export function InsertInspirationButton({
  place,
  disabled,
  search,
  focus,
}: {
  place: InsertionTarget;
  disabled: boolean;
  /** The picker's first search. */
  search: () => Promise<string>;
  /** Gives the editor the focus back. */
  focus: () => void;
}) {
  const [open, setOpen] = useState<{ first: string; left: number; bottom: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const busy = useRef(false);
  const [target] = useState<InsertionTarget>(() => ({ ...place }));
  Object.assign(target, place);
  useEffect(() => registerInsertionTarget(target), [target]);

  const close = () => {
    setOpen(null);
    focus();
  };
  const closeRef = useRef(close);
  closeRef.current = close;
  const toggle = async () => {
    if (open) return close();
    const first = await search();
    const rect = button.current!.getBoundingClientRect();
    const left = Math.max(LEFT_EDGE, Math.min(rect.left, window.innerWidth - RIGHT_ROOM));
    setOpen({ first, left, bottom: window.innerHeight - rect.top + ABOVE });
  };

  useLayoutEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.isComposing || e.keyCode === 229 || busy.current) return;
      e.preventDefault();
      closeRef.current();
    };
    const onPress = (e: PointerEvent) => {
      const inside = popover.current?.contains(e.target as Node) || button.current?.contains(e.target as Node);
      if (!inside && !busy.current) closeRef.current();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPress, true);
    popover.current?.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [open]);

  const pick = async (item: InspirationItem) => {
    const text = insertableText(item);
    if (!text) return;
    busy.current = true;
    try {
      const failed = await insertAndMark(target, item.id, text);
      store().showToast(failed ?? "已插入灵感");
      setOpen(null);
    } finally {
      busy.current = false;
    }
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="write-inspiration"
        aria-expanded={open !== null}
        disabled={disabled}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => void toggle()}
      >
        💡 灵感
      </button>
      {open && (
        <div ref={popover} className="insp-popover" role="dialog" aria-label="插入灵感" style={{ left: open.left, bottom: open.bottom }}>
          <h3>插入灵感</h3>
          <InspirationPicker first={open.first} actionLabel="插入" onPick={pick} />
        </div>
      )}
    </>
  );
}
