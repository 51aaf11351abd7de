import { useEffect } from "react";
import { api, subscribe } from "../bridge";
import { OPEN_BOOK_CHANGED, type OpenBookChanged } from "../bridge/wire";
import { useAppStore } from "../store/appStore";
import { runBookAction } from "../store/bookAction";
import type { BookElsewhere } from "../store/bookSlice";
import { switchBook } from "../store/navigation";

const state = () => useAppStore.getState();

/** The parts of a path, as the back end compares them: either slash separates, empty and "." parts do not count. */
function pathParts(path: string): string[] {
  return path.split(/[\\/]+/).filter((part, index) => part !== "." && (part !== "" || index === 0));
}

export function samePath(a: string, b: string): boolean {
  const x = pathParts(a);
  const y = pathParts(b);
  return x.length === y.length && x.every((part, k) => part === y[k]);
}

/** How the open book told by the event differs from what this window shows; null when it is the same. */
export function elsewhereOf(change: OpenBookChanged, shown: { path: string; draftId: number }): BookElsewhere | null {
  if (typeof change.bookPath !== "string") return "closed";
  if (!samePath(change.bookPath, shown.path)) return "book";
  return typeof change.draftId === "number" && change.draftId !== shown.draftId ? "draft" : null;
}

/**
 * Takes the news that the open book or draft changed. Judged after the
 * window's own guarded steps, so a switch this window makes itself is seen
 * with its answer installed (and one still running skips the judgement).
 * A window left behind writes what it holds at once: what the book no
 * longer takes is then offered for copying, instead of after more typing.
 */
export function takeOpenBookChange(change: OpenBookChanged): Promise<boolean> {
  return runBookAction(
    () => {
      const s = state();
      if (!s.book || typeof change !== "object" || change === null) return;
      const elsewhere = elsewhereOf(change, { path: s.book.path, draftId: s.draftId });
      if (elsewhere === s.bookElsewhere) return;
      s.setBookElsewhere(elsewhere);
      // Refused saves keep their text for copying; nothing here waits on that.
      if (elsewhere) s.flushPending().catch(() => {});
    },
    { shouldFlush: false },
  );
}

/** Listens for the open book changing elsewhere while a book is shown. */
export function useOpenBookFollow(): void {
  useEffect(() => subscribe<OpenBookChanged>(OPEN_BOOK_CHANGED, (change) => void takeOpenBookChange(change)), []);
}

/** Shows what is open now: the current book and draft, or the welcome page when none is. */
export function followOpenBook(): Promise<boolean> {
  return switchBook(state().bookRevision, () => api.currentBook().catch(() => null), true);
}
