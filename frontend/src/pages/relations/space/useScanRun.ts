import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../../bridge";
import {
  relationScanApi,
  queueEstimate,
  runScanStart,
  scanQuote,
  undoNotice,
  watchScanStatus,
  type RelationScanStatus,
  type RemainingScanChapter,
  type ScanStartOutcome,
} from "../../../bridge/wireRelationScan";
import { readRelationColumns } from "../../../bridge/relationColumns";
import type { RelationsRead } from "../../../bridge/wireRelations";
import { requestPermit, useAiKeyGate } from "../../../shell/AiKeyGate";
import { consentFor } from "../../../shell/CostApproval";
import { type SpendContext } from "../../../shell/CostButton";
import { remainingInList, type ScanScope, type StartPhase } from "../ScanDialog";
import { noteWindow, store, type Overlay } from "./spaceShared";

interface ScanRunDeps {
  bookPath: string;
  read: RelationsRead | null;
  setRead: Dispatch<SetStateAction<RelationsRead | null>>;
  setRefresh: Dispatch<SetStateAction<number>>;
  setProblem: Dispatch<SetStateAction<string | null>>;
  setOverlay: Dispatch<SetStateAction<Overlay>>;
  gate: ReturnType<typeof useAiKeyGate>;
}

/** The relation scan as this page runs it: its status, and starting, stopping and undoing it. */
export function useScanRun({ bookPath, read, setRead, setRefresh, setProblem, setOverlay, gate }: ScanRunDeps) {
  const [scan, setScan] = useState<RelationScanStatus | null>(null);
  const [scanError, setScanError] = useState<string | null>(null);
  const [scanBusy, setScanBusy] = useState<string | null>(null);
  const watcher = useRef<{ ask: () => void } | null>(null);

  useEffect(() => {
    const w = watchScanStatus(
      bookPath,
      {
        onStatus: (s) => (setScan(s), setScanError(null)),
        onError: setScanError,
        cardsChanged: () => store().cardSaved(bookPath),
        reload: () => setRefresh((n) => n + 1),
      },
      errorText,
    );
    watcher.current = w;
    return () => {
      w.stop();
      watcher.current = null;
    };
    // setRefresh is a state setter: it never changes.
  }, [bookPath, setRefresh]);

  const runStart = async (
    scope: ScanScope,
    { approve, signal }: SpendContext,
    staleRetries: boolean,
    onPhase: (phase: StartPhase) => void = () => undefined,
    review?: () => void,
  ): Promise<ScanStartOutcome> => {
    const valid = noteWindow(bookPath);
    setScanBusy("start");
    try {
      const estimate = async (round: number) => {
        let chapters = read?.chapters ?? [];
        let ids = scope.chapterIds;
        // A resume's second round keeps only the batch's chapters the fresh list still has.
        if (round === 2 && scope.remaining) {
          chapters = await rereadChapters();
          ids = remainingInList(
            chapters,
            scope.remaining.map((id) => ({ id })),
          ).map((c) => c.id);
          if (ids.length === 0) return "原批次的章节已不在目录中。";
        }
        const inScope = ids ? new Set(ids) : null;
        const contextIds = chapters.filter((c) => !c.ignored && c.contextUpdate && (!inScope || inScope.has(c.id))).map((c) => c.id);
        return queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, ids, scope.requireContiguous, contextIds), signal);
      };
      const outcome = await runScanStart(
        {
          flush: () => store().flushPending(),
          estimate,
          approve: (e) =>
            approve(scanQuote(e), {
              signal,
              consents: e.requiresNetwork ? [consentFor(e.provider, "relations")] : [],
              ...(review ? { onReview: review } : {}),
            }),
          permit: () => (onPhase("key"), requestPermit(gate.request, bookPath, signal, "整理角色关系")),
          start: (ticket, permit) => (onPhase("start"), relationScanApi.start(bookPath, ticket, permit)),
          current: () => valid() && !signal.aborted && store().prefs?.aiEnabled !== false,
          staleRetries,
        },
        errorText,
      );
      watcher.current?.ask();
      return outcome;
    } finally {
      setScanBusy(null);
    }
  };

  const quickStart = async (context: SpendContext, scope: ScanScope = {}, resume?: RemainingScanChapter[]) => {
    const outcome = await runStart(scope, context, true, undefined, () => setOverlay({ kind: "scan", resume }));
    if (outcome.kind === "failed") setProblem(outcome.text);
  };

  const rereadChapters = async () => {
    const answer = await readRelationColumns(bookPath, { wholeBook: true });
    setRead(answer);
    return answer.chapters;
  };

  const undoScan = async (batchId: string) => {
    setScanBusy("undo");
    try {
      await store().flushPending();
      const answer = await relationScanApi.undo(bookPath, batchId);
      if (answer.restored > 0) store().cardSaved(bookPath);
      store().showToast(undoNotice(answer));
      setRefresh((n) => n + 1);
      watcher.current?.ask();
    } catch (failure) {
      setProblem(errorText(failure));
    } finally {
      setScanBusy(null);
    }
  };

  const stopScan = async () => {
    setScanBusy("cancel");
    try {
      await relationScanApi.cancel(bookPath);
    } catch (failure) {
      setProblem(errorText(failure));
    } finally {
      setScanBusy(null);
      watcher.current?.ask();
    }
  };
  const running = scan?.state === "running";
  return { scan, scanError, scanBusy, watcher, running, runStart, quickStart, rereadChapters, undoScan, stopScan };
}
