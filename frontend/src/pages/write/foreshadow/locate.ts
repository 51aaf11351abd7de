// Jumping from a foreshadow note to its passage: the chapter is read as
// stored, the passage found in it, and the write page opens the chapter with
// the passage selected.
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { notePage } from "../writeActions";
import { norm, savedSpanOfAnchor, type Span } from "./tracking";

export const PASSAGE_MOVED = "原文已经变动，请在伏笔页核对。";

export type LocateTarget =
  { chapterId: number; anchorId: number; quote?: string } | { chapterId: number; start: number; end: number; quote: string; live: boolean };

/** What locating needs of the write page. */
export interface LocatePage {
  openChapterId(): number | null;
  /** The editor's text of the open chapter. */
  editorText(): string | null;
  /** Moves whenever the page opens another chapter or view. */
  generation(): number;
  /** Opens the chapter (or stays in it) with the span selected. */
  open(chapterId: number, span: Span): void;
  /** Reads the open chapter's registry snapshot again. */
  reloadSnapshot(): void;
}

const store = () => useAppStore.getState();

/** Answers whether the passage was found and shown; a passage that moved says so in a toast. */
export async function locatePassage(page: LocatePage, target: LocateTarget, found?: () => void): Promise<boolean> {
  const guard = notePage();
  if (!guard) return false;
  const generation = page.generation();
  const still = () => guard.valid() && page.generation() === generation;
  await store().flushPending();
  if (!still()) return false;
  try {
    const chapterRead = api.getChapter(guard.bookPath, target.chapterId);
    const registryRead = "anchorId" in target ? api.foreshadowChapterRegistry(guard.bookPath, target.chapterId) : null;
    const [chapter, registry] = await Promise.all([chapterRead, registryRead]);
    if (!still()) return false;
    let anchor: Pick<AnchorView, "chapterId" | "start" | "end" | "quote" | "live"> | undefined;
    if ("anchorId" in target) {
      anchor = registry?.anchors.find((a) => a.id === target.anchorId);
      if (anchor && target.quote !== undefined && norm(anchor.quote) !== norm(target.quote)) anchor = undefined;
    } else {
      anchor = target;
    }
    const span = anchor && anchor.chapterId === target.chapterId ? savedSpanOfAnchor(chapter.content, anchor as AnchorView) : null;
    const open = page.openChapterId() === target.chapterId;
    if (!span || (open && page.editorText() !== norm(chapter.content))) {
      page.reloadSnapshot();
      store().showToast(PASSAGE_MOVED);
      return false;
    }
    found?.();
    page.open(target.chapterId, { start: span.start, end: span.end });
    return true;
  } catch (failure) {
    if (still()) store().showToast(errorText(failure));
    return false;
  }
}
