import "./factTimeline.css";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { TimelineEntity } from "../../bridge/wireFacts";
import { useAppStore } from "../../store/appStore";
import { typeLabel } from "../lore/loreList";
import { cardLanes, type LaneRow, type RelationRow } from "./cardLanes";
import type { Mark } from "./relationReading";
import { relationIssues, relationNames, type RelationIssue } from "./relationEdits";
import { chooserEntries, hasRows, pickAt, pointLabel } from "./trackPlaces";
import { FactCardRows } from "./FactCardRows";
import { deleteFact, deletePlan, moveFact, movePlan } from "./factEdits";
import { factKeyAction } from "./factKeys";
import { FactPopover, type Picked } from "./FactPopover";
import { followFactScope, redoFacts, sendPatch, undoFacts } from "./factRunner";
import { FactRuler } from "./FactRuler";
import { FactSide } from "./FactSide";
import { LazyRow } from "./LazyRow";
import type { TrackActions } from "./FactTrack";
import { arcBands, axisLength, cardIssues, cardPoints, openCard, ordinalMap, orderCards, unitsOf, type ChangePoint, type Issue } from "./timelineModel";
import type { TrackView } from "./trackLayout";
import { factUndo } from "./undoStacks";
import { useFactData } from "./useFactData";
import { useCursorDrag } from "./useCursorDrag";
import { useWheelZoom, type WheelState } from "./useWheelZoom";
import { centreOn, chapterAt, clampWindow, inWindow, storedWindow, xOf, zoom, type ChapterWindow } from "./windowModel";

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

const CARDS_STEP = 30;
// Past this many rows each is drawn only near the visible part of the chart.
const LAZY_ROWS = 60;
const EAGER_ROWS = 18;

interface Open {
  picked: Picked;
  entity: TimelineEntity;
  laneKey: string | null;
  x: number;
  y: number;
}

/**
 * The fact timeline: the cards of the draft along its chapters, each opened
 * card with one lane per field, a cursor that tells the state at a chapter,
 * and (on the full page) the snapshot of that chapter beside it.
 */
