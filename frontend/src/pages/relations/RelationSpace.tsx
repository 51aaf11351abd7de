import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../bridge";
import {
  relationScanApi,
  fenText,
  queueEstimate,
  runScanStart,
  scanQuote,
  undoNotice,
  watchScanStatus,
  type RelationScanStatus,
  type RemainingScanChapter,
  type ScanStartOutcome,
} from "../../bridge/wireRelationScan";
import {
  asksForRereading,
  relationsApi,
  type Affinity,
  type PendingRelationEvidence,
  type PlanRecord,
  type RelationEditUndo,
  type RelationPairState,
  type RelationPersonRef,
  type RelationsRead,
} from "../../bridge/wireRelations";
import { requestPermit, useAiKeyGate } from "../../shell/AiKeyGate";
import { consentFor } from "../../shell/CostApproval";
import { CostButton, type SpendContext } from "../../shell/CostButton";
import { Dialog } from "../../shell/Dialog";
import { usePanelTour } from "../../shell/TourLayer";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import type { Page } from "../../store/pages";
import { compactClass, layoutStorageKey, readManual, type LayoutKind, type LinePair, type Point } from "./mapLayout";
import { clampView, evidenceEvents, LEVEL_GLYPHS, pairStateAt, pairSummary, type ViewRange } from "../facts/relationEvents";
import { PairChart } from "./PairView";
import { EvidenceNote, PairStateNote } from "./pair/EvidenceNotes";
import { courseRuns, inView, locateView, pairArcs, pairTrack, readChartRange, readingAnswer } from "./pair/pairReadings";
import { ConflictChoice, readingOfChange, readingOfPending } from "./pair/EvidenceReview";
import { chooseConflict, PairDialogs, showQuote, type PairDialog } from "./pair/PairDialogs";
import { KeyframeEditor, keyframeDraft, keyframeDraftProblem, keyframeSend, type KeyframeDraft } from "./pair/KeyframeEditor";
import { keyframeEntry, MoreMenu, PlanList } from "./pair/PairMenu";
import { draftOfPlan, newPlanDraft, PlanEditor, type PlanDraft } from "./pair/PlanEditor";
import {
  dropPlanDraft,
  keepPlanDraft,
  OTHER_DRAFT,
  planBaseline,
  planDraftKey,
  planDraftOf,
  planLock,
  planMoveKey,
  planMoving,
  setPlanMoving,
  watchPlanMoves,
} from "./pair/planDrafts";
import { membershipAt, useFactionData } from "./map/factions";
import type { LineStyle } from "./map/mapLines";
import { ProblemLine } from "./LevelField";
import { RelationMap } from "./RelationMap";
import { canResume, remainingInList, ResumeButton, ScanDialog, type ScanScope, type StartPhase } from "./ScanDialog";
import {
  AFFINITY_LABELS,
  axisSpoken,
  axisTicks,
  chapterAxis,
  courseAt,
  hasRecords,
  impliedAffinity,
  keyframeOrdinal,
  mapPairs,
  nowText,
  planAreaEnd,
  pairCourse,
  pairIdentities,
  planDraftProblem,
  readPlanOrdinal,
  reviewCount,
  trimText,
  turnMarks,
  undatedGroups,
  type CoursePoint,
  type IdentitySpan,
  type MapFilter,
} from "./relationModel";
import "../pageFrame.css";
import "./relations.css";

const store = () => useAppStore.getState();

interface Location {
  pairKey?: string;
  cutoffChapterId?: number;
  planOrdinal?: number;
  chartRange?: ViewRange;
}

type Overlay =
  | ({ kind: "keyframe" } & KeyframeDraft)
  | ({ kind: "plan" } & PlanDraft)
  | { kind: "plans" }
  | { kind: "queue" }
  | { kind: "pair"; open: PairDialog }
  | { kind: "scan"; resume?: RemainingScanChapter[] }
  | null;

const FILTERS: [MapFilter, string][] = [
  ["all", "全部"],
  ["recent", "近期变化"],
  ["planned", "有计划"],
];

/** Whether the window still shows what it showed when an action began. */
function noteWindow(bookPath: string) {
  const { bookRevision, draftId, pageRevision } = store();
  return () => {
    const now = store();
    return (
      now.book?.path === bookPath &&
      now.bookRevision === bookRevision &&
      now.draftId === draftId &&
      now.pageRevision === pageRevision &&
      now.view === "relations" &&
      now.manuscript === null
    );
  };
}

const actorsOf = (pair: RelationPairState): [RelationPersonRef, RelationPersonRef] => [
  { entityId: pair.a.entityId, name: pair.a.name },
  { entityId: pair.b.entityId, name: pair.b.name },
];

