import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { isModuleOn, useAppStore } from "../../store/appStore";
import type { MemeWriteTarget } from "../memes/writingPosition";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";

const OPEN_FAILED = "未能打开刚才的正文位置";

interface MemeInsertion extends MemeWriteTarget {
  text: string;
}

const isInsertion = (v: unknown): v is MemeInsertion => {
  const o = v as MemeInsertion | null;
  return typeof o === "object" && o !== null && typeof o.chapterId === "number" && typeof o.offset === "number" && typeof o.text === "string";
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

export interface MemeHandoverOptions {
  editor: RefObject<ChapterEditorHandle | null>;
  tabId: string;
  active: boolean;
  draftId: number;
  /** The open chapter and its editor epoch; null with none open. */
  chapterId: number | null;
  epoch: number;
  /** Whether the catalogue is being read, and the ids it holds. */
  loading: boolean;
  chapterIds: number[];
}

/**
 * The write page's side of the memes page: keeps `memeWriteTarget` on the
 * caret of the open chapter, and takes `memeInsertion` in at that place once
 * the chapter is open and no input method composes. An insertion waiting for
 * its chapter is dropped when another chapter opens or the page is left.
 */
export function useMemeHandover({ editor, tabId, active, draftId, chapterId, epoch, loading, chapterIds }: MemeHandoverOptions) {
  const insertion = useAppStore((s) => s.memeInsertion);
  const composing = useRef(false);
  const [composeEnded, setComposeEnded] = useState(0);
  // The open chapter when the waiting insertion arrived.
  const arrivedOn = useRef<{ insertion: unknown; chapterId: number | null } | null>(null);

  // The caret as the editor last reported it; read when the author leaves, since a click on the rail need not blur.
  const caret = useRef(0);
  useEffect(() => {
    if (!active || chapterId === null) return;
    const handle = editor.current;
    if (handle) caret.current = handle.cursorOffset();
    setTarget({ chapterId, offset: caret.current, draftId, tabId });
    return () => setTarget({ chapterId, offset: caret.current, draftId, tabId });
  }, [editor, active, chapterId, epoch, draftId, tabId]);

  useEffect(() => {
    if (!isInsertion(insertion)) {
      arrivedOn.current = null;
      return;
    }
    const drop = (why?: string) => {
      arrivedOn.current = null;
      if (store().memeInsertion === insertion) useAppStore.setState({ memeInsertion: null });
      if (why) store().showToast(why);
    };
    if (arrivedOn.current?.insertion !== insertion) {
      // Only the write page shown takes it in.
      if (!active) return;
      arrivedOn.current = { insertion, chapterId };
    }
    if (!active || insertion.draftId !== draftId) return drop();
    if (chapterId === insertion.chapterId) {
      const handle = editor.current;
      if (!handle?.insertAt || composing.current) return;
      const at = handle.insertAt(insertion.offset, insertion.text.replace(/[\r\n]+/g, " "));
      if (at === null) return;
      drop();
      caret.current = at;
      setTarget({ chapterId, offset: at, draftId, tabId });
      return;
    }
    if (chapterId !== arrivedOn.current.chapterId) return drop();
    if (!loading && !chapterIds.includes(insertion.chapterId)) drop(OPEN_FAILED);
  }, [editor, insertion, active, draftId, chapterId, epoch, loading, chapterIds, tabId, composeEnded]);

  /** The editor's caret after a selection change, kept until the author leaves. */
  const noteCaret = useCallback((offset: number) => {
    caret.current = offset;
  }, []);

  /** An input method began or ended a composition; a waiting insertion goes in after its end. */
  const noteComposing = useCallback((now: boolean) => {
    composing.current = now;
    if (!now) setComposeEnded((n) => n + 1);
  }, []);

  return { noteCaret, noteComposing };
}
