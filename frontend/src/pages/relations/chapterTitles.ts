import { useEffect, useState } from "react";
import { readRelationTitles } from "../../bridge/relationColumns";
import type { RelationChapter } from "../../bridge/wireRelations";

/** How many chapters on each side of one the page names are read with its title. */
const AROUND = 50;

/**
 * The chapters of `wanted` with their titles: the map read leaves titles out,
 * so those missing are read and kept. The first read asks only for the
 * chapters shown (the page's first frame names one); once the user moves on,
 * each read takes a window of ordinals around each chapter.
 */
export function useChapterTitles(bookPath: string, wanted: readonly (RelationChapter | null | undefined)[]): (RelationChapter | null | undefined)[] {
  const [known, setKnown] = useState<{ bookPath: string; titles: Map<number, string> }>(() => ({ bookPath, titles: new Map() }));
  const titles = known.bookPath === bookPath ? known.titles : new Map<number, string>();
  const missing = wanted.filter((c): c is RelationChapter => !!c && c.title === "" && !titles.has(c.id));
  const missingKey = missing.map((c) => c.id).join(",");
  useEffect(() => {
    if (missing.length === 0) return;
    let live = true;
    // A window around each chapter: the two ends of a range may lie far apart.
    const around = titles.size === 0 ? 0 : AROUND;
    Promise.all(missing.map((c) => readRelationTitles(bookPath, Math.max(1, c.ordinal - around), c.ordinal + around))).then(
      (reads) => {
        if (!live) return;
        setKnown((k) => {
          const merged = new Map(k.bookPath === bookPath ? k.titles : []);
          for (const read of reads) for (const [id, title] of read) merged.set(id, title);
          // An id the answer lacks keeps its empty title rather than being asked again.
          for (const c of missing) if (!merged.has(c.id)) merged.set(c.id, "");
          return { bookPath, titles: merged };
        });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // The missing ids name the read; the list object changes with every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, missingKey]);
  return wanted.map((c) => (c && c.title === "" && titles.has(c.id) ? { ...c, title: titles.get(c.id)! } : c));
}
