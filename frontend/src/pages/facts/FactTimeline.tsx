import "./factTimeline.css";
import type { TimelineEntity } from "../../bridge/wireFacts";
import { FactArcLane, FactCursorLine, FactFoot, FactMore, FactStill } from "./FactChartParts";
import { FactEntityRow } from "./FactEntityRow";
import { FactHead, FactHelp, FactLegend, FactTypes } from "./FactHead";
import { FactIssueList } from "./FactIssueList";
import { FactPopover } from "./FactPopover";
import { FactRuler } from "./FactRuler";
import { FactSide } from "./FactSide";
import { LazyRow } from "./LazyRow";
import { openCard, type ChangePoint } from "./timelineModel";
import { chooseAt, openIssue, openRelation, trackActions, type StepContext } from "./timelineSteps";
import type { TrackView } from "./trackLayout";
import { CARDS_STEP, useFactTimeline, type FactTimelineProps } from "./useFactTimeline";

export type { FactCard, FactTimelineProps } from "./useFactTimeline";

// Past this many rows each is drawn only near the visible part of the chart.
const LAZY_ROWS = 60;
const EAGER_ROWS = 18;

/**
 * The fact timeline: the cards of the draft along its chapters, each opened
 * card with one lane per field, a cursor that tells the state at a chapter,
 * and (on the full page) the snapshot of that chapter beside it.
 */
export function FactTimeline(props: FactTimelineProps) {
  const { bookPath, draftId } = props;
  const t = useFactTimeline(props);
  const { inline, units, timeline, relations, ordinals, axis, frontier, win, cursor, nameOf, kindOf, setWindow, panBy, setCursor, dragCursor, ordered } = t;

  if (timeline.phase === "loading") return <p className="fact-wait">正在读取设定变化…</p>;
  if (timeline.phase === "failed")
    return (
      <div className="fact-failed" role="alert">
        <p>{timeline.error}</p>
        <button type="button" className="button" onClick={t.retry}>
          重试
        </button>
      </div>
    );
  const answer = timeline.value;

  const view: TrackView = { window: win, frontier, axis, cursor, showPlans: t.showPlans, ordinals, units, nameOf, widthPx: t.widthPx };
  const ctx: StepContext = {
    draftId,
    answer,
    relations,
    frontier,
    cursor,
    units,
    ordinals,
    kindOf,
    nameOf,
    setCursor,
    setWindow,
    panBy,
    setOpen: t.setOpen,
    setOpened: t.setOpened,
    setIssuesOpen: t.setIssuesOpen,
  };

  t.wheel.current = { window: win, axis, cursor, setWindow };

  const entityRow = (entity: TimelineEntity, points: ChangePoint[]) => (
    <FactEntityRow
      key={entity.id}
      entity={entity}
      points={points}
      isOpen={inline || t.opened.includes(entity.id)}
      inline={inline}
      view={view}
      relations={relations}
      bookPath={bookPath}
      draftId={draftId}
      kindOf={kindOf}
      actions={trackActions(ctx, entity)}
      dragCursor={dragCursor}
      onToggle={() => t.setOpened((o) => (o.includes(entity.id) ? o.filter((x) => x !== entity.id) : openCard(o, entity.id)))}
      onChoose={(n, x, y) => chooseAt(ctx, entity, n, x, y)}
      onAddKey={inline ? undefined : (x, y) => t.setOpen({ picked: { add: cursor }, entity, laneKey: null, x, y })}
      onRelation={(row, mark, at, x, y) => openRelation(ctx, entity, row, mark, at, x, y)}
    />
  );

  const shownRows = inline ? ordered.shown.concat(ordered.still).filter((r) => r.entity.id === props.firstCard) : ordered.shown.slice(0, t.cardsShown);
  const hiddenCount = ordered.shown.length - shownRows.length;
  const kindsInAnswer = [...new Set(answer.entities.map((e) => e.kind))];
  const { open } = t;

  return (
    <div className={`fact-page${inline ? " is-inline" : ""}`}>
      {!inline && <FactTypes kinds={kindsInAnswer} typeFilter={t.typeFilter} onType={t.setTypeFilter} />}
      <FactHead
        win={win}
        axis={axis}
        cursor={cursor}
        units={units}
        prevChange={t.prevChange}
        nextChange={t.nextChange}
        issueCount={t.issues.length}
        issuesOpen={t.issuesOpen}
        helpOpen={t.helpOpen}
        setCursor={setCursor}
        setWindow={setWindow}
        setIssuesOpen={t.setIssuesOpen}
        setHelpOpen={t.setHelpOpen}
        onOverview={props.onOverview}
      />
      {t.helpOpen && <FactHelp units={units} />}
      {t.issuesOpen && <FactIssueList issues={t.issues} units={units} onIssue={(issue, x, y) => openIssue(ctx, issue, x, y)} />}
      <FactLegend units={units} showPlans={t.showPlans} setShowPlans={t.setShowPlans} />
      <div className="fact-body">
        <div className="fact-chart" ref={t.chart}>
          <FactRuler view={view} onCursor={setCursor} onWindow={setWindow} onPan={panBy} positions={t.positions} />
          {!inline && answer.arcs.length > 0 && <FactArcLane answer={answer} win={win} dragCursor={dragCursor} />}
          <FactCursorLine cursor={cursor} win={win} />
          {shownRows.map((r, i) => (
            <LazyRow key={r.entity.id} lazy={shownRows.length > LAZY_ROWS} eager={i < EAGER_ROWS}>
              {() => entityRow(r.entity, r.pointList)}
            </LazyRow>
          ))}
          {!inline && ordered.still.length > 0 && (
            <FactStill names={ordered.still.map((r) => r.entity.name)} open={t.stillOpen} onToggle={() => t.setStillOpen(!t.stillOpen)}>
              {t.stillOpen && ordered.still.slice(0, t.cardsShown).map((r) => entityRow(r.entity, r.pointList))}
            </FactStill>
          )}
          {!inline && ordered.shown.length === 0 && ordered.still.length === 0 && <p className="fact-wait">当前类型还没有设定。</p>}
          <FactFoot frontier={frontier} win={win} units={units} />
          {!inline && hiddenCount > 0 && (
            <FactMore total={ordered.shown.length} onMore={() => t.setCardsShown((n) => n + CARDS_STEP)} onAll={() => t.setCardsShown(Infinity)} />
          )}
        </div>
        {!inline && (
          <FactSide
            answer={answer}
            relations={relations}
            cursor={cursor}
            frontier={frontier}
            units={units}
            showPlans={t.showPlans}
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
            names: t.relationWords,
            reload: t.retry,
          }}
          onClose={() => t.setOpen(null)}
        />
      )}
    </div>
  );
}
