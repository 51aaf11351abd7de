import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../../bridge";
import { readRelationHistory, readRelationMap, withHistory } from "../../../bridge/relationColumns";
import { relationsApi, type Affinity, type PlanRecord, type RelationsRead } from "../../../bridge/wireRelations";
import { useAiKeyGate } from "../../../shell/AiKeyGate";
import { usePanelTour } from "../../../shell/TourLayer";
import { useAppStore } from "../../../store/appStore";
import type { Page } from "../../../store/pages";
import { layoutStorageKey, readManual, type LayoutKind, type LinePair, type Point } from "../mapLayout";
import { type PairDialog } from "../pair/PairDialogs";
import { keepPlanDraft, planDraftKey, planDraftOf, planMoveKey, planMoving, watchPlanMoves } from "../pair/planDrafts";
import { membershipAt, useFactionData } from "../map/factions";
import { warmRouteWorker } from "../map/offThreadRoutes";
import type { LineStyle } from "../map/mapLines";
import { chapterAxis, mapPairs, pairIdentities, turnMarks, type CoursePoint, type IdentitySpan, type MapFilter } from "../relationModel";
import { noteWindow, store, type Location, type Overlay } from "./spaceShared";
import { pairEdits } from "./pairEdits";
import { keepRead, keptRead, readMark, useShownChanges } from "./readCache";
import { useChartPlace } from "./useChartPlace";
import { useViewRows } from "./useViewRows";
import { holdsStateAt, useMapHistory } from "./useMapHistory";
import { usePairCourse } from "./usePairCourse";
import { useScanRun } from "./useScanRun";
import { useSpaceWrite } from "./useSpaceWrite";

