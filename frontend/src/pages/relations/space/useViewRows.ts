// The rows the map's read leaves out, read once a view shows them: a pair's
// whole state (every change and its evidence) when its pair view opens, and
// the pending evidence when the pair view or the review list shows it. They
// are read again for every new map read; until they come, the older ones stay.
// A pair the map's read left out (it draws nothing of it), or one whose
// changes a read of states holds only as of its chapters, comes with its
// rows: until then the page reads as it does before its first read.
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../../bridge";
import { readRelationRows, type RelationsEvidenceRead } from "../../../bridge/relationColumns";
import type { RelationsRead } from "../../../bridge/wireRelations";
import { store } from "./spaceShared";

interface Rows {
  want: string;
  pair: RelationsEvidenceRead["pair"];
  pending: RelationsEvidenceRead["pending"];
}

/** `mapRead` with the rows the view shows once they are read: the pair `pairKey`'s whole state, its pending evidence, or all of it for the review list. */
export function useViewRows(bookPath: string, mapRead: RelationsRead | null, pairKey: string | null, allPending: boolean): RelationsRead | null {
  const [rows, setRows] = useState<Rows | null>(null);
  const [failedWant, setFailedWant] = useState<string | null>(null);
  const want = pairKey === null && !allPending ? null : JSON.stringify([bookPath, pairKey, allPending]);
  useEffect(() => {
    if (!mapRead || !mapRead.counts || want === null) return;
    let live = true;
    const failed = (failure: unknown) => live && (setFailedWant(want), store().showToast(`无法读取关系依据：${errorText(failure)}`));
    const pair = pairKey === null ? null : readRelationRows(bookPath, pairKey, { wholeBook: true });
    const pending = allPending ? readRelationRows(bookPath, null, { wholeBook: true }) : pair;
    Promise.all([pair, pending]).then(([p, all]) => live && setRows({ want, pair: p?.pair, pending: all?.pending ?? [] }), failed);
    return () => {
      live = false;
    };
    // `pairKey` and `allPending` are in `want`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, mapRead, want]);
  return useMemo(() => {
    const held = (key: string) => mapRead?.pairs.some((p) => p.key === key) === true;
    const ready = rows !== null && rows.want === want;
    const planned = pairKey !== null && mapRead?.plannedPairs.some((p) => p.key === pairKey);
    if (mapRead && pairKey !== null && !ready && failedWant !== want && (mapRead.otherPairs ?? 0) > 0 && !held(pairKey) && !planned) return null;
    // A read of states dates a pair's changes to the chapters it holds them at: its course waits for its rows or the history.
    if (mapRead?.stateAt && pairKey !== null && !ready && held(pairKey)) return null;
    // Rows of an older read stay shown until the new read's arrive.
    if (!mapRead || !rows || !ready) return mapRead;
    const whole = rows.pair;
    const pairs = !whole ? mapRead.pairs : held(whole.key) ? mapRead.pairs.map((p) => (p.key === whole.key ? whole : p)) : [...mapRead.pairs, whole];
    return { ...mapRead, pairs, pending: rows.pending };
  }, [mapRead, rows, want, pairKey, failedWant]);
}
