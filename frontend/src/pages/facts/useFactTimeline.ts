import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useAppStore } from "../../store/appStore";
import { relationIssues, relationNames } from "./relationEdits";
import { factKeyAction } from "./factKeys";
import { followFactScope, redoFacts, undoFacts } from "./factRunner";
import { axisLength, cardIssues, cardPoints, ordinalMap, orderCards, unitsOf } from "./timelineModel";
import { windowSteps, type ListedIssue, type Open } from "./timelineSteps";
import { factUndo } from "./undoStacks";
import { useFactData } from "./useFactData";
import { useCursorDrag } from "./useCursorDrag";
import { useWheelZoom, type WheelState } from "./useWheelZoom";
import { clampWindow, type ChapterWindow } from "./windowModel";

export interface FactCard {
  id: number;
  name: string;
  type: string;
}

export interface FactTimelineProps {
  bookPath: string;
  draftId: number;
  screenplay: boolean;
  cards: readonly FactCard[];
  /** The card to open first (the full page) or the only card (inline). */
  firstCard?: number | null;
  /** Put first among the card rows. */
  focusCard?: number | null;
  inline?: boolean;
  onOverview?: () => void;
}

export const CARDS_STEP = 30;

/**
 * The state of the fact timeline: what is read, what is shown and opened,
 * the window and cursor kept in the store, and the keys and sizes it follows.
 */
export function useFactTimeline(props: FactTimelineProps) {
  const { bookPath, draftId, inline = false } = props;
  const units = unitsOf(props.screenplay);
  const { timeline, relations, retry } = useFactData(bookPath, draftId, inline ? (props.firstCard ?? null) : null);
  const storedCursor = useAppStore((s) => s.factCursor);
  const storedWin = useAppStore((s) => s.factWindow);
  const scope = useAppStore((s) => `${s.book?.path ?? ""}\n${s.bookRevision}\n${s.draftId}`);
  useEffect(() => followFactScope(), [scope]);
  useSyncExternalStore(factUndo.subscribe, factUndo.getVersion);

  const [showPlans, setShowPlans] = useState(true);
  const [typeFilter, setTypeFilter] = useState("");
  const [cardsShown, setCardsShown] = useState(CARDS_STEP);
  const [opened, setOpened] = useState<number[]>(() => (props.firstCard ? [props.firstCard] : []));
  const [stillOpen, setStillOpen] = useState(false);
  const [open, setOpen] = useState<Open | null>(null);
  const [issuesOpen, setIssuesOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [widthPx, setWidthPx] = useState(800);
  const chart = useRef<HTMLDivElement>(null);
  const wheel = useRef<WheelState | null>(null);

  useEffect(() => {
    const el = chart.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => setWidthPx(Math.max(120, el.querySelector(".fact-track, .fact-ruler-track")?.clientWidth ?? el.clientWidth)));
    watch.observe(el);
    return () => watch.disconnect();
  });

  const tl = timeline.phase === "ready" ? timeline.value : null;
  useWheelZoom(chart, wheel, tl !== null);
  const ordinals = useMemo(() => ordinalMap(tl?.chapters ?? []), [tl]);
  const marksAt = useMemo(() => relations?.tracks.flatMap((t) => t.marks.map((m) => m.at)) ?? [], [relations]);
  const axis = tl ? axisLength(tl, ordinals, marksAt) : 1;
  const frontier = tl?.frontier ?? 0;
  const win = clampWindow(storedWin as ChapterWindow | null, axis);
  const rawCursor = typeof storedCursor === "number" ? storedCursor : Math.max(1, frontier);
  const cursor = Math.min(axis, Math.max(1, rawCursor));

  const kinds = useMemo(() => new Map(props.cards.map((c) => [c.id, c.type])), [props.cards]);
  const names = useMemo(
    () => new Map([...(tl?.entities ?? []).map((e) => [e.id, e.name] as const), ...props.cards.map((c) => [c.id, c.name] as const)]),
    [tl, props.cards],
  );
  const nameOf = useCallback((id: number) => names.get(id) ?? "", [names]);
  const relationWords = useMemo(() => relationNames(relations, tl), [relations, tl]);
  const kindOf = useCallback((id: number) => kinds.get(id), [kinds]);

  const { setWindow, panBy, setCursor } = windowSteps(axis);
  const dragCursor = useCursorDrag(win, axis, setCursor, panBy);

  const rows = useMemo(() => {
    if (!tl) return [];
    return tl.entities
      .filter((e) => !typeFilter || e.kind === typeFilter)
      .map((entity) => {
        const points = cardPoints(entity, tl.frontier, showPlans, ordinals);
        return { entity, points: points.length, pointList: points, issues: cardIssues(entity, tl.frontier, ordinals).length };
      });
  }, [tl, typeFilter, showPlans, ordinals]);
  const ordered = useMemo(() => orderCards(rows, props.focusCard ?? null), [rows, props.focusCard]);
  const issues: ListedIssue[] = useMemo(
    () =>
      tl
        ? tl.entities.flatMap((e) => [
            ...cardIssues(e, tl.frontier, ordinals).map((i) => ({ ...i, name: e.name })),
            ...(e.kind === "person" ? relationIssues(e.id, relations, tl.frontier).map((i) => ({ ...i, name: e.name })) : []),
          ])
        : [],
    [tl, ordinals, relations],
  );
  const positions = useMemo(() => [...new Set(ordered.shown.flatMap((r) => r.pointList.map((p) => p.at)))].sort((a, b) => a - b), [ordered]);
  const prevChange = [...positions].reverse().find((p) => p < cursor && p > 0);
  const nextChange = positions.find((p) => p > cursor);

  const editorOpen = open !== null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!chart.current?.isConnected || chart.current.offsetParent === null) return;
      const action = factKeyAction(e, editorOpen);
      if (action === "undo" && factUndo.canUndo()) {
        e.preventDefault();
        void undoFacts();
      } else if (action === "redo" && factUndo.canRedo()) {
        e.preventDefault();
        void redoFacts();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [editorOpen]);

  return {
    inline,
    units,
    timeline,
    relations,
    retry,
    showPlans,
    setShowPlans,
    typeFilter,
    setTypeFilter,
    cardsShown,
    setCardsShown,
    opened,
    setOpened,
    stillOpen,
    setStillOpen,
    open,
    setOpen,
    issuesOpen,
    setIssuesOpen,
    helpOpen,
    setHelpOpen,
    widthPx,
    chart,
    wheel,
    ordinals,
    axis,
    frontier,
    win,
    cursor,
    nameOf,
    kindOf,
    relationWords,
    setWindow,
    panBy,
    setCursor,
    dragCursor,
    ordered,
    issues,
    positions,
    prevChange,
    nextChange,
  };
}
