import { useEffect, useRef } from "react";
import { store, type Failed } from "./pageState";

/** Leaving the application waits for the save under way and reports one that failed. */
export function useFlushOnLeave(active: boolean, saving: boolean, failed: Failed | null) {
  const flushRef = useRef<() => Promise<void>>(async () => {});
  const failedRef = useRef(failed);
  failedRef.current = failed;
  const savingRef = useRef(saving);
  savingRef.current = saving;
  useEffect(() => {
    const flush = async () => {
      while (savingRef.current) await new Promise((resolve) => setTimeout(resolve, 50));
      if (failedRef.current) throw new Error(failedRef.current.text);
    };
    flushRef.current = flush;
    if (!active) return;
    store().setFlushPending(flush);
    return () => {
      if (store().flushPending === flush) store().setFlushPending(null);
    };
  }, [active]);
}
