// The frame's undo history kept after a complete flush, so that the weave
// opened again in the same book session at the same revision can undo what
// was done before. One per main window, in memory only.

interface Archived {
  bookPath: string;
  bookRevision: number;
  revision: number;
  history: unknown;
}

let archived: Archived | null = null;

export function keepArchive(entry: Archived): void {
  archived = structuredClone(entry);
}

export function dropArchive(): void {
  archived = null;
}

/** The kept history when it was taken in this book, book session and weave revision. */
export function archiveFor(bookPath: string, bookRevision: number, revision: number): unknown {
  if (!archived) return undefined;
  if (archived.bookPath !== bookPath || archived.bookRevision !== bookRevision || archived.revision !== revision) return undefined;
  return archived.history;
}
