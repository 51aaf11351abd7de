import type { FactsRelations, FactsTimeline, TimelineEntity } from "../../bridge/wireFacts";
import { useAppStore } from "../../store/appStore";
import { cardLanes, type LaneRow, type RelationRow } from "./cardLanes";
import { deleteFact, deletePlan, moveFact, movePlan } from "./factEdits";
import type { Picked } from "./FactPopover";
import { sendPatch } from "./factRunner";
import type { TrackActions } from "./FactTrack";
import type { Mark } from "./relationReading";
import type { RelationIssue } from "./relationEdits";
import { openCard, type ChangePoint, type Issue, type Ordinals, type Units } from "./timelineModel";
import { chooserEntries, hasRows, pickAt, pointLabel } from "./trackPlaces";
import { centreOn, clampWindow, inWindow, storedWindow, type ChapterWindow } from "./windowModel";

/**
 * The steps of the fact timeline: moving its window and cursor in the store,
 * and what a click on a track, a summary row or an issue opens.
 */

/** The popover open on the timeline and where it was asked for. */
export interface Open {
  picked: Picked;
  entity: TimelineEntity;
  laneKey: string | null;
  x: number;
  y: number;
}

export type ListedIssue = (Issue | RelationIssue) & { name: string };

/** The window and cursor steps for an axis of `axis` positions; they read the store, not a render. */
export function windowSteps(axis: number) {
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
  return { setWindow, panBy, setCursor };
}

/** What the steps of a click need from the timeline as it is drawn. */
export interface StepContext {
  draftId: number;
  answer: FactsTimeline;
  relations: FactsRelations | null;
  frontier: number;
  cursor: number;
  units: Units;
  ordinals: Ordinals;
  kindOf: (id: number) => string | undefined;
  nameOf: (id: number) => string;
  setCursor: (n: number) => void;
  setWindow: (w: ChapterWindow) => void;
  panBy: (d: number) => void;
  setOpen: (open: Open | null) => void;
  setOpened: (f: (opened: number[]) => number[]) => void;
  setIssuesOpen: (open: boolean) => void;
}

function pick(ctx: StepContext, entity: TimelineEntity, laneKey: string, point: ChangePoint | null, picked: Picked | null, x: number, y: number) {
  if (point) {
    ctx.setCursor(point.at);
    if ("until" in point.ref) return;
    picked = point.ref as Picked;
  }
  if (picked) ctx.setOpen({ picked, entity, laneKey, x, y });
}

/** The actions of the tracks of one card. */
export const trackActions =
  (ctx: StepContext, entity: TimelineEntity) =>
  (row: LaneRow): TrackActions => {
    const { setCursor, setOpen, setWindow, draftId, answer, frontier, units, ordinals, cursor } = ctx;
    return {
      onPick: (point, bar, x, y) =>
        pick(ctx, entity, row.lane.key, point, bar?.segment ? { segment: bar.segment } : bar?.plan ? { plan: bar.plan } : null, x, y),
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
      onPan: ctx.panBy,
      onZoomTo: (a, b) => {
        const count = Math.ceil((b - a + 1) * 1.6);
        setWindow({ first: Math.round((a + b) / 2 - count / 2 + 0.5), count });
        setCursor(a);
      },
    };
  };

export function openRelation(ctx: StepContext, entity: TimelineEntity, row: RelationRow, mark: Mark | null, at: number, x: number, y: number) {
  if (at > 0) ctx.setCursor(at);
  ctx.setOpen({ picked: { relation: { cardId: entity.id, pair: row.pair, marks: row.marks, mark, at } }, entity, laneKey: null, x, y });
}

/** The summary track of a card clicked at chapter n: the card opens and a chooser lists what can be edited there. */
export function chooseAt(ctx: StepContext, entity: TimelineEntity, n: number, x: number, y: number) {
  const { setCursor, setOpen, ordinals, units } = ctx;
  setCursor(n);
  ctx.setOpened((o) => openCard(o, entity.id));
  const lanes = cardLanes(entity, ctx.relations, ctx.kindOf, ctx.nameOf, ordinals);
  if (!hasRows(entity, lanes)) return;
  const entries = chooserEntries(lanes, n).map((e) => ({
    label: e.label,
    run: (ex: number, ey: number) => {
      if ("lane" in e) setOpen({ picked: pickAt(e.lane.track, n, ordinals), entity, laneKey: e.lane.lane.key, x: ex, y: ey });
      else if ("conflict" in e)
        setOpen({ picked: { conflict: e.conflict.row.track.conflicts[e.conflict.index] }, entity, laneKey: e.conflict.row.lane.key, x: ex, y: ey });
      else if ("relation" in e) openRelation(ctx, entity, e.relation, e.relation.marks.find((m) => !m.planned && m.at === n) ?? null, n, ex, ey);
      else setOpen({ picked: { add: n }, entity, laneKey: null, x: ex, y: ey });
    },
  }));
  setOpen({ picked: { choose: { title: `${entity.name} · 第 ${n} ${units.unit}`, label: "选择要编辑的资料项", entries } }, entity, laneKey: null, x, y });
}

/** An issue chosen from the list: its card opens at its place, and its editor at the pointer. */
export function openIssue(ctx: StepContext, issue: ListedIssue, x: number, y: number) {
  const entity = ctx.answer.entities.find((e) => e.id === issue.entityId);
  if (issue.at > 0) ctx.setCursor(issue.at);
  ctx.setOpened((o) => openCard(o, issue.entityId));
  ctx.setIssuesOpen(false);
  if ("mark" in issue) {
    const row = entity && cardLanes(entity, ctx.relations, ctx.kindOf, ctx.nameOf, ctx.ordinals).relations.find((r) => r.id === issue.pairKey);
    if (entity && row)
      openRelation(ctx, entity, row, row.marks.find((m) => m.planned && m.at === issue.at && m.label === issue.mark.label) ?? issue.mark, issue.at, x, y);
  } else if (entity && !("until" in issue.ref)) ctx.setOpen({ picked: issue.ref as Picked, entity, laneKey: issue.key, x, y });
}
