import { useCallback } from "react";
import { CostButton } from "../../shell/CostButton";
import { PanelEntry } from "./PanelEntry";
import { SUGGESTIONS, messageQuote } from "./panelModel";
import type { PanelController } from "./useVidozodPanel";

/** The record, with what the agent is doing at its end, or the suggestions while it is empty. */
export function PanelThread({ c }: { c: PanelController }) {
  const { snapshot, idle, confirmClear } = c;
  const { phase, entries } = snapshot;
  const free = idle && !confirmClear;
  const { agent } = c;
  const onUndo = useCallback((id: number) => void agent.undo(id), [agent]);
  return (
    <div ref={c.refs.thread} className="vidozod-thread" role="log" aria-live="polite" aria-label="vu对话" onScroll={c.onThreadScroll}>
      {phase === "loading" && <p className="vidozod-status">正在读取本机记录…</p>}
      {phase !== "loading" && entries.length === 0 && (
        <div className="vidozod-empty">
          <p>今天想让vu做什么？</p>
          <div className="vidozod-suggestions">
            {SUGGESTIONS.map((text) => (
              <CostButton
                key={text}
                size="small"
                quote={messageQuote(c.provider)}
                quoteKey={"vidozod:" + c.provider}
                disabled={!free}
                onSpend={(context) => c.send(text, false, context)}
              >
                {text}
              </CostButton>
            ))}
          </div>
        </div>
      )}
      {entries.length > 0 && (
        <ul className="vidozod-entries">
          {entries.map((entry) => (
            <PanelEntry key={entry.id} entry={entry} canUndo={idle} onUndo={onUndo} />
          ))}
        </ul>
      )}
      {phase === "working" && <p className="vidozod-status">vu正在处理…</p>}
      {phase === "undoing" && <p className="vidozod-status">正在撤销改动…</p>}
    </div>
  );
}
