import { useRef, type KeyboardEvent, type MouseEvent } from "react";
import { CostButton } from "../../shell/CostButton";
import { MESSAGE_LIMIT, messageQuote } from "./panelModel";
import type { PanelController } from "./useVidozodPanel";

/** The message box with its send or stop button, the history error, and the record's actions. */
export function PanelFooter({ c }: { c: PanelController }) {
  const { snapshot, idle, busy, confirmClear, message } = c;
  const form = useRef<HTMLDivElement>(null);
  const free = idle && !confirmClear;

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (c.undoByPhrase(message)) return;
    // Through the send button, so Enter asks the same approval as a click.
    form.current?.querySelector<HTMLButtonElement>(".vidozod-send")?.click();
  };
  // An undo phrase needs neither a key nor an approval: it is taken before the cost button sees the click.
  const onClickCapture = (e: MouseEvent) => {
    if ((e.target as Element).closest?.(".vidozod-send") && c.undoByPhrase(message)) e.stopPropagation();
  };

  return (
    <footer className="vidozod-footer">
      <div ref={form} className="vidozod-form" onPointerDown={c.capture} onClickCapture={onClickCapture}>
        <textarea
          ref={c.refs.box}
          rows={2}
          aria-label="给vu留言"
          placeholder="跟vu说要做什么…"
          maxLength={MESSAGE_LIMIT}
          value={message}
          disabled={!free}
          onChange={(e) => c.setMessage(e.target.value)}
          onKeyDown={onKeyDown}
          onFocus={() => void c.agent.followStored()}
        />
        {busy ? (
          <button type="button" className="button" onClick={() => c.agent.stop()}>
            停止
          </button>
        ) : (
          <CostButton
            className="vidozod-send"
            quote={messageQuote(c.provider)}
            quoteKey={"vidozod:" + c.provider}
            disabled={!free || message.trim() === ""}
            onSpend={(context) => c.send(message, true, context)}
          >
            发送
          </CostButton>
        )}
      </div>
      {snapshot.historyError && (
        <p className="vidozod-error" role="alert">
          {snapshot.historyError}
        </p>
      )}
      <div className="vidozod-actions" data-tour-id="vidozod.entry">
        <button type="button" className="vidozod-small" disabled={!free || snapshot.undoCount === 0} onClick={() => void c.agent.undo(undefined, true)}>
          撤销本次改动
        </button>
        <button type="button" className="vidozod-small" disabled={!free} onClick={() => c.agent.newSession()}>
          新对话
        </button>
        <button type="button" className="vidozod-small" disabled={!free || snapshot.entries.length === 0} onClick={() => c.setConfirmClear(true)}>
          清空记录
        </button>
      </div>
    </footer>
  );
}
