import type { Dispatch, SetStateAction } from "react";
import { relationsApi, type Affinity, type PendingRelationEvidence, type PlanRecord, type RelationPairState } from "../../../bridge/wireRelations";
import { locateView } from "../pair/pairReadings";
import { keyframeDraftProblem, keyframeSend } from "../pair/KeyframeEditor";
import { type PlanDraft } from "../pair/PlanEditor";
import { dropPlanDraft, OTHER_DRAFT, planBaseline, planDraftKey, planDraftOf, planLock, planMoveKey, planMoving, setPlanMoving } from "../pair/planDrafts";
import { chapterAxis, planDraftProblem, readPlanOrdinal, trimText, type CoursePoint } from "../relationModel";
import { actorsOf, type Overlay } from "./spaceShared";
import type { ChartPlace } from "./useChartPlace";
import type { PairCourse } from "./usePairCourse";
import type { SpaceAct } from "./useSpaceWrite";

type PairEditContext = Pick<PairCourse, "pairShown" | "authoredOrdinals" | "chapterAt" | "shownRange" | "chartEnd"> &
  Pick<ChartPlace, "placeChart" | "setMarkedPlan"> & {
    bookPath: string;
    pairKey: string | null;
    axis: ReturnType<typeof chapterAxis>;
    unit: string;
    focusKey: string | null;
    act: SpaceAct;
    setProblem: Dispatch<SetStateAction<string | null>>;
    setOverlay: Dispatch<SetStateAction<Overlay>>;
    setPendingMove: Dispatch<SetStateAction<{ point: CoursePoint; ordinal: number; level: Affinity } | null>>;
    plans: PlanRecord[];
    plansOf: string | null;
    plansError: string | null;
    draftKey: string | null;
  };

