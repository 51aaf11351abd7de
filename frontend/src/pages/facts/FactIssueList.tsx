import type { ListedIssue } from "./timelineSteps";
import type { Units } from "./timelineModel";

/** The list of what the author must decide; a choice opens its card and editor at the pointer. */
export function FactIssueList({
  issues,
  units,
  onIssue,
}: {
  issues: readonly ListedIssue[];
  units: Units;
  onIssue: (issue: ListedIssue, x: number, y: number) => void;
}) {
  return (
    <div className="fact-issues" role="list" aria-label="需要确认的变化">
      {issues.map((issue, i) => (
        <button type="button" role="listitem" key={i} onClick={(e) => onIssue(issue, e.clientX, e.clientY)}>
          <strong>
            {issue.name} · {issue.key}
          </strong>
          <span>{issue.at > 0 ? `第 ${issue.at} ${units.unit} · ${issue.reason}` : issue.reason}</span>
        </button>
      ))}
    </div>
  );
}
