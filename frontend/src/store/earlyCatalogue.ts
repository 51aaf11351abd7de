// The write page's first reads of catalogue, word statistics and arcs, asked
// for as soon as the book is installed, while the page's own code still loads.
// The page takes it once, for the book session and draft it was sent in, and
// only if nothing that may change the catalogue came between its sending and
// its taking (chapter text or arcs written, another draft, book or revision).
// The chapter the page will likely open (the remembered one, else the
// catalogue's first) is read beside the catalogue, not after its answer: the
// answer is read only once the page's code has run, and the chapter would then
// come a render and a layout after the catalogue.
import { api, type ArcNode, type CatalogueVolume, type ChapterView, type WordStats } from "../bridge/api";
import { useAppStore } from "./appStore";
import { keptReads } from "./keptReads";

export interface EarlyCatalogue {
  volumes: Promise<CatalogueVolume[]>;
  stats: Promise<WordStats>;
  arcs: Promise<ArcNode[]>;
  chapter: Promise<ChapterView | null>;
}

const reads = keptReads<EarlyCatalogue>((s, prev) => s.draftId !== prev.draftId || s.textVersion !== prev.textVersion || s.arcVersion !== prev.arcVersion);
// What each read has handed out already: no part is handed out twice.
const taken = new WeakMap<EarlyCatalogue, Set<string>>();
// The arcs of each read once answered, so a page mounted after the answer starts with them.
const answeredArcs = new WeakMap<EarlyCatalogue, ArcNode[]>();

/** Sends the first read of `bookPath`'s catalogue and statistics for the current draft, with chapter `remembered` (else the first). */
export function askCatalogueEarly(bookPath: string, remembered: number | null): void {
  const mark = reads.mark();
  const volumes = api.listCatalogue(bookPath);
  const chapter = remembered === null ? api.getFirstChapter(bookPath) : api.getChapter(bookPath, remembered);
  const early: EarlyCatalogue = { volumes, stats: api.wordStats(bookPath), arcs: api.listArcs(bookPath), chapter };
  // An answer nobody takes fails quietly; the page's own read shows its failure.
  for (const answer of [early.volumes, early.stats, early.arcs, early.chapter]) answer.catch(() => {});
  early.arcs.then(
    (list) => answeredArcs.set(early, list),
    () => {},
  );
  reads.keep(bookPath, String(useAppStore.getState().draftId), early, mark);
}

/** The early read `part` of `bookPath` for the current draft, once, if still good; else null. */
function take(bookPath: string, part: string): EarlyCatalogue | null {
  const early = reads.kept(bookPath, String(useAppStore.getState().draftId));
  if (!early) return null;
  const parts = taken.get(early) ?? new Set<string>();
  taken.set(early, parts);
  if (parts.has(part)) return null;
  parts.add(part);
  return early;
}

/** The catalogue and statistics read at start, once, if still good; else null. */
export function takeEarlyCatalogue(bookPath: string): Pick<EarlyCatalogue, "volumes" | "stats"> | null {
  return take(bookPath, "catalogue");
}

/**
 * Chapter `chapterId` as read at start, once, if that read was of this very
 * chapter and nothing changed before it answered; else null.
 */
export async function takeEarlyChapter(bookPath: string, chapterId: number): Promise<ChapterView | null> {
  const early = take(bookPath, "chapter");
  if (!early) return null;
  const view = await early.chapter.catch(() => null);
  const still = reads.kept(bookPath, String(useAppStore.getState().draftId)) === early;
  return still && view?.id === chapterId ? view : null;
}

/** The arcs read at start, once, if still good; else null. */
export function takeEarlyArcs(bookPath: string): Promise<ArcNode[]> | null {
  return take(bookPath, "arcs")?.arcs ?? null;
}

/**
 * The arcs read at start if they have answered, are still good and not taken
 * yet; else null. It takes nothing: the first read still takes them, and
 * then hands out this very list.
 */
export function answeredEarlyArcs(bookPath: string): ArcNode[] | null {
  const early = reads.kept(bookPath, String(useAppStore.getState().draftId));
  if (!early || taken.get(early)?.has("arcs")) return null;
  return answeredArcs.get(early) ?? null;
}

/** Drops every early read (the start landed elsewhere, a test's fresh start). */
export function forgetEarlyCatalogue(): void {
  reads.forget();
}
