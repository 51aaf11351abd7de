// The map read answers each pair's state at the chapters the page opens on;
// the history of its changes (the slider's other chapters, its marks, the
// recent filter, a pair's preview) is read beside it right after the first
// frame, and until it comes those wait for it rather than draw a state the
// read does not hold.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../../bridge";
import { readRelationHistory, withHistory } from "../../../bridge/relationColumns";
import type { RelationChapter, RelationsRead } from "../../../bridge/wireRelations";

/** Whether `read` holds what its pairs show at `ordinal`: always once it has their history. */
export function holdsStateAt(read: RelationsRead, byId: Map<number, RelationChapter>, ordinal: number): boolean {
  return !read.stateAt || read.stateAt.some((id) => byId.get(id)?.ordinal === ordinal);
}

/** Reads the history of `mapRead` once its first frame is drawn and sets the read with it; answers the failure to show, and a retry. */
export function useMapHistory(bookPath: string, mapRead: RelationsRead | null, setRead: Dispatch<SetStateAction<RelationsRead | null>>, reread: () => void) {
  const [failure, setFailure] = useState<string | null>(null);
  const [tries, setTries] = useState(0);
  // A history of other pairs than the read's reads the map again, once for each read.
  const rereadFor = useRef<RelationsRead | null>(null);
  const partial = mapRead?.stateAt ? mapRead : null;
  useEffect(() => {
    if (!partial) return;
    let live = true;
    setFailure(null);
    const fetch = () =>
      readRelationHistory(bookPath).then(
        (history) => {
          if (!live) return;
          const whole = withHistory(partial, history);
          if (whole) setRead((now) => (now === partial ? whole : now));
          else if (rereadFor.current !== partial) {
            rereadFor.current = partial;
            reread();
          } else setFailure("关系变化与关系图不一致");
        },
        (failed) => live && setFailure(errorText(failed)),
      );
    // After the frame that shows the map: the history is not what draws it.
    const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => setTimeout(() => live && void fetch(), 0)) : null;
    if (frame === null) void fetch();
    return () => {
      live = false;
      if (frame !== null) cancelAnimationFrame(frame);
    };
    // `reread` and `setRead` do not change what is read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, partial, tries]);
  return { historyFailure: failure, retryHistory: () => setTries((n) => n + 1) };
}