export function FactTimeline(props: FactTimelineProps) {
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

  const setWindow = (w: ChapterWindow) => useAppStore.setState({ factWindow: storedWindow(clampWindow(w, axis), axis) });
  // Read from the store, not this render: a drag pans many times between renders.
  const panBy = (d: number) => {
    const w = clampWindow(useAppStore.getState().factWindow as ChapterWindow | null, axis);
    setWindow({ first: w.first + d, count: w.count });
  };
  const setCursor = (n: number) => {
    const c = Math.min(axis, Math.max(1, Math.round(n)));
    const w = clampWindow(useAppStore.getState().factWindow as ChapterWindow | null, axis);
    useAppStore.setState({ factCursor: c, ...(inWindow(c, w) ? {} : { factWindow: storedWindow(centreOn(c, w, axis), axis) }) });
  };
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
  const issues: ((Issue | RelationIssue) & { name: string })[] = useMemo(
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

  if (timeline.phase === "loading") return <p className="fact-wait">正在读取设定变化…</p>;
  if (timeline.phase === "failed")
    return (
      <div className="fact-failed" role="alert">
        <p>{timeline.error}</p>
        <button type="button" className="button" onClick={retry}>
          重试
        </button>
      </div>
    );
  const answer = timeline.value;

  const view: TrackView = { window: win, frontier, axis, cursor, showPlans, ordinals, units, nameOf, widthPx };
  const pick = (entity: TimelineEntity, laneKey: string, point: ChangePoint | null, picked: Picked | null, x: number, y: number) => {
    if (point) {
      setCursor(point.at);
      if ("until" in point.ref) return;
      picked = point.ref as Picked;
    }
    if (picked) setOpen({ picked, entity, laneKey, x, y });
  };
  const actionsFor =
    (entity: TimelineEntity) =>
    (row: LaneRow): TrackActions => ({
      onPick: (point, bar, x, y) => pick(entity, row.lane.key, point, bar?.segment ? { segment: bar.segment } : bar?.plan ? { plan: bar.plan } : null, x, y),
      onCursor: setCursor,
      onAdd: (x, y) => setOpen({ picked: { add: cursor }, entity, laneKey: row.lane.key, x, y }),
      onDrop: (point, n) => {
        const step =
          "segment" in point.ref
            ? moveFact(point.ref.segment, n, frontier, answer.chapters, units)
            : "plan" in point.ref
              ? movePlan(point.ref.plan, n, answer.chapters, units)
              : null;
        if (step) void sendPatch(draftId, step.patch, step.toast);
      },
      onDelete: (point, bar) => {
        const ref = point?.ref ?? (bar?.segment ? { segment: bar.segment } : bar?.plan ? { plan: bar.plan } : null);
        const step = ref && "segment" in ref ? deleteFact(ref.segment) : ref && "plan" in ref ? deletePlan(ref.plan) : null;
        if (step) void sendPatch(draftId, step.patch, step.toast);
      },
      onEmpty: (n, x, y) => {
        setCursor(n);
        setOpen({ picked: pickAt(row.track, n, ordinals), entity, laneKey: row.lane.key, x, y });
      },
      onChoose: (points, x, y) => {
        const at = points[0].at;
        setCursor(at);
        const entries = points.map((p) => ({
          label: pointLabel(p),
          run: (ex: number, ey: number) => ("until" in p.ref ? setOpen(null) : setOpen({ picked: p.ref as Picked, entity, laneKey: p.key, x: ex, y: ey })),
        }));
        setOpen({ picked: { choose: { title: `第 ${at} ${units.unit}`, label: "选择这处变化", entries } }, entity, laneKey: row.lane.key, x, y });
      },
      onPan: panBy,
      onZoomTo: (a, b) => {
        const count = Math.ceil((b - a + 1) * 1.6);
        setWindow({ first: Math.round((a + b) / 2 - count / 2 + 0.5), count });
        setCursor(a);
      },
    });

  const openRelation = (entity: TimelineEntity, row: RelationRow, mark: Mark | null, at: number, x: number, y: number) => {
    if (at > 0) setCursor(at);
    setOpen({ picked: { relation: { cardId: entity.id, pair: row.pair, marks: row.marks, mark, at } }, entity, laneKey: null, x, y });
  };

  /** The summary track of a card clicked at chapter n: the card opens and a chooser lists what can be edited there. */
  const chooseAt = (entity: TimelineEntity, n: number, x: number, y: number) => {
    setCursor(n);
    setOpened((o) => openCard(o, entity.id));
    const lanes = cardLanes(entity, relations, kindOf, nameOf, ordinals);
    if (!hasRows(entity, lanes)) return;
    const entries = chooserEntries(lanes, n).map((e) => ({
      label: e.label,
      run: (ex: number, ey: number) => {
        if ("lane" in e) setOpen({ picked: pickAt(e.lane.track, n, ordinals), entity, laneKey: e.lane.lane.key, x: ex, y: ey });
        else if ("conflict" in e)
          setOpen({ picked: { conflict: e.conflict.row.track.conflicts[e.conflict.index] }, entity, laneKey: e.conflict.row.lane.key, x: ex, y: ey });
        else if ("relation" in e) openRelation(entity, e.relation, e.relation.marks.find((m) => !m.planned && m.at === n) ?? null, n, ex, ey);
        else setOpen({ picked: { add: n }, entity, laneKey: null, x: ex, y: ey });
      },
    }));
    setOpen({ picked: { choose: { title: `${entity.name} · 第 ${n} ${units.unit}`, label: "选择要编辑的资料项", entries } }, entity, laneKey: null, x, y });
  };

  wheel.current = { window: win, axis, cursor, setWindow };
  const zoomBy = (factor: number) => setWindow(zoom(win, factor, cursor, axis));
  const whole = win.first === 1 && win.count >= axis;
  const heading = (
    <div className="fact-head">
      <button type="button" className="button" disabled={prevChange === undefined} onClick={() => prevChange !== undefined && setCursor(prevChange)}>
        ‹ 上一处变化
      </button>
      <button type="button" className="button" disabled={nextChange === undefined} onClick={() => nextChange !== undefined && setCursor(nextChange)}>
        下一处变化 ›
      </button>
      {issues.length > 0 && (
        <button type="button" className="button fact-issues-open" aria-expanded={issuesOpen} onClick={() => setIssuesOpen(!issuesOpen)}>
          {issues.length} 处要你定 去看看
        </button>
      )}
      <span className="fact-zoom" role="group" aria-label="缩放">
        <button type="button" className="button" aria-label="缩小" onClick={() => zoomBy(1.6)}>
          －
        </button>
        <button type="button" className="button" disabled={whole} onClick={() => setWindow({ first: 1, count: axis })}>
          {whole ? `全书 ${axis} ${units.unit}` : `第 ${win.first}–${win.first + win.count - 1} ${units.unit} 看全书`}
        </button>
        <button type="button" className="button" aria-label="放大" onClick={() => zoomBy(1 / 1.6)}>
          ＋
        </button>
      </span>
      <button type="button" className="button" disabled={!factUndo.canUndo()} onClick={() => void undoFacts()}>
        撤销
      </button>
      <button type="button" className="button" disabled={!factUndo.canRedo()} onClick={() => void redoFacts()}>
        重做
      </button>
      <button type="button" className="button" aria-label="看图说明" aria-expanded={helpOpen} onClick={() => setHelpOpen(!helpOpen)}>
        ?
      </button>
      {props.onOverview && (
        <button type="button" className="button" onClick={props.onOverview}>
          变化总览 ↗
        </button>
      )}
    </div>
  );

  const help = helpOpen && (
    <div className="fact-help" role="note" aria-label="看图说明">
      <p>拖动黑色{units.unit}号，查看写到那里时的状态。</p>
      <p>指向想看的{units.unit}滚轮缩放，也可以点数字胶囊放大对应区间。</p>
      <p>点展开的轨道空白处，在该{units.unit}新增变化。</p>
      <p>细线表示状态延续到未写的{units.unit}。到期计划与资料异常可以从橙色提示集中处理。</p>
    </div>
  );

  const issueList = issuesOpen && (
    <div className="fact-issues" role="list" aria-label="需要确认的变化">
      {issues.map((issue, i) => (
        <button
          type="button"
          role="listitem"
          key={i}
          onClick={(e) => {
            const entity = answer.entities.find((x) => x.id === issue.entityId);
            if (issue.at > 0) setCursor(issue.at);
            setOpened((o) => openCard(o, issue.entityId));
            setIssuesOpen(false);
            if ("mark" in issue) {
              const row = entity && cardLanes(entity, relations, kindOf, nameOf, ordinals).relations.find((r) => r.id === issue.pairKey);
              if (entity && row)
                openRelation(
                  entity,
                  row,
                  row.marks.find((m) => m.planned && m.at === issue.at && m.label === issue.mark.label) ?? issue.mark,
                  issue.at,
                  e.clientX,
                  e.clientY,
                );
            } else if (entity && !("until" in issue.ref)) setOpen({ picked: issue.ref as Picked, entity, laneKey: issue.key, x: e.clientX, y: e.clientY });
          }}
        >
          <strong>
            {issue.name} · {issue.key}
          </strong>
          <span>{issue.at > 0 ? `第 ${issue.at} ${units.unit} · ${issue.reason}` : issue.reason}</span>
        </button>
      ))}
    </div>
  );

  const entityRow = (entity: TimelineEntity, points: ChangePoint[]) => {
    const isOpen = inline || opened.includes(entity.id);
    return (
      <div className={`fact-card${isOpen ? " is-open" : ""}`} key={entity.id} data-card={entity.id}>
        {!inline && (
          <div className="fact-lane fact-card-head">
            <button
              type="button"
              className="fact-card-toggle"
              aria-expanded={isOpen}
              onClick={() => setOpened((o) => (o.includes(entity.id) ? o.filter((x) => x !== entity.id) : openCard(o, entity.id)))}
            >
              {isOpen ? "▾" : "▸"} {entity.name} <small>{typeLabel(entity.kind)}</small>
            </button>
            <div
              className="fact-track fact-summary"
              onPointerDown={dragCursor}
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                chooseAt(entity, chapterAt(r.width > 0 ? (e.clientX - r.left) / r.width : 0, win, axis), e.clientX, e.clientY);
              }}
            >
              <SummaryMarks points={points} view={view} onPick={(n, x, y) => chooseAt(entity, n, x, y)} />
            </div>
          </div>
        )}
        {isOpen && (
          <FactCardRows
            entity={entity}
            relations={relations}
            view={view}
            bookPath={bookPath}
            draftId={draftId}
            kindOf={kindOf}
            actions={actionsFor(entity)}
            onAddKey={inline ? undefined : (x, y) => setOpen({ picked: { add: cursor }, entity, laneKey: null, x, y })}
            onRelation={(row, mark, at, x, y) => openRelation(entity, row, mark, at, x, y)}
            onCursorDrag={dragCursor}
          />
        )}
      </div>
    );
  };

  const shownRows = inline ? ordered.shown.concat(ordered.still).filter((r) => r.entity.id === props.firstCard) : ordered.shown.slice(0, cardsShown);
  const hiddenCount = ordered.shown.length - shownRows.length;
  const kindsInAnswer = [...new Set(answer.entities.map((e) => e.kind))];

  return (
    <div className={`fact-page${inline ? " is-inline" : ""}`}>
      {!inline && (
        <div className="fact-types" role="group" aria-label="变化类型">
          <button type="button" aria-pressed={typeFilter === ""} onClick={() => setTypeFilter("")}>
            全部
          </button>
          {kindsInAnswer.map((k) => (
            <button type="button" key={k} aria-pressed={typeFilter === k} onClick={() => setTypeFilter(k)}>
              {typeLabel(k)}
            </button>
          ))}
        </div>
      )}
      {heading}
      {help}
      {issueList}
      <div className="fact-legend" role="group" aria-label="图例与显示">
        <span>
          <i className="fact-swatch is-current" /> 当前{units.unit}
        </span>
        <span>
          <i className="fact-dot" /> 有变化
        </span>
        <span>❞ 正文原句</span>
        <span>? 要你定</span>
        <span>
          <i className="fact-swatch is-end" /> 已结束
        </span>
        <label title="显示或隐藏未到期的计划">
          <input type="checkbox" checked={showPlans} onChange={(e) => setShowPlans(e.target.checked)} /> 计划
        </label>
      </div>
      <div className="fact-body">
        <div className="fact-chart" ref={chart}>
          <FactRuler view={view} onCursor={setCursor} onWindow={setWindow} onPan={panBy} positions={positions} />
          {!inline && answer.arcs.length > 0 && (
            <div className="fact-lane fact-arcs" aria-label="篇章">
              <div className="fact-lane-label">篇章</div>
              <div className="fact-track" onPointerDown={dragCursor}>
                {arcBands(answer, win.first, win.first + win.count - 1).map((b) => (
                  <span
                    key={`${b.from}`}
                    className="fact-arc"
                    title={b.title}
                    style={{
                      left: `${(xOf(b.from - 0.5, win) * 100).toFixed(3)}%`,
                      width: `${(((b.to - b.from + 1) / win.count) * 100).toFixed(3)}%`,
                      background: b.color === null ? "var(--accent-soft)" : `color-mix(in srgb, var(--arc-${b.color % 10}) 30%, transparent)`,
                    }}
                  >
                    {b.title}
                  </span>
                ))}
              </div>
            </div>
          )}
          {inWindow(cursor, win) && (
            <span
              className="fact-cursor-line"
              style={{ left: `calc(var(--fact-label) + (100% - var(--fact-label)) * ${((cursor + 0.5 - win.first) / win.count).toFixed(4)})` }}
            />
          )}
          {shownRows.map((r, i) => (
            <LazyRow key={r.entity.id} lazy={shownRows.length > LAZY_ROWS} eager={i < EAGER_ROWS}>
              {() => entityRow(r.entity, r.pointList)}
            </LazyRow>
          ))}
          {!inline && ordered.still.length > 0 && (
            <div className="fact-still">
              <button type="button" className="fact-fold" aria-expanded={stillOpen} onClick={() => setStillOpen(!stillOpen)}>
                {stillOpen ? "▾" : "▸"} {ordered.still.length} 个设定一直没变
                {!stillOpen && (
                  <span className="fact-fold-names">
                    {ordered.still
                      .slice(0, 6)
                      .map((r) => r.entity.name)
                      .join("、")}
                  </span>
                )}
              </button>
              {stillOpen && ordered.still.slice(0, cardsShown).map((r) => entityRow(r.entity, r.pointList))}
            </div>
          )}
          {!inline && ordered.shown.length === 0 && ordered.still.length === 0 && <p className="fact-wait">当前类型还没有设定。</p>}
          <div className="fact-foot">
            <span style={footAt(xOf(frontier + 0.5, win))}>{frontier > 0 ? `写到第 ${frontier} ${units.unit}` : "尚无正文"}</span>
          </div>
          {!inline && hiddenCount > 0 && (
            <div className="fact-more">
              <button type="button" className="button" onClick={() => setCardsShown((n) => n + CARDS_STEP)}>
                再显示 30 个设定
              </button>
              <button type="button" className="button" onClick={() => setCardsShown(Infinity)}>
                显示全部 {ordered.shown.length} 个设定
              </button>
            </div>
          )}
        </div>
        {!inline && (
          <FactSide
            answer={answer}
            relations={relations}
            cursor={cursor}
            frontier={frontier}
            units={units}
            showPlans={showPlans}
            ordinals={ordinals}
            nameOf={nameOf}
            onCursor={setCursor}
          />
        )}
      </div>
      {open && (
        <FactPopover
          key={`${open.x},${open.y}`}
          picked={open.picked}
          at={{ x: open.x, y: open.y }}
          ctx={{
            draftId,
            entity: open.entity,
            laneKey: open.laneKey,
            chapters: answer.chapters,
            ordinals,
            frontier,
            units,
            cards: props.cards,
            names: relationWords,
            reload: retry,
          }}
          onClose={() => setOpen(null)}
        />
      )}
    </div>
  );
}

