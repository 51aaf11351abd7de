import type { ArcProposalGroup, ChangeReview } from "../../../bridge/api";
import { arcEntryText, changeLine, verdictLabel } from "./reviewModel";
import "./reviewEntries.css";

export function ArcEntry({ proposal, ticked, onToggle }: { proposal: ArcProposalGroup; ticked: boolean; onToggle: () => void }) {
  const { range, move } = arcEntryText(proposal);
  return (
    <li className="review-entry">
      <label className="review-tick">
        <input type="checkbox" checked={ticked} onChange={onToggle} />
        <span className="review-entry-name">{range}</span>
      </label>
      <p className="review-line">{move}</p>
    </li>
  );
}

export interface ChangeEntryProps {
  change: ChangeReview;
  ticked: boolean;
  /** Set while the change waits for its candidate to be ticked too. */
  waitsFor: string | null;
  onToggle: () => void;
}

export function ChangeEntry({ change, ticked, waitsFor, onToggle }: ChangeEntryProps) {
  const verdict = change.verdict === "changed" || change.verdict === "false" ? change.verdict : "unsure";
  return (
    <li className="review-entry">
      <label className="review-tick">
        <input type="checkbox" checked={ticked} onChange={onToggle} />
        <span className="review-entry-name">{change.name}</span>
        <span className={`review-verdict review-verdict-${verdict}`}>{verdictLabel(change.verdict)}</span>
      </label>
      <p className="review-line">{changeLine(change)}</p>
      {change.reason !== "" && <p className="review-reason">{change.reason}</p>}
      {waitsFor !== null && <p className="review-warn">「{waitsFor}」也勾上才会记下</p>}
      <details className="review-quotes">
        <summary>原文</summary>
        <dl>
          <dt>{change.oldQuote === "" ? "设定里写的" : "原来"}</dt>
          <dd>{change.oldQuote === "" ? change.old : change.oldQuote}</dd>
          <dt>{change.chapterTitle}</dt>
          <dd>{change.newQuote}</dd>
        </dl>
      </details>
    </li>
  );
}
