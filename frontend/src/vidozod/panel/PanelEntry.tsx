import { memo } from "react";
import type { VidozodEntry } from "../agent/types";
import { SentListing } from "../../components/SentListing";
import { SHOWN_CHANGES } from "./panelModel";
import { sentPieces } from "./sentPieces";

/** The first changes in full, the rest folded under their count. */
export function ChangeList({ lines }: { lines: string[] }) {
  const rest = lines.slice(SHOWN_CHANGES);
  return (
    <div className="vidozod-changes">
      <ul>
        {lines.slice(0, SHOWN_CHANGES).map((line, i) => (
          <li key={i}>{line}</li>
        ))}
      </ul>
      {rest.length > 0 && (
        <details>
          <summary>{"其余 " + rest.length + " 项"}</summary>
          <ul>
            {rest.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}

function actionIcon(entry: VidozodEntry): string {
  if (entry.outcome === "error") return "!";
  if (entry.risk === "read") return "·";
  if (entry.risk === "nav") return "↗";
  return "✓";
}

const MARKS: Partial<Record<string, string>> = { undone: "已撤销", expired: "撤销已失效" };

function ActionCard({ entry, canUndo, onUndo }: { entry: VidozodEntry; canUndo: boolean; onUndo: (id: number) => void }) {
  const mark = entry.outcome ? MARKS[entry.outcome] : undefined;
  return (
    <li className="vidozod-entry vidozod-action" data-risk={entry.risk} data-outcome={entry.outcome}>
      <div className="vidozod-action-line">
        <span className="vidozod-action-icon" aria-hidden="true">
          {actionIcon(entry)}
        </span>
        <span className="vidozod-action-text">{entry.text}</span>
        {entry.reversible && (
          <button type="button" className="vidozod-small" disabled={!canUndo} onClick={() => onUndo(entry.id)}>
            撤销这步
          </button>
        )}
        {mark && <span className="vidozod-mark">{mark}</span>}
      </div>
      {entry.details && entry.details.length > 0 && (
        <details>
          <summary>查看改动</summary>
          <ChangeList lines={entry.details} />
        </details>
      )}
      {entry.risk === "read" && entry.preview && (
        <details className="continue-sent vidozod-sent">
          <summary>查看发送的资料</summary>
          <SentListing {...sentPieces(entry.preview)} empty="只发送了这一步的摘要" />
        </details>
      )}
    </li>
  );
}

/** Memoised: entries are kept as they are, so adding one renders only the new row. */
export const PanelEntry = memo(function PanelEntry({ entry, canUndo, onUndo }: { entry: VidozodEntry; canUndo: boolean; onUndo: (id: number) => void }) {
  if (entry.kind === "action") return <ActionCard entry={entry} canUndo={canUndo} onUndo={onUndo} />;
  if (entry.kind === "notice") return <li className="vidozod-entry vidozod-notice">{entry.text}</li>;
  return (
    <li className={"vidozod-entry vidozod-" + entry.kind}>
      <span className="vidozod-sender">{entry.kind === "user" ? "你：" : "vu："}</span>
      {entry.text}
    </li>
  );
});
