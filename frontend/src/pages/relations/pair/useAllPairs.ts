// Every pair of the book, for the views that choose among them (the edit
// dialog's chooser): the map's read leaves out the pairs it does not draw,
// read here once such a view opens, again for every new map read.
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../../bridge";
import { readOtherPairs, withOtherPairs, type OtherPair } from "../../../bridge/relationColumns";
import type { RelationPairState, RelationsRead } from "../../../bridge/wireRelations";

/** The pairs of `read` with those its map read left out, once `wanted`; null while they are read, with the failure when the read failed. */
export function useAllPairs(bookPath: string, read: RelationsRead, wanted: boolean): { pairs: RelationPairState[] | null; failure: string | null } {
  const needed = wanted && (read.otherPairs ?? 0) > 0;
  const [others, setOthers] = useState<{ of: RelationsRead["people"]; list: OtherPair[] } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // A new map read hands out new people and tokens: the other pairs are read again with it.
  const people = read.people;
  useEffect(() => {
    if (!needed) return;
    let live = true;
    setFailure(null);
    readOtherPairs(bookPath, read, { wholeBook: true }).then(
      (list) => live && setOthers({ of: people, list }),
      (e) => live && setFailure(errorText(e)),
    );
    return () => {
      live = false;
    };
    // `read` is named by its people: a view's rows (the same read) do not read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, people, needed]);
  const pairs = useMemo(() => {
    if (!needed) return read.pairs;
    return others && others.of === people ? withOtherPairs(read.pairs, others.list) : null;
  }, [needed, read.pairs, others, people]);
  return { pairs, failure };
}

/** The key of the book's first pair: the map read's first, unless a pair it left out comes before it. */
export async function firstPairKey(bookPath: string, read: RelationsRead): Promise<string | undefined> {
  if ((read.otherPairs ?? 0) === 0) return read.pairs[0]?.key;
  const [first] = await readOtherPairs(bookPath, read, { wholeBook: true }, 1);
  return first && (first.at === 0 || read.pairs.length === 0) ? first.pair.key : read.pairs[0]?.key;
}
