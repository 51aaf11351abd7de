import { ChangeList } from "./PanelEntry";
import type { PanelController } from "./useVidozodPanel";

/** The agent's open question (a confirmation or the budget), and the clear confirmation. */
export function PanelQuestions({ c }: { c: PanelController }) {
  const { decision, phase } = c.snapshot;
  return (
    <>
      {decision && (
        <section className="vidozod-decision" aria-label={phase === "budget" ? "对话预算" : "操作确认"}>
          <p className="vidozod-decision-title">{decision.title}</p>
          {decision.details && decision.details.length > 0 && <ChangeList lines={decision.details} />}
          <div className="vidozod-buttons">
            <button type="button" className="button" onClick={() => c.agent.decide(false)}>
              取消
            </button>
            <button type="button" className="button button-primary" onClick={() => c.agent.decide(true)}>
              {decision.accept}
            </button>
          </div>
        </section>
      )}
      {c.confirmClear && (
        <section className="vidozod-decision" aria-label="清空记录">
          <p className="vidozod-decision-title">清空本书在这台电脑上的对话记录？</p>
          <div className="vidozod-buttons">
            <button type="button" className="button" onClick={() => c.setConfirmClear(false)}>
              取消
            </button>
            <button type="button" className="button button-danger" onClick={() => void c.clear()}>
              清空本书记录
            </button>
          </div>
        </section>
      )}
    </>
  );
}
