import { type RelationsRead } from "../../../bridge/wireRelations";
import { inView } from "../pair/pairReadings";
import { PairDialogs } from "../pair/PairDialogs";
import { KeyframeEditor } from "../pair/KeyframeEditor";
import { PlanList } from "../pair/PairMenu";
import { draftOfPlan, newPlanDraft, PlanEditor } from "../pair/PlanEditor";
import { dropPlanDraft, planBaseline } from "../pair/planDrafts";
import { ScanDialog } from "../ScanDialog";
import type { Space } from "./useRelationSpace";
import { ReviewQueue } from "./ReviewQueue";
import "../scanDialog.css";

/** The page's dialogs: one open at a time, over either face. */
export function SpaceOverlays({ space, read }: { space: Space; read: RelationsRead }) {
  const {
    overlay,
    pairShown,
    plansOf,
    plans,
    plansError,
    draftKey,
    setOverlay,
    setProblem,
    pairKey,
    chapterAt,
    cursor,
    axis,
    bookPath,
    unit,
    focusKey,
    busy,
    problem,
    act,
    go,
    cutoffId,
    aiOn,
    running,
    rereadChapters,
    runStart,
    saveKeyframe,
    deleteKeyframe,
    savePlan,
    deletePlan,
    setPlanReads,
    shownRange,
    locatePlan,
    openPlan,
  } = space;
  const baseline =
    overlay?.kind === "plan" && pairShown
      ? planBaseline(
          { plan: overlay.plan, openedUnder: overlay.openedUnder ?? pairShown.key },
          pairShown.key,
          plansOf === pairShown.key ? plans : null,
          plansError,
        )
      : ({ kind: "ok" } as const);
  const dismissPlan = () => {
    if (draftKey) dropPlanDraft(draftKey);
    setOverlay(null);
    setProblem(null);
  };
  const keyframeNames = new Map<number, string>();
  for (const p of pairShown ? [pairShown.a, pairShown.b] : []) if (p.entityId !== null) keyframeNames.set(p.entityId, p.name);
  const editChapter = pairKey ? chapterAt(Math.min(cursor ?? axis.limit, axis.limit)) : axis.selected;
  return (
    <>
      {overlay?.kind === "pair" && (
        <PairDialogs
          open={overlay.open}
          bookPath={bookPath}
          unit={unit}
          read={read}
          chapter={editChapter}
          ordinalOf={(id) => axis.byId.get(id)?.ordinal ?? null}
          focusedEntityId={focusKey?.startsWith("person:") ? Number(focusKey.slice(7)) : null}
          busy={busy !== null}
          problem={problem}
          setProblem={setProblem}
          act={act}
          onOpenPair={(key) => go({ pairKey: key, cutoffChapterId: cutoffId })}
          onClose={() => (setOverlay(null), setProblem(null))}
        />
      )}
      {overlay?.kind === "scan" && (
        <ScanDialog
          bookPath={bookPath}
          chapters={read.chapters}
          aiOn={aiOn}
          running={running}
          reread={rereadChapters}
          start={(scope, context, onPhase) => runStart(scope, context, false, onPhase)}
          onClose={() => setOverlay(null)}
          resume={overlay.resume}
        />
      )}
      {overlay?.kind === "keyframe" && (
        <KeyframeEditor
          draft={overlay}
          unit={unit}
          names={keyframeNames}
          busy={busy !== null}
          problem={problem}
          onChange={(d) => setOverlay({ ...d, kind: "keyframe" })}
          onSave={() => void saveKeyframe(overlay)}
          onDelete={(p) => void deleteKeyframe(p)}
          onClose={() => (setOverlay(null), setProblem(null))}
        />
      )}
      {overlay?.kind === "plan" && (
        <PlanEditor
          draft={overlay}
          unit={unit}
          baseline={baseline}
          busy={busy}
          problem={problem}
          onChange={(d) => setOverlay({ ...d, kind: "plan" })}
          onRetry={() => setPlanReads((n) => n + 1)}
          onSave={() => void savePlan(overlay)}
          onDelete={(plan) => void deletePlan(plan)}
          onDismiss={dismissPlan}
        />
      )}
      {overlay?.kind === "plans" && (
        <PlanList
          plans={plansOf === pairKey ? plans : []}
          loading={plansOf !== pairKey && plansError === null}
          error={plansError}
          problem={problem}
          limit={axis.limit}
          unit={unit}
          onRetry={() => setPlanReads((n) => n + 1)}
          visible={(n) => inView(shownRange, n)}
          onLocate={locatePlan}
          onNew={() => openPlan(newPlanDraft(axis.limit + 1, "", false))}
          onOpen={(plan) => openPlan(draftOfPlan(plan))}
          onClose={() => (setOverlay(null), setProblem(null))}
        />
      )}
      {overlay?.kind === "queue" && <ReviewQueue space={space} read={read} />}
    </>
  );
}
