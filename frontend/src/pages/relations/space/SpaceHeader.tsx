import { relationScanApi, queueEstimate, scanQuote } from "../../../bridge/wireRelationScan";
import { type RelationsRead } from "../../../bridge/wireRelations";
import { CostButton } from "../../../shell/CostButton";
import { reviewCount } from "../relationModel";
import type { Space } from "./useRelationSpace";

/** The page's head: the quick scan, the count of what waits for the author, and the last refusal. */
export function SpaceHeader({ space, read }: { space: Space; read: RelationsRead }) {
  const { script, aiOn, running, bookPath, scanBusy, quickStart, axis, pairShown, ordinal, latestSelected, focusKey, setOverlay, problem } = space;
  const count = reviewCount(read, axis.byId, pairShown ? null : ordinal, latestSelected, focusKey);
  const toUpdate = read.chapters.filter((c) => !c.ignored && (c.status === "pending" || c.status === "stale" || c.ruleUpdate || c.contextUpdate)).length;
  const neverScanned = read.chapters.every((c) => c.status !== "ready");
  const quickScan = !script && aiOn && !running && read.chapters.length > 0 && (neverScanned || toUpdate > 0) && (
    <CostButton
      size="small"
      quoteKey={`relations-scan:${bookPath}:${toUpdate}`}
      quote={() => queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, undefined, undefined, [], true)).then(scanQuote)}
      disabled={scanBusy !== null}
      activity="整理角色关系"
      onSpend={quickStart}
    >
      {neverScanned ? "从正文整理关系" : `${toUpdate} 章待更新 · 更新`}
    </CostButton>
  );
  return (
    <header className="relspace-head">
      <h1>角色关系</h1>
      {quickScan && <span data-tour-id="relations.scan">{quickScan}</span>}
      {count > 0 && (
        <button type="button" className="relspace-count" onClick={() => setOverlay({ kind: "queue" })}>
          {count} 处要你定 · 去看看
        </button>
      )}
      {problem && (
        <p className="relspace-problem" role="alert">
          {problem}
        </p>
      )}
    </header>
  );
}
