import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { CARET_GONE, copyTitleAction, type MemeWriteTarget } from "../memes/writingPosition";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";

interface MemeInsertion extends MemeWriteTarget {
  text: string;
}

const isInsertion = (v: unknown): v is MemeInsertion => {
  const o = v as MemeInsertion | null;
  return (
    typeof o === "object" &&
    o !== null &&
    typeof o.chapterId === "number" &&
    typeof o.offset === "number" &&
    typeof o.tabId === "string" &&
    typeof o.text === "string"
  );
};

const store = () => useAppStore.getState();

/** Records the target unless it is the one already there; nothing while the memes module is off. */
function setTarget(target: MemeWriteTarget): void {
  const s = store();
  if (!isModuleOn(s.prefs, "memes")) return;
  const old = s.memeWriteTarget as MemeWriteTarget | null;
  if (old && old.chapterId === target.chapterId && old.offset === target.offset && old.draftId === target.draftId && old.tabId === target.tabId) return;
  useAppStore.setState({ memeWriteTarget: target });
}

/** Drops the target when it is this tab's: its chapter is no longer shown there. */
function clearTarget(tabId: string): void {
  if ((store().memeWriteTarget as MemeWriteTarget | null)?.tabId === tabId) useAppStore.setState({ memeWriteTarget: null });
}

export interface MemeHandoverOptions {
  editor: RefObject<ChapterEditorHandle | null>;
  tabId: string;
  active: boolean;
  draftId: number;
  bookPath: string;
  /** The open chapter and its editor epoch; null with none open. */
  chapterId: number | null;
  epoch: number;
  /** The content hash of a chapter's text as the page last read or saved it. */
  storedHash: (chapterId: number) => string | null;
}

/**
 * The write page's side of the memes page: keeps `memeWriteTarget` on the
 * caret of the chapter this tab shows, and only while it shows one, and takes
 * `memeInsertion` in at that caret. The insertion goes in only when neither
 * the editor nor the stored chapter changed since the author placed the
 * caret; otherwise it is refused with an offer to copy the title.
 */
export function useMemeHandover({ editor, tabId, active, draftId, bookPath, chapterId, epoch, storedHash }: MemeHandoverOptions) {
  const insertion = useAppStore((s) => s.memeInsertion);
  const composing = useRef(false);
  const [composeEnded, setComposeEnded] = useState(0);
  const checking = useRef<unknown>(null);

  // The caret as the editor last reported it; read when the author leaves, since a click on the rail need not blur.
  const caret = useRef(0);
  // The editor's document when the author last placed the caret: any change since makes the caret stale.
  const caretDoc = useRef<unknown>(null);
  const wasActive = useRef(false);
  const activeNow = useRef(active);
  activeNow.current = active;
  const noteText = useCallback(() => {
    caretDoc.current = editor.current?.view?.()?.state.doc ?? null;
  }, [editor]);

  useEffect(() => {
    if (!active || chapterId === null) return;
    // A chapter opened or read again while shown: its caret is where the author sees it. Shown
    // again, the tab keeps the caret the author left (showing a tab may place the editor's caret
    // anew), and a chapter read again while hidden keeps the earlier text, so an insertion there is refused.
    if (wasActive.current || caretDoc.current === null) {
      const handle = editor.current;
      if (handle) caret.current = handle.cursorOffset();
      noteText();
    }
    wasActive.current = true;
    setTarget({ chapterId, offset: caret.current, draftId, tabId });
    return () => {
      // Still shown after this change (another chapter, another epoch): the next caret is one the author sees.
      wasActive.current = activeNow.current;
      setTarget({ chapterId, offset: caret.current, draftId, tabId });
    };
  }, [editor, active, chapterId, epoch, draftId, tabId, noteText]);

  // No chapter shown, or the page gone from its tab: there is no caret to insert at.
  useEffect(() => {
    if (chapterId === null) clearTarget(tabId);
  }, [chapterId, tabId]);
  useEffect(() => () => clearTarget(tabId), [tabId]);

  useEffect(() => {
    if (!isInsertion(insertion) || !active) return;
    const drop = (why?: string) => {
      if (store().memeInsertion === insertion) useAppStore.setState({ memeInsertion: null });
      if (why) store().showToast(why, copyTitleAction(insertion.text));
    };
    if (insertion.tabId !== tabId || insertion.draftId !== draftId || insertion.chapterId !== chapterId) return drop(CARET_GONE);
    if (!editor.current?.insertAt || composing.current || checking.current === insertion) return;
    checking.current = insertion;
    const seen = caretDoc.current;
    // The stored chapter is read again: another window may have changed it while this tab was hidden.
    api.getChapter(bookPath, chapterId, draftId).then(
      (stored) => {
        checking.current = null;
        if (store().memeInsertion !== insertion) return;
        const handle = editor.current;
        const doc = handle?.view?.()?.state.doc;
        if (!handle?.insertAt || !seen || seen !== doc || storedHash(chapterId) !== stored.contentHash) return drop(CARET_GONE);
        const at = handle.insertAt(insertion.offset, insertion.text.replace(/[\r\n]+/g, " "));
        // An input method began composing meanwhile: tried again when it ends.
        if (at === null) return;
        drop();
        caret.current = at;
        noteText();
        setTarget({ chapterId, offset: at, draftId, tabId });
      },
      (failure) => {
        checking.current = null;
        drop(errorText(failure));
      },
    );
  }, [editor, insertion, active, draftId, bookPath, chapterId, tabId, composeEnded, storedHash, noteText]);

  /** The editor's caret after a selection change, kept until the author leaves; only a caret the author can see counts. */
  const noteCaret = useCallback(
    (offset: number) => {
      caret.current = offset;
      if (editor.current?.hasFocus()) noteText();
    },
    [editor, noteText],
  );

  /** An input method began or ended a composition; a waiting insertion goes in after its end. */
  const noteComposing = useCallback((now: boolean) => {
    composing.current = now;
    if (!now) setComposeEnded((n) => n + 1);
  }, []);

  return { noteCaret, noteComposing };
}