/** The relations page: the map as of a chapter, and one pair's course along the chapters. */
export function RelationSpace({ page }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const loreVersion = useAppStore((s) => s.loreVersion);
  const arcVersion = useAppStore((s) => s.arcVersion);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const script = useAppStore((s) => s.drafts.find((d) => d.id === s.draftId)?.kind === "script");
  const unit = script ? "集" : "章";
  const entries = script ? "剧集" : "章节";
  const location = page as Location;
  const pairKey = typeof location.pairKey === "string" ? location.pairKey : null;
  const cutoffId = typeof location.cutoffChapterId === "number" ? location.cutoffChapterId : undefined;

  const [read, setRead] = useState<RelationsRead | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [filter, setFilter] = useState<MapFilter>("all");
  const [search, setSearch] = useState("");
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [selectedPair, setSelectedPair] = useState<string | null>(null);
  const [layout, setLayout] = useState<LayoutKind>("auto");
  const [lineStyle, setLineStyle] = useState<LineStyle>("line");
  const [manualVersion, setManualVersion] = useState(0);
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [plans, setPlans] = useState<PlanRecord[]>([]);
  const [plansError, setPlansError] = useState<string | null>(null);
  const [plansOf, setPlansOf] = useState<string | null>(null);
  const [planReads, setPlanReads] = useState(0);
  const [pendingMove, setPendingMove] = useState<{ point: CoursePoint; ordinal: number; level: Affinity } | null>(null);
  const [cursor, setCursor] = useState<number | null>(typeof location.planOrdinal === "number" ? location.planOrdinal : null);
  const [chartView, setChartView] = useState<ViewRange | null>(() => readChartRange(location.chartRange, Number.MAX_SAFE_INTEGER));
  const [markedPlan, setMarkedPlan] = useState<number | null>(null);
  const placeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // What the history entry is about to take: calls before a render see each other's range and cursor.
  const pendingPlace = useRef<{ view: ViewRange | null; cursor: number | null } | null>(null);
  // Another pair starts from the range its own history entry names.
  useEffect(() => {
    clearTimeout(placeTimer.current);
    pendingPlace.current = null;
    setChartView(readChartRange((page as Location).chartRange, Number.MAX_SAFE_INTEGER));
    setMarkedPlan(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pairKey]);
  const [scan, setScan] = useState<RelationScanStatus | null>(null);
  const [scanError, setScanError] = useState<string | null>(null);
  const [scanBusy, setScanBusy] = useState<string | null>(null);
  const [size, setSize] = useState({ width: 1000, height: 560 });
  const tour = usePanelTour(pairKey ? "relations-pair" : "relations", read !== null);
  const readSeq = useRef(0);
  const watcher = useRef<{ ask: () => void } | null>(null);
  const mapBox = useRef<HTMLDivElement>(null);
  const gate = useAiKeyGate();

  // Whole-book read: a write of this page raises the lore version, which reads once.
  useEffect(() => {
    const seq = ++readSeq.current;
    const valid = noteWindow(bookPath);
    relationsApi.read(bookPath, { wholeBook: true }).then(
      (answer) => {
        if (seq !== readSeq.current || !valid()) return;
        setRead(answer);
        setReadError(null);
        if (typeof answer.alignedCount === "number" && answer.alignedCount > 0) store().showToast(`已把关系页的 ${answer.alignedCount} 条修改记到人物卡上。`);
      },
      (failure) => seq === readSeq.current && valid() && setReadError(errorText(failure)),
    );
  }, [bookPath, refresh, loreVersion, arcVersion]);

  useEffect(() => {
    const w = watchScanStatus(
      bookPath,
      {
        onStatus: (s) => (setScan(s), setScanError(null)),
        onError: setScanError,
        cardsChanged: () => store().cardSaved(bookPath),
        reload: () => setRefresh((n) => n + 1),
      },
      errorText,
    );
    watcher.current = w;
    return () => {
      w.stop();
      watcher.current = null;
    };
  }, [bookPath]);

  const hasRead = read !== null;
  useEffect(() => {
    const node = mapBox.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => setSize({ width: Math.max(200, entry.contentRect.width), height: Math.max(240, entry.contentRect.height) }));
    ro.observe(node);
    return () => ro.disconnect();
  }, [hasRead, pairKey]);

  useEffect(() => {
    if (!pairKey) return;
    let live = true;
    setPlansError(null);
    relationsApi.planList(bookPath, pairKey).then(
      (list) => live && (setPlans(list), setPlansOf(pairKey)),
      (failure) => live && setPlansError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [bookPath, pairKey, planReads, loreVersion]);

  // A plan draft lives in the window's store: it comes back when its pair is shown again.
  const draftPair = pairKey ? (read?.pairs.find((p) => p.key === pairKey) ?? read?.plannedPairs.find((p) => p.key === pairKey)) : undefined;
  const draftKey = draftPair ? planDraftKey(bookPath, draftPair) : null;
  const [moves, setMoves] = useState(0);
  useEffect(() => watchPlanMoves(() => setMoves((n) => n + 1)), []);
  useEffect(() => {
    if (!draftKey || !pairKey) return;
    if (overlay?.kind === "plan") keepPlanDraft(draftKey, { ...overlay, openedUnder: overlay.openedUnder ?? pairKey });
    else if (overlay === null && !planMoving(planMoveKey(bookPath, pairKey))) {
      const kept = planDraftOf(draftKey);
      if (kept) setOverlay({ kind: "plan", ...kept });
    }
  }, [bookPath, draftKey, pairKey, overlay, moves]);

  const axis = useMemo(() => chapterAxis(read?.chapters ?? [], read?.lastWrittenOrdinal ?? null, cutoffId), [read, cutoffId]);
  const spans = useMemo(() => {
    const m = new Map<string, IdentitySpan[]>();
    for (const pair of read?.pairs ?? []) m.set(pair.key, pairIdentities(pair, axis.byId));
    return m;
  }, [read, axis]);
  const ordinal = axis.selected?.ordinal ?? 0;
  const latestSelected = axis.selected !== null && axis.selected === axis.latest;
  const shown = useMemo(() => (read ? mapPairs(read, spans, ordinal, filter, focusKey) : []), [read, spans, ordinal, filter, focusKey]);
  const allLines = useMemo(
    () => (read ? mapPairs(read, spans, axis.limit, "all", null).map((p): LinePair => [p.pair.a.key, p.pair.b.key]) : []),
    [read, spans, axis],
  );
  const marks = useMemo(() => (read ? turnMarks(read, spans, axis.limit) : new Map<number, string[]>()), [read, spans, axis]);
  const draftId = useAppStore((s) => s.draftId);
  const [factionState, retryFactions] = useFactionData(bookPath, draftId, read?.people ?? [], hasRead && !pairKey, loreVersion);
  const factions = useMemo(
    () => (factionState.phase === "ready" && read ? membershipAt(factionState.data, read.people, ordinal) : new Map()),
    [factionState, read, ordinal],
  );
  const manual = useMemo(() => {
    void manualVersion;
    try {
      return readManual(localStorage.getItem(layoutStorageKey(layout, bookPath)));
    } catch {
      return new Map<string, Point>();
    }
  }, [layout, bookPath, manualVersion]);

  const go = (next: Location) => {
    const entry: Page = { view: "relations" };
    for (const [k, v] of Object.entries(next)) if (v !== undefined) entry[k] = v;
    store().rememberPage(bookPath, entry);
  };

  /** Runs one write as the page's busy action; a refusal writes nothing and keeps the draft open. */
  const act = useCallback(
    async (name: string, run: () => Promise<RelationEditUndo | null | unknown>, done?: { text: string; undoable: boolean }) => {
      const valid = noteWindow(bookPath);
      if (busy || !valid()) return false;
      setBusy(name);
      setProblem(null);
      try {
        const answer = await run();
        if (!valid()) return false;
        afterWrite();
        if (done && done.undoable && answer && typeof answer === "object" && "before" in answer) offerUndo(answer as RelationEditUndo, done.text);
        else if (done) store().showToast(done.text);
        return true;
      } catch (failure) {
        if (!valid()) return false;
        const text = errorText(failure);
        setProblem(text);
        if (asksForRereading(text)) setRefresh((n) => n + 1);
        return false;
      } finally {
        setBusy(null);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [bookPath, busy],
  );

  function afterWrite() {
    store().loreChanged(bookPath);
    setPlanReads((n) => n + 1);
    watcher.current?.ask();
  }

  function offerUndo(undo: RelationEditUndo, text: string) {
    const { bookRevision, draftId } = store();
    store().showToast({
      text,
      module: "relations",
      action: {
        label: "撤销",
        run: () => {
          const now = store();
          if (now.book?.path !== bookPath || now.bookRevision !== bookRevision || now.draftId !== draftId) return;
          void (async () => {
            try {
              await store().flushPending();
              await relationsApi.linksRestore(bookPath, undo);
              afterWrite();
              store().showToast("已撤销关系修改。");
            } catch (failure) {
              store().showToast(errorText(failure));
            }
          })();
        },
      },
    });
  }

  const pairShown = useMemo((): RelationPairState | null => {
    const pair = read?.pairs.find((p) => p.key === pairKey);
    if (pair) return pair;
    const planned = read?.plannedPairs.find((p) => p.key === pairKey);
    return planned ? { ...planned, changes: [], authorEdits: [] } : null;
  }, [read, pairKey]);
  const points = useMemo(() => (pairShown ? pairCourse(pairShown, axis.byId, plans, axis.limit) : []), [pairShown, axis, plans]);
  const authoredOrdinals = useMemo(
    () =>
      (pairShown?.authorEdits ?? [])
        .map((e) => (e.chapterId === null ? ((e.links?.length ?? 0) > 0 ? 1 : null) : keyframeOrdinal(e, axis.byId)))
        .filter((n): n is number => n !== null),
    [pairShown, axis],
  );
  const chapterAt = (n: number) => axis.axis.find((c) => c.ordinal === n) ?? null;
  const track = useMemo(() => (pairShown ? pairTrack(pairShown) : null), [pairShown]);
  const answer = useMemo(() => (read ? readingAnswer(read) : null), [read]);
  const events = useMemo(() => (track && answer ? evidenceEvents(track, answer) : []), [track, answer]);
  const runs = useMemo(() => (track && answer ? courseRuns(track, answer) : []), [track, answer]);
  const arcs = useMemo(() => (read ? pairArcs(read) : []), [read]);
  const chartEnd = Math.max(planAreaEnd(axis.limit, plans), 2);
  // The range as the chart draws it: a stored one may reach past a chart that has since grown shorter.
  const shownRange = chartView ? clampView(chartView, chartEnd) : { from: 1, to: chartEnd };
  const at = cursor ?? axis.limit;
  const cursorChapter = at >= 1 && at <= axis.limit ? chapterAt(at) : null;
  const pairState = useMemo(() => (track && answer && cursorChapter ? pairStateAt(track, answer, cursorChapter.id) : null), [track, answer, cursorChapter]);

  // The pair chart's range and cursor live in the history entry, so back and forward find them again.
  useEffect(() => () => clearTimeout(placeTimer.current), []);
  const placeChart = (next: { view?: ViewRange | null; cursor?: number | null }) => {
    const base = pendingPlace.current ?? { view: chartView, cursor };
    const view = next.view === undefined ? base.view : next.view;
    const place = next.cursor === undefined ? base.cursor : next.cursor;
    pendingPlace.current = { view, cursor: place };
    if (next.view !== undefined) setChartView(next.view);
    if (next.cursor !== undefined) setCursor(next.cursor);
    clearTimeout(placeTimer.current);
    placeTimer.current = setTimeout(() => {
      pendingPlace.current = null;
      // Only the entry of this pair's view takes it: the page may have moved on meanwhile.
      const history = store().history;
      const current = history?.entries[history.index];
      if (!current || current.view !== "relations" || current.pairKey !== pairKey) return;
      const entry: Page = { ...current };
      delete entry.chartRange;
      delete entry.planOrdinal;
      if (view) entry.chartRange = view;
      if (place !== null) entry.planOrdinal = place;
      store().rememberPage(bookPath, entry, true);
    }, 250);
  };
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

  const runStart = async (
    scope: ScanScope,
    { approve, signal }: SpendContext,
    staleRetries: boolean,
    onPhase: (phase: StartPhase) => void = () => undefined,
    review?: () => void,
  ): Promise<ScanStartOutcome> => {
    const valid = noteWindow(bookPath);
    setScanBusy("start");
    try {
      const estimate = async (round: number) => {
        let chapters = read?.chapters ?? [];
        let ids = scope.chapterIds;
        // A resume's second round keeps only the batch's chapters the fresh list still has.
        if (round === 2 && scope.remaining) {
          chapters = await rereadChapters();
          ids = remainingInList(
            chapters,
            scope.remaining.map((id) => ({ id })),
          ).map((c) => c.id);
          if (ids.length === 0) return "原批次的章节已不在目录中。";
        }
        const inScope = ids ? new Set(ids) : null;
        const contextIds = chapters.filter((c) => !c.ignored && c.contextUpdate && (!inScope || inScope.has(c.id))).map((c) => c.id);
        return queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, ids, scope.requireContiguous, contextIds), signal);
      };
      const outcome = await runScanStart(
        {
          flush: () => store().flushPending(),
          estimate,
          approve: (e) =>
            approve(scanQuote(e), {
              signal,
              consents: e.requiresNetwork ? [consentFor(e.provider, "relations")] : [],
              ...(review ? { onReview: review } : {}),
            }),
          permit: () => (onPhase("key"), requestPermit(gate.request, bookPath, signal, "整理角色关系")),
          start: (ticket, permit) => (onPhase("start"), relationScanApi.start(bookPath, ticket, permit)),
          current: () => valid() && !signal.aborted && store().prefs?.aiEnabled !== false,
          staleRetries,
        },
        errorText,
      );
      watcher.current?.ask();
      return outcome;
    } finally {
      setScanBusy(null);
    }
  };

  const quickStart = async (context: SpendContext, scope: ScanScope = {}, resume?: RemainingScanChapter[]) => {
    const outcome = await runStart(scope, context, true, undefined, () => setOverlay({ kind: "scan", resume }));
    if (outcome.kind === "failed") setProblem(outcome.text);
  };

  const rereadChapters = async () => {
    const answer = await relationsApi.read(bookPath, { wholeBook: true });
    setRead(answer);
    return answer.chapters;
  };

  const undoScan = async (batchId: string) => {
    setScanBusy("undo");
    try {
      await store().flushPending();
      const answer = await relationScanApi.undo(bookPath, batchId);
      if (answer.restored > 0) store().cardSaved(bookPath);
      store().showToast(undoNotice(answer));
      setRefresh((n) => n + 1);
      watcher.current?.ask();
    } catch (failure) {
      setProblem(errorText(failure));
    } finally {
      setScanBusy(null);
    }
  };

  const stopScan = async () => {
    setScanBusy("cancel");
    try {
      await relationScanApi.cancel(bookPath);
    } catch (failure) {
      setProblem(errorText(failure));
    } finally {
      setScanBusy(null);
      watcher.current?.ask();
    }
  };

  if (readError !== null && !read)
    return (
      <section className="page-frame relspace">
        <p className="relspace-problem" role="alert">
          无法打开角色关系。{readError}
          <button type="button" onClick={() => setRefresh((n) => n + 1)}>
            重试
          </button>
        </p>
      </section>
    );
  if (!read) return <section className="relspace relspace-loading">正在读取角色关系…</section>;

  const count = reviewCount(read, axis.byId, pairShown ? null : ordinal, latestSelected, focusKey);
  const toUpdate = read.chapters.filter((c) => !c.ignored && (c.status === "pending" || c.status === "stale" || c.ruleUpdate || c.contextUpdate)).length;
  const neverScanned = read.chapters.every((c) => c.status !== "ready");
  const running = scan?.state === "running";
  const peopleShown = new Set(shown.flatMap((p) => [p.pair.a.key, p.pair.b.key]));
  const identities = shown.reduce((n, p) => n + new Set(p.identities.map((s) => s.kind)).size, 0);
  const searchHits = search.trim() === "" ? [] : read.people.filter((p) => p.name.includes(search.trim())).slice(0, 8);

  const scanBar = !script && (
    <>
      {running && scan && (
        <div className="relscan-bar" role="status">
          <span>
            正在整理角色关系 {scan.done}/{scan.total} 章
          </span>
          <progress value={scan.done} max={Math.max(scan.total, 1)} />
          <button type="button" onClick={() => void stopScan()} disabled={scanBusy === "cancel"}>
            {scanBusy === "cancel" ? "正在停止…" : "停止整理 · 已花 " + fenText(scan.costFen)}
          </button>
        </div>
      )}
      {scan && (scan.state === "completed" || scan.state === "cancelled" || scan.state === "error") && (
        <div className="relscan-result">
          <p>
            {{ completed: "关系整理完成", cancelled: "关系整理已停止", error: "本次关系整理未完成" }[scan.state]} ·{" "}
            {scan.state === "completed" ? "已完成" : "已保存"}
            {scan.done}/{scan.total} 章{scan.costFen > 0 ? " · 费用 " + fenText(scan.costFen) : ""}
          </p>
          {scan.batchId && (
            <p>
              自动写入 {scan.autoWritten} 处，{scan.conflicts} 处冲突待你决定。
            </p>
          )}
          {scan.state !== "completed" && scan.remainingChapters?.find((c) => c.error) && (
            <p>
              失败章节 · 《{scan.remainingChapters.find((c) => c.error)!.title}》。{scan.remainingChapters.find((c) => c.error)!.error}
            </p>
          )}
          {scan.error && !scan.remainingChapters?.some((c) => c.error === scan.error) && <p>{scan.error}</p>}
          {scan.state === "error" && <p>失败章节的原有关系记录已保留。</p>}
          {scan.conflicts > 0 && (
            <button type="button" onClick={() => setOverlay({ kind: "queue" })}>
              逐条处理冲突
            </button>
          )}
          {scan.undoAvailable && scan.batchId && (
            <button type="button" disabled={scanBusy !== null} onClick={() => void undoScan(scan.batchId!)}>
              撤销本次自动写入
            </button>
          )}
          {scan.state !== "completed" && aiOn && !!scan.remainingChapters?.length && (
            <ResumeButton
              bookPath={bookPath}
              chapters={read.chapters}
              remaining={scan.remainingChapters}
              disabled={scanBusy !== null || !canResume(read.chapters, scan.remainingChapters)}
              onSpend={(context, scope) => quickStart(context, scope, scan.remainingChapters)}
            />
          )}
        </div>
      )}
      {scanError && (
        <p className="relspace-problem">
          无法读取整理状态。{scanError}
          <button type="button" onClick={() => watcher.current?.ask()}>
            重试
          </button>
        </p>
      )}
    </>
  );

  const quickScan = !script && aiOn && !running && read.chapters.length > 0 && (neverScanned || toUpdate > 0) && (
    <CostButton
      size="small"
      quoteKey={`relations-scan:${bookPath}:${toUpdate}`}
      quote={() => queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, undefined, undefined, [], true)).then(scanQuote)}
      disabled={scanBusy !== null}
      onSpend={quickStart}
    >
      {neverScanned ? "从正文整理关系" : `${toUpdate} 章待更新 · 更新`}
    </CostButton>
  );

  const header = (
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

  // Shared by both faces' menus: the scan picker, the review of set-aside evidence, the page's help.
  const commonEntries: ([string, () => void] | false)[] = [
    !script && aiOn && !running && read.chapters.length > 0 && scanBusy === null && ["选择整理章节", () => setOverlay({ kind: "scan" })],
    hasRecords(read) && ["核对记录与可选线索", () => setOverlay({ kind: "queue" })],
    ["这一页怎么用", () => tour.open()],
  ];
  const openPair = (open: PairDialog) => {
    setProblem(null);
    setOverlay({ kind: "pair", open });
  };
  const pendingTools = (item: PendingRelationEvidence) => (
    <>
      <button type="button" onClick={() => void showQuote(bookPath, item)}>
        查看原文
      </button>
      <button type="button" onClick={() => openPair({ kind: "correct", subject: { evidence: item.evidence, reading: readingOfPending(item, read.people) } })}>
        核对这条依据
      </button>
      {item.evidence.conflict && (
        <ConflictChoice
          conflict={item.evidence.conflict}
          busy={busy !== null}
          onChoose={(useEvidence) => void chooseConflict(act, bookPath, item.evidence.id, item.evidence.conflict!, useEvidence)}
        />
      )}
    </>
  );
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
  const overlays = (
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
      {overlay?.kind === "queue" && (
        <Dialog label="要你定" className="reldialog relqueue" onCancel={() => setOverlay(null)}>
          <h2>要你定</h2>
          {read.pending.length === 0 && <p>没有待处理的依据。</p>}
          <ul>
            {read.pending.map((item) => (
              <li key={item.evidence.id} className={item.ignored ? "is-ignored" : ""}>
                <p>
                  {item.to}是{item.from}的{item.label} · 第 {axis.byId.get(item.evidence.chapterId)?.ordinal ?? "?"} {unit}
                </p>
                <blockquote>{item.evidence.quote}</blockquote>
                <p className="relqueue-reason">{item.reason}</p>
                {item.ignored ? (
                  <button type="button" disabled={busy !== null} onClick={() => void review(item, "restore")}>
                    恢复
                  </button>
                ) : (
                  <>
                    <button type="button" disabled={busy !== null} onClick={() => void review(item, "ignore")}>
                      忽略
                    </button>
                    {item.adoptable && (
                      <button type="button" disabled={busy !== null} onClick={() => void review(item, "adopt")}>
                        采用
                      </button>
                    )}
                    {pendingTools(item)}
                  </>
                )}
              </li>
            ))}
          </ul>
          {undatedGroups(read.undated).map((g) => (
            <section key={g.title} className="relqueue-undated">
              <h3>
                {g.title} <small>{g.note}</small>
              </h3>
              <ul>
                {g.entries.map((u, i) => (
                  <li key={i}>
                    {(u.factOrdinal ?? u.planOrdinal) !== undefined ? `第 ${u.factOrdinal ?? u.planOrdinal} ${unit} · ` : ""}
                    {u.to ? `${u.to.name}是${u.from.name}的${u.label}` : `${u.from.name} ${u.label}${u.affinity ? " " + AFFINITY_LABELS[u.affinity] : ""}`}
                  </li>
                ))}
              </ul>
            </section>
          ))}
          <ProblemLine text={problem} />
          <div className="reldialog-actions">
            <button type="button" onClick={() => setOverlay(null)}>
              关闭
            </button>
          </div>
        </Dialog>
      )}
    </>
  );

  if (pairShown) {
    const eventOf = new Map(events.map((ev) => [`${ev.change.id}:${ev.e.id}`, ev]));
    const evidenceOfPair = pairShown.changes
      .flatMap((c) => c.evidence.map((e) => ({ change: c, e, event: eventOf.get(`${c.id}:${e.id}`) ?? null })))
      .sort((x, y) => (axis.byId.get(x.e.chapterId)?.ordinal ?? Infinity) - (axis.byId.get(y.e.chapterId)?.ordinal ?? Infinity));
    const now = pairState
      ? { level: pairState.level, text: nowText({ level: pairState.level, label: pairSummary(pairState), planned: false }) }
      : (() => {
          const course = courseAt(points, at, axis.limit);
          return { level: course.level, text: nowText(course) };
        })();
    const pendingOfPair = read.pending.filter(
      (p) => (p.from === pairShown.a.name && p.to === pairShown.b.name) || (p.from === pairShown.b.name && p.to === pairShown.a.name),
    );
    return (
      <section className="relspace relspace-pair">
        {header}
        {scanBar}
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
        <div className="relpair-lists" data-tour-id="pair.evidence">
          <section>
            <h3>原文 {evidenceOfPair.length}</h3>
            <ul>
              {evidenceOfPair.map(({ change, e, event }) => (
                <li key={`${change.id}:${e.id}`} data-evidence={e.id}>
                  第 {axis.byId.get(e.chapterId)?.ordinal ?? "?"} {unit} · {change.label}
                  <EvidenceNote change={change} e={e} event={event} />
                  <blockquote>{e.quote}</blockquote>
                  <button
                    type="button"
                    onClick={() =>
                      setOverlay({
                        kind: "keyframe",
                        ...keyframeDraft(
                          null,
                          axis.byId.get(e.chapterId)?.ordinal ?? 0,
                          change.affinity ?? impliedAffinity(change.label) ?? "",
                          change.label,
                          e.chapterId,
                        ),
                      })
                    }
                  >
                    调整此{unit}状态
                  </button>
                  <button type="button" onClick={() => void showQuote(bookPath, { evidence: e })}>
                    查看原文
                  </button>
                  <button type="button" onClick={() => openPair({ kind: "correct", subject: { evidence: e, reading: readingOfChange(change, e, pairShown) } })}>
                    核对这条依据
                  </button>
                  {e.conflict && (
                    <ConflictChoice
                      conflict={e.conflict}
                      busy={busy !== null}
                      onChoose={(useEvidence) => void chooseConflict(act, bookPath, e.id, e.conflict!, useEvidence)}
                    />
                  )}
                </li>
              ))}
              {pendingOfPair.map((item) => (
                <li key={`p${item.evidence.id}`} className="relpair-pending">
                  {item.label} · {item.reason}
                  <blockquote>{item.evidence.quote}</blockquote>
                  <button type="button" disabled={busy !== null} onClick={() => void review(item, item.ignored ? "restore" : "ignore")}>
                    {item.ignored ? "恢复" : "忽略"}
                  </button>
                  {item.adoptable && !item.ignored && (
                    <button type="button" disabled={busy !== null} onClick={() => void review(item, "adopt")}>
                      采用
                    </button>
                  )}
                  {!item.ignored && pendingTools(item)}
                </li>
              ))}
            </ul>
          </section>
        </div>
        <p className="relpair-state">{courseAt(points, at, axis.limit).planned ? "计划" : ""}</p>
        {overlays}
      </section>
    );
  }

  const axisIndex = axis.selected ? axis.axis.indexOf(axis.selected) : -1;
  const choose = (index: number) => {
    const chosen = axis.axis[index];
    setSelectedPair(null);
    setCursor(null);
    go({ cutoffChapterId: chosen && chosen !== axis.latest ? chosen.id : undefined });
  };
  const empty = shown.length === 0 && read.pending.length === 0 && read.undated.length === 0 && read.plannedPairs.length === 0 && focusKey === null;
  return (
    <section className="page-frame relspace">
      {header}
      {scanBar}
      {axis.axis.length > 0 && (
        <div className="relaxis" data-tour-id="relations.axis">
          <span>截至</span>
          <input
            type="range"
            min={0}
            max={axis.axis.length - 1}
            value={axisIndex}
            aria-label="截至章节"
            aria-valuetext={axis.selected ? axisSpoken(axis.selected, latestSelected, entries) : undefined}
            onChange={(e) => choose(Number(e.target.value))}
            onKeyDown={(e) => e.key === "End" && (e.preventDefault(), choose(axis.axis.length - 1))}
            list="relaxis-ticks"
          />
          <output>
            第 {ordinal} {unit}
          </output>
          {!latestSelected && (
            <button type="button" onClick={() => choose(axis.axis.length - 1)}>
              回到最新
            </button>
          )}
          <span className="relaxis-ticks" aria-hidden>
            {axisTicks(axis.axis).join(" · ")}
          </span>
          <span className="relaxis-marks">
            {[...marks.entries()]
              .filter(([n]) => n >= 1)
              .sort((x, y) => x[0] - y[0])
              .slice(0, 12)
              .map(([n, names]) => (
                <button
                  key={n}
                  type="button"
                  title={`第 ${n} ${unit} · ${names.join("、")}`}
                  aria-label={`跳到第 ${n} ${unit}转折`}
                  onClick={() => choose(axis.axis.findIndex((c) => c.ordinal === n))}
                >
                  {n}
                </button>
              ))}
          </span>
        </div>
      )}
      <div className="relspace-tools">
        <p className="relspace-summary">
          截至第 {ordinal} {unit} · {peopleShown.size} 人 · {shown.length} 对 · {identities} 项身份
        </p>
        <div role="group" aria-label="筛选">
          {FILTERS.map(([key, label]) => (
            <button key={key} type="button" aria-pressed={filter === key} onClick={() => setFilter(key)}>
              {label}
            </button>
          ))}
        </div>
        <label className="relspace-search" data-tour-id="relations.focus">
          <input placeholder="找人物" value={search} onChange={(e) => setSearch(e.target.value)} />
          {searchHits.length > 0 && (
            <span className="relspace-hits">
              {searchHits.map((p) => (
                <button key={p.key} type="button" onClick={() => (setFocusKey(p.key), setSearch(""))}>
                  {p.name}
                </button>
              ))}
            </span>
          )}
        </label>
        {focusKey && (
          <button type="button" onClick={() => setFocusKey(null)}>
            清除人物聚焦
          </button>
        )}
        <label>
          人物布局
          <select value={layout} onChange={(e) => setLayout(e.target.value as LayoutKind)}>
            <option value="auto" title="按关联疏密排布，筛选和换章不移位">
              自动
            </option>
            <option value="faction" title="按作品的所属势力分区，归属变更才重排">
              阵营
            </option>
            <option value="degree" title="当前直连越多越靠中心，筛选和换章会重排">
              复杂度
            </option>
          </select>
        </label>
        <label title="各布局分别记住拖动位置，手动位置优先。换线形不移动人物。">
          关系线
          <select value={lineStyle} onChange={(e) => setLineStyle(e.target.value as LineStyle)}>
            <option value="line" title="遇到人物卡时折线绕行">
              直线优先
            </option>
            <option value="curve" title="没有绕弯空间时保留直线">
              曲线
            </option>
          </select>
        </label>
        <button
          type="button"
          disabled={read.pairs.length + read.plannedPairs.length === 0}
          onClick={() => {
            const first =
              selectedPair ??
              shown.find((p) => focusKey !== null && (p.pair.a.key === focusKey || p.pair.b.key === focusKey))?.pair.key ??
              read.pairs[0]?.key ??
              read.plannedPairs[0]?.key;
            if (first) go({ pairKey: first, cutoffChapterId: cutoffId });
          }}
        >
          双人图
        </button>
        <MoreMenu
          tour="relations.actions"
          entries={[
            ["编辑当前关系", () => openPair({ kind: "edit", pair: read.pairs.find((p) => p.key === selectedPair) ?? null })],
            commonEntries[0],
            commonEntries[1],
            [
              "恢复当前布局",
              () => {
                if (!window.confirm("清除这个布局中手动摆放的位置？其他布局保持不变。")) return;
                localStorage.removeItem(layoutStorageKey(layout, bookPath));
                setManualVersion((n) => n + 1);
              },
            ],
            commonEntries[2],
          ]}
        />
      </div>
      {layout === "faction" && factionState.phase === "failed" && (
        <p className="relspace-problem">
          读取所属势力失败。{factionState.text}
          <button type="button" onClick={retryFactions}>
            重试
          </button>
        </p>
      )}
      <div className="relspace-map" ref={mapBox} data-tour-id="relations.graph">
        {empty ? (
          <div className="relspace-empty">
            <h2>{script ? "暂无正文关系" : read.chapters.some((c) => c.hasContent) ? "还没有整理过" : "暂时没有可整理的正文"}</h2>
            <p>
              {read.chapters.some((c) => c.hasContent) ? "从已保存的正文中找出角色关系和变化，并对照已有的人物设定。" : "写下正文后，可以在这里整理角色关系。"}
            </p>
            {!aiOn && <p>AI 已在设置中关闭。</p>}
          </div>
        ) : (
          <RelationMap
            people={read.people}
            allLines={allLines}
            shown={shown}
            layout={layout}
            lineStyle={lineStyle}
            factions={factions}
            ordinal={ordinal}
            unit={unit}
            chapters={axis.byId}
            onOpenPair={(key) => go({ pairKey: key, cutoffChapterId: cutoffId })}
            onEditPair={(key) => go({ pairKey: key, cutoffChapterId: cutoffId })}
            onOpenCard={(entity) => void openPage({ view: "lore", entity })}
            manual={manual}
            width={size.width}
            height={size.height}
            compact={compactClass(size.width)}
            selectedPair={selectedPair}
            focusKey={focusKey}
            onPickPair={(key) => (selectedPair === key ? go({ pairKey: key, cutoffChapterId: cutoffId }) : setSelectedPair(key))}
            onPickPerson={(key) => setFocusKey((k) => (k === key ? null : key))}
            onMoved={(key, p, sx) => {
              const next = new Map(manual);
              next.set(key, { x: p.x / sx, y: p.y });
              try {
                localStorage.setItem(layoutStorageKey(layout, bookPath), JSON.stringify(Object.fromEntries(next)));
              } catch {
                // A full storage keeps the position for this view only.
              }
              setManualVersion((n) => n + 1);
            }}
          />
        )}
      </div>
      {overlays}
    </section>
  );
}
