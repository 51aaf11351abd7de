import type { KeyboardEvent } from "react";
import { providerName } from "../../shell/aiMoney";
import { PanelFooter } from "./PanelFooter";
import { PanelQuestions } from "./PanelQuestions";
import { PanelThread } from "./PanelThread";
import { useVidozodPanel, type PanelController } from "./useVidozodPanel";
import "./vidozodPanel.css";

export interface VidozodPanelProps {
  bookPath: string;
  bookRevision: number;
}

function Launcher({ c }: { c: PanelController }) {
  return (
    <button
      ref={c.refs.launcher}
      type="button"
      className="vidozod-launcher"
      aria-label="打开 AI vu"
      title={"AI vu · " + c.shortcut}
      data-tour-id="vidozod.entry"
      onPointerDown={c.capture}
      onClick={c.toggle}
    >
      <span className="vidozod-emblem" aria-hidden="true">
        书
      </span>
      {c.busy && <span className="vidozod-dot" role="img" aria-label="vu正在工作" />}
    </button>
  );
}

function PanelHeader({ c }: { c: PanelController }) {
  return (
    <header className="vidozod-header">
      <div className="vidozod-drag" title="拖动vu浮窗" {...c.drag.handlers}>
        <span className="vidozod-emblem" aria-hidden="true">
          书
        </span>
        <div>
          <h2>AI vu</h2>
          <p className="vidozod-sub">{providerName(c.provider) + " · " + c.draftTitle}</p>
        </div>
      </div>
      <button type="button" className="vidozod-icon" aria-label="vu使用说明" onClick={(e) => c.openTour(e)}>
        ?
      </button>
      <button type="button" className="vidozod-icon" aria-label="收起vu" title={"收起 · " + c.shortcut} onClick={c.toggle}>
        −
      </button>
    </header>
  );
}

/** The companion: a round launcher, or the floating panel with the conversation. */
export function VidozodPanel({ bookPath, bookRevision }: VidozodPanelProps) {
  const c = useVidozodPanel(bookPath, bookRevision);
  if (!c.expanded) return <Launcher c={c} />;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || e.nativeEvent.isComposing || e.defaultPrevented) return;
    // The approval bubble and other small dialogs inside close on their own.
    if ((e.target as Element).closest?.("[role=dialog]")) return;
    e.preventDefault();
    c.toggle();
  };
  const at = c.drag.position;
  return (
    <section
      ref={c.refs.panel}
      className="vidozod-panel"
      aria-label="AI vu"
      tabIndex={-1}
      style={at ? { left: at.left, top: at.top, right: "auto", bottom: "auto" } : undefined}
      onKeyDown={onKeyDown}
    >
      <PanelHeader c={c} />
      <PanelThread c={c} />
      <PanelQuestions c={c} />
      <PanelFooter c={c} />
    </section>
  );
}
