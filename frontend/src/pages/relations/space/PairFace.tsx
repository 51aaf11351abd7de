import { type RelationPairState, type RelationsRead } from "../../../bridge/wireRelations";
import { LEVEL_GLYPHS, pairSummary } from "../../facts/relationEvents";
import { PairChart } from "../PairView";
import { PairStateNote } from "../pair/EvidenceNotes";
import { keyframeDraft } from "../pair/KeyframeEditor";
import { keyframeEntry, MoreMenu } from "../pair/PairMenu";
import { draftOfPlan, newPlanDraft } from "../pair/PlanEditor";
import { AFFINITY_LABELS, courseAt, nowText } from "../relationModel";
import type { Space } from "./useRelationSpace";
import { commonEntriesOf } from "./commonEntries";
import { PairEvidence } from "./PairEvidence";
import "../pairView.css";

/** The pair face: one pair's course along the chapters, its keyframes and plans, and the evidence under it. */
export function PairFace({ space, read, pair: pairShown }: { space: Space; read: RelationsRead; pair: RelationPairState }) {
  const {
    events,
    pairState,
    points,
    at,
    axis,
    go,
    cutoffId,
    openPair,
    unit,
    setOverlay,
    setProblem,
    runs,
    plans,
    authoredOrdinals,
    pendingMove,
    arcs,
    chartView,
    placeChart,
    markedPlan,
    drop,
    openPlan,
  } = space;
  const commonEntries = commonEntriesOf(space, read);
  const now = pairState
    ? { level: pairState.level, text: nowText({ level: pairState.level, label: pairSummary(pairState), planned: false }) }
    : (() => {
        const course = courseAt(points, at, axis.limit);
        return { level: course.level, text: nowText(course) };
      })();
  return (
    <>
      <div className="relpair-head">
        <button type="button" data-tour-id="pair.back" onClick={() => go({ cutoffChapterId: cutoffId })}>
          ← 返回全图
        </button>
        <h2>
          {pairShown.a.name} 与 {pairShown.b.name}
        </h2>
        <MoreMenu
          tour="pair.plan"
          entries={[
            ["编辑当前关系", () => openPair({ kind: "edit", pair: pairShown })],
            <p key="kf" className="relspace-menuhead">
              作者设定
            </p>,
            ...points
              .filter((p) => p.kind === "keyframe")
              .map((p): [string, () => void] => [
                keyframeEntry(p, unit),
                () => setOverlay({ kind: "keyframe", ...keyframeDraft(p, p.ordinal || 1, p.level ?? "", p.label) }),
              ]),
            ["关系计划", () => (setProblem(null), setOverlay({ kind: "plans" }))],
            ...commonEntries,
          ]}
        />
      </div>
      <PairChart
        pair={pairShown}
        points={points}
        runs={runs}
        plans={plans}
        limit={axis.limit}
        unit={unit}
        cursor={Math.max(1, at)}
        keyframeOrdinals={authoredOrdinals}
        pending={pendingMove}
        events={events}
        arcs={arcs}
        view={chartView}
        onView={(view) => placeChart({ view })}
        markedPlan={markedPlan}
        now={
          <>
            {now.level && (
              <span className="relpair-nowmark" aria-hidden="true">
                {LEVEL_GLYPHS[now.level]}{" "}
              </span>
            )}
            {now.text}
          </>
        }
        onCursor={(n) => placeChart({ cursor: n })}
        onRefused={setProblem}
        onDrop={(p, o, l, label) => void drop(p, o, l, label)}
        onAdd={(area, n, level) => {
          setProblem(null);
          if (area === "plan") openPlan(newPlanDraft(n, level, true));
          else {
            const existing = points.find((p) => p.kind === "keyframe" && p.ordinal === n) ?? null;
            setOverlay({
              kind: "keyframe",
              ...(existing ? keyframeDraft(existing, n, existing.level ?? "", existing.label) : keyframeDraft(null, n, level, AFFINITY_LABELS[level])),
            });
          }
        }}
        onOpen={(p) => {
          setProblem(null);
          if (p.kind === "plan") {
            const plan = plans.find((x) => x.id === p.planId) ?? null;
            if (plan) openPlan(draftOfPlan(plan));
          } else if (p.kind === "keyframe") setOverlay({ kind: "keyframe", ...keyframeDraft(p, p.ordinal, p.level ?? "", p.label) });
          else setOverlay({ kind: "keyframe", ...keyframeDraft(null, p.ordinal, p.level ?? "", p.label, p.chapterId ?? undefined) });
        }}
      />
      {pairState && <PairStateNote state={pairState} names={[pairShown.a.name, pairShown.b.name]} unit={unit} />}
      <PairEvidence space={space} read={read} pair={pairShown} />
      <p className="relpair-state">{courseAt(points, at, axis.limit).planned ? "计划" : ""}</p>
    </>
  );
}