/** The pair view's edits: keyframes, plans, moves by drag and reviews, each run as the page's write. */
export function pairEdits(ctx: PairEditContext) {
  const {
    bookPath,
    pairKey,
    pairShown,
    axis,
    authoredOrdinals,
    chapterAt,
    unit,
    focusKey,
    act,
    setProblem,
    setOverlay,
    setPendingMove,
    plans,
    plansOf,
    plansError,
    draftKey,
    placeChart,
    shownRange,
    chartEnd,
    setMarkedPlan,
  } = ctx;
  const locatePlan = (plan: PlanRecord) => {
    if (plan.targetOrdinal === null) return;
    placeChart({ view: locateView(shownRange, plan.targetOrdinal, chartEnd), cursor: plan.targetOrdinal });
    setMarkedPlan(plan.id);
    setOverlay(null);
    setProblem(null);
  };

  const saveKeyframe = async (o: Extract<Overlay, { kind: "keyframe" }>) => {
    if (!pairShown) return;
    const bad = keyframeDraftProblem(o, axis.limit, authoredOrdinals, unit);
    if (bad) return setProblem(bad);
    const target = chapterAt(Number(trimText(o.ordinal.normalize("NFKC"))));
    if (!target) return setProblem(`请输入 1 到 ${axis.limit} 的${unit}次。`);
    const send = keyframeSend(o, target.id, focusKey?.startsWith("person:") ? Number(focusKey.slice(7)) : null);
    const actors = actorsOf(pairShown);
    const ok = await act(
      "edit",
      () =>
        send.command === "save"
          ? relationsApi.editSave(bookPath, actors, send.chapterId, send.label, send.affinity, send.options)
          : relationsApi.editMove(bookPath, actors, send.from, send.to, send.label, send.affinity, send.options),
      { text: "已保存关系关键帧", undoable: true },
    );
    if (ok) setOverlay(null);
  };

  const deleteKeyframe = async (point: CoursePoint) => {
    if (!pairShown || point.kind !== "keyframe" || !point.edit) return;
    const links = point.edit.links?.length ? point.edit.links : undefined;
    const ok = await act("edit", () => relationsApi.editDelete(bookPath, actorsOf(pairShown), point.edit!.chapterId, links), {
      text: "已删除关系关键帧",
      undoable: true,
    });
    if (ok) setOverlay(null);
  };

  const savePlan = async (o: Extract<Overlay, { kind: "plan" }>) => {
    if (!pairShown) return;
    const bad = planDraftProblem(o.label, o.trigger, o.ordinal, unit);
    // A refused ordinal shows its field, so that it can be put right.
    if (bad) return (setProblem(bad), bad.startsWith(`${unit}次`) && setOverlay({ ...o, adjusting: true, approximate: false }));
    const affinity = o.level === "" ? undefined : o.level;
    const baseline = planBaseline(
      { plan: o.plan, openedUnder: o.openedUnder ?? pairShown.key },
      pairShown.key,
      plansOf === pairShown.key ? plans : null,
      plansError,
    );
    if (baseline.kind === "checking" || baseline.kind === "failed") return;
    const draft = {
      ...(o.plan && baseline.kind === "ok" ? { id: o.plan.id } : {}),
      targetOrdinal: readPlanOrdinal(o.ordinal) ?? null,
      label: trimText(o.label),
      trigger: trimText(o.trigger),
      ...(affinity ? { affinity } : {}),
    };
    const ok = await act("edit", () => relationsApi.planSave(bookPath, pairShown.key, draft));
    if (ok) planClosed(pairShown);
  };

  const planClosed = (pair: RelationPairState) => {
    dropPlanDraft(planDraftKey(bookPath, pair));
    setOverlay(null);
  };

  /** Opens a plan draft: not while the pair's plan moves, and the pair's kept draft wins over a second one. */
  const openPlan = (draft: PlanDraft) => {
    if (!pairKey) return;
    const locked = planLock("draft", { draftOpen: false, moving: planMoving(planMoveKey(bookPath, pairKey)) });
    if (locked) return setProblem(locked);
    const kept = draftKey ? planDraftOf(draftKey) : null;
    if (kept && (kept.plan?.id ?? null) !== (draft.plan?.id ?? null)) {
      setOverlay({ kind: "plan", ...kept });
      return setProblem(OTHER_DRAFT);
    }
    setProblem(null);
    setOverlay({ kind: "plan", ...(kept ?? draft) });
  };

  const deletePlan = async (plan: PlanRecord) => {
    if (!pairShown) return;
    const ok = await act("edit", () => relationsApi.planDelete(bookPath, pairShown.key, plan.id));
    if (ok) planClosed(pairShown);
  };

  const drop = async (point: CoursePoint, to: number, level: Affinity, label: string) => {
    if (!pairShown) return;
    setPendingMove({ point, ordinal: to, level });
    try {
      if (point.kind === "plan") {
        const plan = plans.find((p) => p.id === point.planId);
        if (!plan) return;
        const moveKey = planMoveKey(bookPath, pairShown.key);
        const locked = planLock("move", { draftOpen: draftKey !== null && planDraftOf(draftKey) !== null, moving: planMoving(moveKey) });
        if (locked) return setProblem(locked);
        setPlanMoving(moveKey, true);
        try {
          const ok = await act("edit", () =>
            relationsApi.planMove(bookPath, pairShown.key, plan.id, { targetOrdinal: to, affinity: level, ...(label !== plan.label ? { label } : {}) }),
          );
          if (!ok) setProblem((p) => "无法移动计划。" + (p ?? ""));
        } finally {
          setPlanMoving(moveKey, false);
        }
        return;
      }
      const target = chapterAt(to);
      if (!target) return;
      if (point.kind === "evidence") {
        await act(
          "edit",
          () => relationsApi.editSave(bookPath, actorsOf(pairShown), target.id, label, level, { createOnly: true, replacesChapterId: point.chapterId }),
          {
            text: "已保存关系关键帧",
            undoable: true,
          },
        );
        return;
      }
      const edit = point.edit!;
      const links = edit.links?.length ? edit.links : undefined;
      await act(
        "edit",
        () =>
          edit.chapterId === target.id
            ? relationsApi.editSave(bookPath, actorsOf(pairShown), target.id, label, level, links ? { expectedLinks: links } : undefined)
            : relationsApi.editMove(
                bookPath,
                actorsOf(pairShown),
                edit.chapterId,
                target.id,
                links ? undefined : label,
                level,
                links ? { expectedLinks: links } : undefined,
              ),
        { text: "已保存关系关键帧", undoable: true },
      );
    } finally {
      setPendingMove(null);
    }
  };

  const review = (item: PendingRelationEvidence, action: "ignore" | "restore" | "adopt") =>
    act("review", () => relationsApi.review(bookPath, item.evidence.id, action === "adopt" ? { action: "adopt" } : { action }), {
      text: action === "ignore" ? "已忽略这条依据" : action === "restore" ? "已恢复这条依据" : "已采用这条依据",
      undoable: false,
    });
  return { locatePlan, saveKeyframe, deleteKeyframe, savePlan, openPlan, deletePlan, drop, review };
}
