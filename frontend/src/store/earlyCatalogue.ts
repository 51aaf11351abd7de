// The write page's first read of catalogue and word statistics, asked for as
// soon as the book's drafts are known, while the page's own code still loads.
// The page takes it once, for the book session and draft it was sent in, and
// only if nothing that may change the catalogue came between its sending and
// its taking (chapter text written, another draft, another book or revision).
import { api, type CatalogueVolume, type WordStats } from "../bridge/api";
import { useAppStore } from "./appStore";
import { keptReads } from "./keptReads";

export interface EarlyCatalogue {
  volumes: Promise<CatalogueVolume[]>;
  stats: Promise<WordStats>;
}

const reads = keptReads<EarlyCatalogue>((s, prev) => s.draftId !== prev.draftId || s.textVersion !== prev.textVersion);
// Taken reads are not handed out twice.
const taken = new WeakSet<EarlyCatalogue>();

/** Sends the first read of `bookPath`'s catalogue and statistics for the current draft. */
export function askCatalogueEarly(bookPath: string): void {
  const mark = reads.mark();
  const early: EarlyCatalogue = { volumes: api.listVolumes(bookPath), stats: api.wordStats(bookPath) };
  // An answer nobody takes fails quietly; the page's own read shows its failure.
  early.volumes.catch(() => {});
  early.stats.catch(() => {});
  reads.keep(bookPath, String(useAppStore.getState().draftId), early, mark);
}

/** The early read for `bookPath` and the current draft, once, if still good; else null. */
export function takeEarlyCatalogue(bookPath: string): EarlyCatalogue | null {
  const early = reads.kept(bookPath, String(useAppStore.getState().draftId));
  if (!early || taken.has(early)) return null;
  taken.add(early);
  return early;
}

/** For tests: drops every early read. */
export function forgetEarlyCatalogue(): void {
  reads.forget();
}
