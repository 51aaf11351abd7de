// A page's read kept across its visits, so that a return to the page reads
// nothing when nothing it shows has changed. A read is kept for one book
// session: ids in it are those the open book handed out. Whatever may have
// changed what the page shows (a store change the page names, chapter text
// written in any window) drops every kept read of that kind; a read sent
// before such a change is not kept.
import { subscribe, type Subscription } from "../bridge/events";
import { CHAPTER_TEXT_CHANGED, type ChapterTextChanged } from "../bridge/wireChapters";
import { useAppStore, type AppState } from "./appStore";

export interface KeptReads<T> {
  /** The mark to give `keep` for a read sent now. */
  mark(): number;
  /** The read kept under `key` for the open book session, if nothing changed since it was sent. */
  kept(bookPath: string, key: string): T | null;
  /** Keeps `value` (sent at `mark`) unless something changed after it was sent. */
  keep(bookPath: string, key: string, value: T, mark: number): void;
  /** Drops every kept read and hears events afresh from the next use (a failed read, a test's fresh start). */
  forget(): void;
}

type Listed = readonly { id: number; title: string }[] | undefined;
/** A catalogue seen for the first time is no change; one listed again with other titles or order is. */
export const listChanged = (now: Listed, before: Listed) =>
  !!before && now !== before && (!now || now.length !== before.length || now.some((c, i) => c.id !== before[i].id || c.title !== before[i].title));

/** Reads of one kind, dropped whenever `mayHaveChanged(s, prev)` holds for a store change or chapter text changes. */
export function keptReads<T>(mayHaveChanged: (s: AppState, prev: AppState) => boolean): KeptReads<T> {
  const reads = new Map<string, T>();
  let owner = "";
  let changes = 0;
  let textEvents: Subscription | null = null;
  const changed = () => {
    changes += 1;
    reads.clear();
  };
  useAppStore.subscribe((s, prev) => {
    if (s.book !== prev.book || s.bookRevision !== prev.bookRevision || mayHaveChanged(s, prev)) changed();
  });
  // Events are heard from the first use on, and go on while the page is away.
  const listen = () => {
    textEvents ??= subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, (change) => {
      if (change?.bookPath === useAppStore.getState().book?.path) changed();
    });
  };
  const ownerOf = (bookPath: string) => `${bookPath}\n${useAppStore.getState().bookRevision}`;
  return {
    mark() {
      listen();
      return changes;
    },
    kept(bookPath, key) {
      listen();
      return owner === ownerOf(bookPath) ? (reads.get(key) ?? null) : null;
    },
    keep(bookPath, key, value, mark) {
      if (mark !== changes) return;
      if (owner !== ownerOf(bookPath)) reads.clear();
      owner = ownerOf(bookPath);
      reads.set(key, value);
    },
    forget() {
      reads.clear();
      textEvents?.();
      textEvents = null;
    },
  };
}
