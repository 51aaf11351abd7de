import { useEffect, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { useAppStore } from "../../store/appStore";
import { requestPermit, useAiKeyGate } from "../AiKeyGate";
import { CostButton } from "../CostButton";
import { Dialog } from "../Dialog";
import { aiStatusOf } from "./aiStatus";
import { MODES, MODULE_LABELS, hasWork } from "./estimate";
import {
  closeLabel,
  dialogTitle,
  emptyLines,
  EstimateDialogController,
  estimateSummary,
  footerText,
  foreshadowLine,
  openScanResults,
  reasonLabel,
  startLabel,
  WAIT_FOR_RUN,
  type ChapterChoice,
} from "./estimateDialog";
import "./analysis.css";

// Enough to see what a run touches; a whole book's list stays a count.
const TARGET_ROWS = 100;

export interface EstimateDialogProps {
  bookPath: string;
  chapter?: ChapterChoice | null;
  onClose: () => void;
}

/** Choose what AI organises, see what it reads and costs, and start it. */
export function EstimateDialog({ bookPath, chapter = null, onClose }: EstimateDialogProps) {
  const [dialog] = useState(() => new EstimateDialogController({ bookPath, chapter, onClose }));
  const state = useSyncExternalStore(dialog.subscribe, dialog.getState);
  const running = useAppStore((s) => !!aiStatusOf(s)?.running);
  const gate = useAiKeyGate();

  useEffect(() => {
    void dialog.estimate();
  }, [dialog]);

  const { mode, modules, estimate, estimating, problem, starting } = state;
  const title = dialogTitle(mode, chapter);

  if (mode === null)
    return createPortal(
      <Dialog label={title} className="draft-dialog ai-estimate-dialog" onCancel={() => dialog.chooseMode("new")}>
        <h2>{title}</h2>
        <p>选一种整理方式，先看预计费用。</p>
        <div className="ai-estimate-modes">
          {MODES.map((m) => (
            <button key={m.mode} type="button" onClick={() => dialog.chooseMode(m.mode)}>
              <strong>{m.title}</strong>
              <span>{m.description}</span>
            </button>
          ))}
        </div>
        <div className="ai-estimate-actions">
          <button type="button" onClick={() => dialog.chooseMode("new")}>
            返回
          </button>
        </div>
      </Dialog>,
      document.body,
    );

  const offered = dialog.offered();
  const summary = estimate && hasWork(estimate) ? estimateSummary(estimate, mode, chapter) : null;
  const leave = () => {
    if (closeLabel(state, chapter) === "返回" && !chapter) dialog.chooseMode(null);
    else dialog.requestClose();
  };

  // Out of the top bar, so none of its layout reaches the dialog.
  return createPortal(
    <Dialog label={title} className="draft-dialog ai-estimate-dialog" onCancel={leave}>
      <h2>{title}</h2>
      {mode !== "arcs" && (
        <fieldset className="ai-estimate-options" disabled={starting}>
          <legend>整理项目</legend>
          {offered.map((m) => (
            <label key={m}>
              <input type="checkbox" checked={modules.includes(m)} onChange={() => dialog.toggleModule(m)} />
              {MODULE_LABELS[m]}
            </label>
          ))}
        </fieldset>
      )}
      {mode !== "arcs" && dialog.foreshadowOffered() && (
        <div className="ai-estimate-scan">
          <label>
            <input type="checkbox" checked={state.foreshadow === true} disabled={starting} onChange={dialog.toggleForeshadow} />
            伏笔扫描
          </label>
          <button
            type="button"
            className="ai-estimate-modes-link"
            disabled={starting}
            onClick={() => {
              void openScanResults();
              dialog.requestClose();
            }}
          >
            查看扫描结果
          </button>
        </div>
      )}
      <div className="ai-estimate-body" aria-live="polite">
        {estimating && <p>正在估算…</p>}
        {!estimating && state.foreshadow && dialog.foreshadowOffered() && estimate?.foreshadow && <p>{foreshadowLine(estimate.foreshadow)}</p>}
        {!estimating && estimate && !summary && emptyLines(mode, modules, offered).map((line) => <p key={line}>{line}</p>)}
        {!estimating && summary && (
          <>
            {summary.lead && <p>{summary.lead}</p>}
            <div className="ai-estimate-items">
              {summary.items.map((item) => (
                <p key={item}>{item}</p>
              ))}
            </div>
            {summary.notes.map((note) => (
              <p key={note}>{note}</p>
            ))}
            {summary.targets.length > 0 && (
              <section className="ai-estimate-targets" aria-label="本次整理的章节">
                <h3>
                  本次整理的章节 <span>{summary.targets.length} 章</span>
                </h3>
                <ul>
                  {summary.targets.slice(0, TARGET_ROWS).map((t) => (
                    <li key={t.id}>
                      <span className="ai-estimate-target-title">{t.title}</span>
                      <span className={`ai-estimate-reason ai-estimate-reason-${t.reason}`}>{reasonLabel(t)}</span>
                    </li>
                  ))}
                  {summary.targets.length > TARGET_ROWS && <li className="ai-estimate-more">还有 {summary.targets.length - TARGET_ROWS} 章</li>}
                </ul>
              </section>
            )}
            {summary.closing.map((line) => (
              <p key={line} className="ai-estimate-note">
                {line}
              </p>
            ))}
          </>
        )}
        {running && problem !== WAIT_FOR_RUN && <p>{WAIT_FOR_RUN}</p>}
        {problem && <p role="alert">{problem}</p>}
      </div>
      {estimate && !estimating && <p className="ai-estimate-footer">{footerText(estimate)}</p>}
      <div className="ai-estimate-actions">
        {mode === "new" && !chapter && !estimating && (
          <button type="button" className="ai-estimate-modes-link" disabled={starting} onClick={() => dialog.chooseMode(null)}>
            重新整理…
          </button>
        )}
        <button type="button" disabled={starting} onClick={leave}>
          {closeLabel(state, chapter)}
        </button>
        <CostButton
          className="button-primary"
          quote={dialog.quote()}
          quoteKey={"ai-estimate-dialog"}
          disabled={!dialog.canStart(running)}
          onSpend={({ approve, signal }) =>
            dialog.start({
              approve,
              signal,
              permit: (path, s, activity) => requestPermit(gate.request, path, s, activity),
            })
          }
        >
          {startLabel(state)}
        </CostButton>
      </div>
    </Dialog>,
    document.body,
  );
}
