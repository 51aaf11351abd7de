// Dragging an edge of a bar: the plan taken at the drag's start, each frame's
// snapped preview, and the label under the handle. The gestures' drag machine
// calls these; the zone's own pointer handling does too.
import type { WorkingFact } from "../model/types";
import { MINUTES_PER_DAY } from "../model/types";
import type { Geometry } from "./axis";
import type { TimelineIndex } from "./lanes";
import { snapEdge } from "./snap";
import { clockText, dayText, type Timing } from "./time";
import { edgeBounds, projectEdge, resizePlan, type Edge, type Projected, type ResizePlan } from "./timing";

export interface EdgeDrag {
  id: string;
  edge: Edge;
  plan: ResizePlan;
  /** The edge's x at the drag's start. */
  x0: number;
  /** Every timing from before the drag, for a cancel. */
  before: Map<string, WorkingFact>;
  current: number;
  atMinimum: boolean;
}

const timing = (f: Timing): Timing => ({ start: f.start, end: f.end, startClock: f.startClock, endClock: f.endClock });

/** The bar's plan: its own timing and its scenes'. */
export function startEdgeDrag(g: Geometry, index: TimelineIndex, events: ReadonlyMap<string, WorkingFact>, id: string, edge: Edge): EdgeDrag | null {
  const fact = events.get(id);
  if (!fact) return null;
  const scenes = fact.parentId ? [] : (index.scenesByEvent.get(id) ?? []);
  const plan = resizePlan(
    timing(fact),
    scenes.map((s) => ({ id: s, ...timing(events.get(s)!) })),
    g.minor.estimate >= MINUTES_PER_DAY,
  );
  const before = new Map<string, WorkingFact>();
  for (const r of [id, ...scenes]) before.set(r, { ...events.get(r)! });
  const current = edge === "start" ? plan.envelope.start : plan.envelope.end;
  return { id, edge, plan, x0: g.x(current), before, current, atMinimum: false };
}

/** The snapped preview at a horizontal offset; null when the edge did not change. */
export function edgeFrame(g: Geometry, drag: EdgeDrag, dx: number): Projected | null {
  const bounds = edgeBounds(drag.plan, drag.edge);
  const initial = drag.edge === "start" ? drag.plan.envelope.start : drag.plan.envelope.end;
  const candidate = g.minuteAt(drag.x0 + dx);
  drag.atMinimum = drag.edge === "start" ? candidate > bounds.max : candidate < bounds.min;
  const snapped = snapEdge(g.minor, candidate, { initial, min: bounds.min, max: bounds.max, projection: g.projection, x: g.x });
  if (snapped === drag.current) return null;
  drag.current = snapped;
  return projectEdge(drag.plan, drag.edge, snapped);
}

/** One arrow key step of a focused handle. */
export function edgeStep(g: Geometry, drag: EdgeDrag, direction: -1 | 1): Projected | null {
  const bounds = edgeBounds(drag.plan, drag.edge);
  const initial = drag.current;
  const snapped = snapEdge(g.minor, initial, { initial, min: bounds.min, max: bounds.max, direction, projection: g.projection, x: g.x });
  if (snapped === initial) return null;
  drag.current = snapped;
  return projectEdge(drag.plan, drag.edge, snapped);
}

/** Writes a preview (or the timings from before) into the events. */
export function applyProjected(events: Map<string, WorkingFact>, id: string, p: Projected): void {
  events.set(id, { ...events.get(id)!, ...p.source });
  for (const s of p.scenes) {
    const { id: sceneId, ...t } = s;
    events.set(sceneId, { ...events.get(sceneId)!, ...t });
  }
}

export function restoreEdgeDrag(events: Map<string, WorkingFact>, drag: EdgeDrag): void {
  for (const [id, f] of drag.before) events.set(id, { ...f });
}

function boundaryText(minute: number, clock: boolean, end: boolean): string {
  if (clock) return `${dayText(minute)} ${clockText(minute)}`;
  return dayText(end ? minute - 1 : minute);
}

/** "结束 2024-03-05 → 2024-03-08 · 已到最短时段". */
export function edgeLabel(drag: EdgeDrag, events: ReadonlyMap<string, WorkingFact>): string {
  const end = drag.edge === "end";
  const old = drag.before.get(drag.id)!;
  const now = events.get(drag.id)!;
  const from = end ? boundaryText(old.end, old.endClock, true) : boundaryText(old.start, old.startClock, false);
  const to = end ? boundaryText(now.end, now.endClock, true) : boundaryText(now.start, now.startClock, false);
  return `${end ? "结束" : "开始"} ${from} → ${to}${drag.atMinimum ? " · 已到最短时段" : ""}`;
}
