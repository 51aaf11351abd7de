import { useCallback, useEffect, useMemo, useRef, type RefObject } from "react";
import type { ChapterView } from "../../bridge/api";
import type { ChapterSession } from "./chapterSession";

/**
 * Renaming a chapter from the catalogue: the chapter opens (unless it is
 * open) and its title field takes the focus with the title selected, so
 * typing replaces it. `cancel` drops a rename still waiting for its chapter.
 */
export function useTitleRename(session: ChapterSession, page: RefObject<HTMLElement | null>, chapter: ChapterView | null, epoch: number) {
  const waiting = useRef<number | null>(null);
  const focusTitle = useCallback(() => {
    const field = page.current?.querySelector<HTMLInputElement>(".chapter-title-field");
    field?.focus();
    field?.select();
  }, [page]);

  // After the page's own focus effects, so the title keeps the focus the editor would take.
  useEffect(() => {
    if (waiting.current === null || chapter?.id !== waiting.current) return;
    waiting.current = null;
    focusTitle();
  }, [chapter, epoch, focusTitle]);

  return useMemo(
    () => ({
      start: (id: number) => {
        if (id === session.openChapterId()) {
          waiting.current = null;
          focusTitle();
        } else {
          waiting.current = id;
          session.open(id);
        }
      },
      cancel: () => {
        waiting.current = null;
      },
    }),
    [session, focusTitle],
  );
}
