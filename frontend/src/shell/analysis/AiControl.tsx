import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { AiEstimate } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { keySetFirst, requestPermit, useAiKeyGate } from "../AiKeyGate";
import { useCostApproval } from "../CostApproval";
import { CostButton } from "../CostButton";
import { serveAnalysisRequests, type AnalysisRequest } from "./analysisRequests";
import { aiStatusOf, openAiReview, runProgressText, useAiStatus } from "./aiStatus";
import { estimateQuote, quickModules } from "./estimate";
import type { ChapterChoice } from "./estimateDialog";
import { startAnalysis, type StartContext } from "./startAnalysis";
import "./analysis.css";

const store = () => useAppStore.getState();

// Opened only on the author's asking: its code comes then.
const EstimateDialog = lazy(() => import("./EstimateDialog").then((m) => ({ default: m.EstimateDialog })));

/** The "待确认" chip's label: what waits, then "待确认". */
export function waitingLabel(pending: number, changes: number, arcProposals: number): string {
  const parts: string[] = [];
  if (pending > 0) parts.push(`${pending} 个设定`);
  if (changes > 0) parts.push(`${changes} 处资料变化`);
  if (arcProposals > 0) parts.push(`${arcProposals} 处篇章调整`);
  return parts.join("、") + "待确认";
}

/** Stops the run; a refusal is said only while the same book is still open. */
export async function stopRun(bookPath: string): Promise<void> {
  const revision = store().bookRevision;
  try {
    await api.aiCancel(bookPath);
  } catch (failure) {
    const s = store();
    if (s.book?.path === bookPath && s.bookRevision === revision) s.showToast(errorText(failure));
  }
}

interface Shown {
  chapter: ChapterChoice | null;
}

/** The top bar's AI control of the open book: progress and stop, the waiting chip, the cost button and the range dialog. */
export function AiControl() {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const bookRevision = useAppStore((s) => s.bookRevision);
  const draftRevision = useAppStore((s) => s.draftRevision);
  const provider = useAppStore((s) => s.prefs?.aiProvider);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const prefs = useAppStore((s) => s.prefs);
  const status = useAppStore((s) => aiStatusOf(s));
  const reviewing = useAppStore((s) => !!s.aiReview);
  const gate = useAiKeyGate();
  const { approveAt, bubble } = useCostApproval();
  const anchor = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<Shown | null>(null);

  useAiStatus(bookPath);

  const modules = quickModules(prefs);
  const context = (signal: AbortSignal, approve: StartContext["approve"], chapter: (estimate: AiEstimate) => ChapterChoice | null): StartContext => ({
    approve,
    signal,
    permit: (path, s, activity) => requestPermit(gate.request, path, s, activity),
    onReview: (estimate) => setShown({ chapter: chapter(estimate) }),
  });

  // The catalogue's entries start here: the confirmation stands by this control.
  const serve = useRef<(request: AnalysisRequest) => void>(() => {});
  serve.current = (request) => {
    if (!anchor.current || !bookPath) return;
    const signal = new AbortController().signal;
    const approve: StartContext["approve"] = (quote, options) => approveAt(anchor.current!, quote, options);
    const chapterOf = (estimate: AiEstimate): ChapterChoice => ({ mode: request.mode, ids: request.ids, title: request.title, estimate });
    keySetFirst(gate.request, bookPath, signal, "整理设定")
      .then((ready) =>
        ready ? startAnalysis(context(signal, approve, chapterOf), bookPath, request.mode, request.ids, quickModules(store().prefs)) : undefined,
      )
      .catch((failure) => store().showToast(errorText(failure)));
  };
  useEffect(() => serveAnalysisRequests((request) => serve.current(request)), []);

  if (!bookPath || (!aiOn && !status?.running)) return null;

  const running = status?.running ?? null;
  const waiting = status ? status.pending + status.changes + status.arcProposals : 0;

  return (
    <div className="ai-control" ref={anchor}>
      {running ? (
        <>
          <span className="ai-control-progress" role="status" aria-label={runProgressText(running)} title={runProgressText(running)}>
            <span className="ai-control-pulse" aria-hidden="true" />
            {"AI 整理中" + (running.total > 0 ? ` ${running.done}/${running.total}` : "…")}
          </span>
          <button type="button" className="ai-control-stop" onClick={() => void stopRun(bookPath)}>
            停止
          </button>
        </>
      ) : (
        <>
          {waiting > 0 && !reviewing && status && (
            <button
              type="button"
              className="ai-control-chip"
              aria-label={waitingLabel(status.pending, status.changes, status.arcProposals)}
              onClick={openAiReview}
            >
              待确认 <span className="ai-control-count">{waiting}</span>
            </button>
          )}
          <CostButton
            className="ai-control-start"
            size="small"
            aria-label={gate.checking ? "正在检查 API Key…" : "让 AI 整理设定"}
            title={reviewing ? "先完成或退出当前确认，再开始整理" : undefined}
            disabled={gate.checking || reviewing}
            activity="整理设定"
            quoteKey={JSON.stringify(["ai", bookPath, bookRevision, draftRevision, provider ?? null, modules ?? null])}
            quote={() => api.aiEstimate(bookPath, "new", undefined, modules, false, true).then(estimateQuote)}
            onSpend={({ approve, signal }) =>
              startAnalysis(
                context(signal, approve, () => null),
                bookPath,
                "new",
                undefined,
                modules,
              )
            }
          >
            AI 整理
          </CostButton>
          <button
            type="button"
            className="ai-control-range"
            aria-label="整理范围"
            title="整理范围"
            disabled={reviewing}
            onClick={() => void keySetFirst(gate.request, bookPath, undefined, "整理设定").then((ready) => ready && setShown({ chapter: null }))}
          >
            ▾
          </button>
        </>
      )}
      {bubble}
      {shown && (
        <Suspense fallback={null}>
          <EstimateDialog bookPath={bookPath} chapter={shown.chapter} onClose={() => setShown(null)} />
        </Suspense>
      )}
    </div>
  );
}
