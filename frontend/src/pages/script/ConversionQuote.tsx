import { useState } from "react";
import { api } from "../../bridge/api";
import type { ConversionTarget, ScriptProposal } from "../../bridge/wireScript";
import type { StartedEpisode } from "../../bridge/wireScriptPage";
import { requestPermit, useAiKeyGate } from "../../shell/AiKeyGate";
import { CostButton } from "../../shell/CostButton";
import { useAppStore } from "../../store/appStore";
import { quoteOf, runQuoteFlow } from "./quoteFlow";

const store = () => useAppStore.getState();

export interface ConversionQuoteProps {
  bookPath: string;
  target: ConversionTarget | null;
  label: string;
  onStarted: (episode: StartedEpisode) => void;
  onClose: () => void;
  onProposal?: (proposal: ScriptProposal) => void;
  onRetry?: () => void;
}

/** The price, the start and the error of one conversion target, shared by the conversion dialogs. */
export function ConversionQuote({ bookPath, target, label, onStarted, onClose, onProposal, onRetry }: ConversionQuoteProps) {
  const gate = useAiKeyGate();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<{ text: string; for: string } | null>(null);
  const draftRevision = useAppStore((s) => s.draftRevision);
  const provider = useAppStore((s) => s.prefs?.aiProvider);
  const targetKey = JSON.stringify(target);

  const spend = async ({ approve, signal }: { approve: Parameters<typeof runQuoteFlow>[1]["approve"]; signal: AbortSignal }) => {
    if (!target || busy) return;
    const asked = { draft: store().draftRevision, book: store().bookRevision };
    const valid = () => !signal.aborted && store().draftRevision === asked.draft && store().bookRevision === asked.book && store().prefs?.aiEnabled !== false;
    setBusy(true);
    setFailure(null);
    try {
      await store().flushPending();
      const result = await runQuoteFlow(target, {
        estimate: (t) => api.scriptEstimate(bookPath, t),
        approve: (quote, options) => approve(quote, { ...options, signal }),
        permit: () => requestPermit(gate.request, bookPath, signal, "转换剧本"),
        architect: (t, ticket, permit) => api.scriptArchitect(bookPath, t.input, ticket, permit),
        start: (t, ticket, permit) => api.scriptStart(bookPath, t, ticket, permit),
        valid,
      });
      if (result.kind === "started") onStarted(result.episode);
      else if (result.kind === "proposal") onProposal?.(result.proposal);
      else if (result.kind === "failed") setFailure({ text: result.error, for: targetKey });
    } finally {
      if (!signal.aborted) setBusy(false);
    }
  };

  const shown = failure && failure.for === targetKey ? failure.text : null;
  return (
    <div className="script-quote">
      {shown && (
        <p role="alert">
          {shown}{" "}
          <button type="button" className="script-link" onClick={() => (setFailure(null), onRetry?.())}>
            重试准备
          </button>
        </p>
      )}
      <div className="script-quote-actions">
        <button type="button" className="button" onClick={onClose}>
          取消
        </button>
        <CostButton
          className="button-primary"
          quote={() => (target ? api.scriptEstimate(bookPath, target, true).then(quoteOf) : Promise.reject("没有可转换的内容"))}
          quoteKey={["script", bookPath, draftRevision, provider ?? "", targetKey].join("|")}
          activity="转换剧本"
          disabled={!target || busy}
          onSpend={spend}
        >
          {busy ? "正在启动…" : label}
        </CostButton>
      </div>
    </div>
  );
}
