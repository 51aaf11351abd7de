// The scan panel's reads: the catalogue of chapters, the scan's state, and
// the progress polling while a scan runs. Every answer is kept only while the
// window still shows what it showed when the read began.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { ScanStateView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { flattenCatalogue, type ScanChapter } from "./scanRange";

export const POLL_MS = 650;

export type Catalogue = { chapters: ScanChapter[] } | { problem: string } | null;

const store = () => useAppStore.getState();

/** Whether the window still shows what it showed when the step began. */
function noteWindow(bookPath: string, mounted: { current: boolean }): () => boolean {
  const { bookRevision, draftId, pageRevision } = store();
  return () => {
    const now = store();
    return (
      mounted.current &&
      now.book?.path === bookPath &&
      now.bookRevision === bookRevision &&
      now.draftId === draftId &&
      now.pageRevision === pageRevision &&
      now.view === "tools" &&
      now.manuscript === null
    );
  };
}

export function useScanState(bookPath: string) {
  const version = useAppStore((s) => s.foreshadowVersion);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const [catalogue, setCatalogue] = useState<Catalogue>(null);
  const [state, setState] = useState<ScanStateView | null>(null);
  const [stateVersion, setStateVersion] = useState<number | null>(null);
  const [stateProblem, setStateProblem] = useState<string | null>(null);
  const [reads, setReads] = useState(0);

  const readSeq = useRef(0);
  const inFlight = useRef(0);
  const catalogueSeq = useRef(0);

  const guard = useCallback(() => noteWindow(bookPath, mounted), [bookPath]);

  const loadCatalogue = useCallback(async () => {
    const valid = guard();
    const seq = ++catalogueSeq.current;
    setCatalogue(null);
    try {
      const volumes = await api.listVolumes(bookPath);
      if (valid() && seq === catalogueSeq.current) setCatalogue({ chapters: flattenCatalogue(volumes) });
    } catch (failure) {
      if (valid() && seq === catalogueSeq.current) setCatalogue({ problem: errorText(failure) });
    }
  }, [bookPath, guard]);

  const read = useCallback(
    async (progressOnly = false): Promise<void> => {
      const valid = guard();
      const seq = ++readSeq.current;
      const asked = store().foreshadowVersion;
      const fresh = () => valid() && seq === readSeq.current && store().foreshadowVersion === asked;
      inFlight.current += 1;
      let ended = false;
      try {
        const answer = await api.foreshadowState(bookPath, progressOnly);
        if (!fresh()) return;
        if (progressOnly && !answer.running) {
          // The scan has ended: its report comes with a full read.
          ended = true;
        } else {
          setState((before) => (progressOnly && answer.running && !answer.report ? { ...answer, report: before?.report ?? null } : answer));
          setStateProblem(null);
          setStateVersion(asked);
        }
      } catch (failure) {
        if (fresh()) setStateProblem(errorText(failure));
      } finally {
        inFlight.current -= 1;
        if (valid()) setReads((n) => n + 1);
      }
      if (ended) await read(false);
    },
    [bookPath, guard],
  );

  useEffect(() => {
    void loadCatalogue();
  }, [loadCatalogue]);

  // The first read, and another whenever the registry changed.
  useEffect(() => {
    void read();
  }, [read, version]);

  // While a scan runs, one progress read at a time, each 650 ms after the last ended.
  const running = !!state?.running;
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => {
      if (inFlight.current === 0) void read(true);
    }, POLL_MS);
    return () => clearTimeout(timer);
  }, [running, reads, read]);

  return { version, mounted, guard, catalogue, loadCatalogue, state, setState, stateVersion, stateProblem, read, running };
}