/** The footer's frontier note at its place, held inside the chart when the frontier is out of view. */
function footAt(x: number): React.CSSProperties {
  if (x <= 0.1) return { left: 0, transform: "none" };
  if (x >= 0.9) return { right: 0, left: "auto", transform: "none" };
  return { left: `${(x * 100).toFixed(3)}%` };
}

function SummaryMarks({ points, view, onPick }: { points: ChangePoint[]; view: TrackView; onPick: (n: number, x: number, y: number) => void }) {
  const ats = [...new Set(points.map((p) => p.at))].filter((a) => a >= view.window.first && a < view.window.first + view.window.count);
  return (
    <>
      {ats.map((at) => {
        const here = points.filter((p) => p.at === at);
        const kind = here.some((p) => p.kind === "ask") ? "ask" : here.every((p) => p.kind === "plan") ? "plan" : "fact";
        return (
          <button
            type="button"
            key={at}
            className={`fact-marker fact-marker-${kind}`}
            style={{ left: `${(((at + 0.5 - view.window.first) / view.window.count) * 100).toFixed(3)}%` }}
            title={`第 ${at} ${view.units.unit} · ${here.length} 处变化`}
            onClick={(e) => {
              e.stopPropagation();
              onPick(at, e.clientX, e.clientY);
            }}
          >
            {kind === "ask" ? "?" : ""}
          </button>
        );
      })}
    </>
  );
}