/** The relations page's state: the whole-book read, the map's choices, one pair's course and the page's writes. */
export function useRelationSpace(page: Page, tabId: string) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const loreVersion = useAppStore((s) => s.loreVersion);
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const script = useAppStore((s) => s.drafts.find((d) => d.id === s.draftId)?.kind === "script");
  const unit = script ? "集" : "章";
  const entries = script ? "剧集" : "章节";
  const location = page as Location;
  const pairKey = typeof location.pairKey === "string" ? location.pairKey : null;
  const cutoffId = typeof location.cutoffChapterId === "number" ? location.cutoffChapterId : undefined;

  // A return to the page shows the read kept from the last visit when nothing has changed since.
  const [mapRead, setRead] = useState<RelationsRead | null>(() => keptRead(bookPath));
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
  const chart = useChartPlace(page, bookPath, pairKey);
  const [size, setSize] = useState({ width: 1000, height: 560 });
  const tour = usePanelTour(pairKey ? "relations-pair" : "relations", mapRead !== null);
  const readSeq = useRef(0);
  const readAt = useRef(readMark());
  const mapBox = useRef<HTMLDivElement>(null);
  const gate = useAiKeyGate();

  // Whole-book read: a write of this page raises the lore version, which reads once. Text,
  // cards, arcs or chapters changed while the page was hidden read once it is shown.
  const changes = useShownChanges(tabId);
  useEffect(() => {
    const seq = ++readSeq.current;
    // The first run after the page is shown again skips the read the page already has.
    if (seq === 1 && mapRead !== null && keptRead(bookPath) === mapRead) return;
    const valid = noteWindow(bookPath);
    const mark = readMark();
    // The map's lines may be routed in a worker: it loads while the read is on its way.
    warmRouteWorker();
    // The pairs' state at the chapter shown; a page that has their history already reads it beside, so that nothing waits again.
    const request = { wholeBook: true, ...(cutoffId === undefined ? {} : { stateAtChapterId: cutoffId }) };
    const history = mapRead && !mapRead.stateAt ? readRelationHistory(bookPath) : null;
    readRelationMap(bookPath, request)
      .then(async (state) => (history ? (withHistory(state, await history.catch(() => null)) ?? state) : state))
      .then(
        (answer) => {
          if (seq !== readSeq.current || !valid()) return;
          readAt.current = mark;
          setRead(answer);
          setReadError(null);
          if (typeof answer.alignedCount === "number" && answer.alignedCount > 0) store().showToast(`已把关系页的 ${answer.alignedCount} 条修改记到人物卡上。`);
        },
        (failure) => seq === readSeq.current && valid() && setReadError(errorText(failure)),
      );
    // `mapRead` is left out: the read itself is what this effect sets.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, refresh, changes]);
  // Whatever the page shows (a read, or one a scan updated) is kept for the next visit.
  useEffect(() => {
    if (mapRead) keepRead(bookPath, mapRead, readAt.current);
  }, [bookPath, mapRead]);
  const { historyFailure, retryHistory } = useMapHistory(bookPath, mapRead, setRead, () => setRefresh((n) => n + 1));
  // The map's read with the rows of the view shown: the pair's whole state, the pending evidence.
  const read = useViewRows(bookPath, mapRead, pairKey, overlay?.kind === "queue");

  const scanRun = useScanRun({ bookPath, read: mapRead, setRead, setRefresh, setProblem, setOverlay, gate });
  const { watcher } = scanRun;

  const hasRead = read !== null;
  useEffect(() => {
    const node = mapBox.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      // A page hidden in its tab measures nothing: it keeps its size, so that showing it again draws the map anew only when the size changed.
      if (width === 0 && height === 0) return;
      const next = { width: Math.max(200, width), height: Math.max(240, height) };
      setSize((s) => (s.width === next.width && s.height === next.height ? s : next));
    });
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
  // Until the history comes, the map shows only the chapters its read holds a state at, and no turns.
  const historyWait =
    !!read && (!holdsStateAt(read, axis.byId, ordinal) || !holdsStateAt(read, axis.byId, axis.limit) || (!!read.stateAt && filter === "recent"));
  const historyPending = !!read?.stateAt;
  const shown = useMemo(
    () => (read && !historyWait ? mapPairs(read, spans, ordinal, filter, focusKey) : []),
    [read, spans, ordinal, filter, focusKey, historyWait],
  );
  const allLines = useMemo(
    () => (read && !historyWait ? mapPairs(read, spans, axis.limit, "all", null).map((p): LinePair => [p.pair.a.key, p.pair.b.key]) : []),
    [read, spans, axis, historyWait],
  );
  const marks = useMemo(
    () => (read && !historyPending ? turnMarks(read, spans, axis.limit) : new Map<number, string[]>()),
    [read, spans, axis, historyPending],
  );
  const draftId = useAppStore((s) => s.draftId);
  // The factions are read only once something shows them: the faction layout or a person's preview.
  const [factionsAsked, setFactionsAsked] = useState(false);
  const askFactions = useCallback(() => setFactionsAsked(true), []);
  const factionsWanted = hasRead && !pairKey && (layout === "faction" || focusKey !== null || factionsAsked);
  const [factionState, retryFactions] = useFactionData(bookPath, draftId, read?.people ?? [], factionsWanted, loreVersion);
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

  const act = useSpaceWrite({ bookPath, busy, setBusy, setProblem, setRefresh, setPlanReads, watcher });
  const course = usePairCourse(read, pairKey, axis, plans, chart.chartView, chart.cursor);
  const edits = pairEdits({
    ...course,
    ...chart,
    bookPath,
    pairKey,
    axis,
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
  });
  const openPair = (open: PairDialog) => {
    setProblem(null);
    setOverlay({ kind: "pair", open });
  };
  return {
    bookPath,
    aiOn,
    script,
    unit,
    entries,
    pairKey,
    cutoffId,
    read,
    readError,
    setRefresh,
    filter,
    setFilter,
    search,
    setSearch,
    focusKey,
    setFocusKey,
    selectedPair,
    setSelectedPair,
    layout,
    setLayout,
    lineStyle,
    setLineStyle,
    setManualVersion,
    overlay,
    setOverlay,
    busy,
    problem,
    setProblem,
    plans,
    plansError,
    plansOf,
    setPlanReads,
    pendingMove,
    size,
    tour,
    mapBox,
    draftKey,
    axis,
    ordinal,
    latestSelected,
    shown,
    allLines,
    marks,
    historyWait,
    historyPending,
    historyFailure,
    retryHistory,
    factionState,
    retryFactions,
    askFactions,
    factions,
    manual,
    go,
    act,
    openPair,
    ...chart,
    ...scanRun,
    ...course,
    ...edits,
  };
}

export type Space = ReturnType<typeof useRelationSpace>;
