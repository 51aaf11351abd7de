import type { ChapterEntry, FactsTimeline, Plan, TimelineConflict, TimelineEntity, TimelineLane, TimelineSegment } from "../../bridge/wireFacts";
import { schemaFields } from "../lore/cardFields";

/**
 * What the fact timeline shows, as plain data: positions on the chapter axis,
 * the change points and open questions of a card, what holds at the cursor
 * and the visible window. Nothing here walks the chapters one by one, so a
 * book of any length costs what its facts cost.
 */

export interface Units {
  unit: string;
  entries: string;
}

export const unitsOf = (screenplay: boolean): Units => (screenplay ? { unit: "集", entries: "剧集" } : { unit: "章", entries: "章节" });

export type Ordinals = ReadonlyMap<number, number>;

export function ordinalMap(chapters: readonly ChapterEntry[]): Map<number, number> {
  return new Map(chapters.map((c, i) => [c.id, i + 1]));
}

export function planOrdinal(plan: Plan, ordinals: Ordinals): number {
  if (typeof plan.ordinal === "number") return plan.ordinal;
  return (plan.chapterId !== null && ordinals.get(plan.chapterId)) || 0;
}

export function axisLength(tl: FactsTimeline, ordinals: Ordinals, markPositions: readonly number[] = []): number {
  let n = Math.max(1, tl.totalChapters, tl.chapters.length, tl.frontier);
  for (const e of tl.entities) for (const l of e.lanes) for (const p of l.plans) n = Math.max(n, planOrdinal(p, ordinals));
  for (const at of markPositions) n = Math.max(n, at);
  return n;
}

export const RELATION_KEYS = new Set(["关系", "角色关系"]);
export const isRelationLane = (entity: TimelineEntity, lane: TimelineLane) => entity.kind === "person" && RELATION_KEYS.has(lane.key);
export const MISSING_QUOTE = "缺原文证据";

/** A segment that shows where it stands: neither lost nor moved. */
export const placed = (s: TimelineSegment) => !s.row.moved && !s.warning?.startsWith("起始");

/** Faction lanes: multi links to factions by catalogue, by name, or by what they point at. */
export function isFactionLane(entity: TimelineEntity, lane: TimelineLane, kindOf: (id: number) => string | undefined): boolean {
  const def = schemaFields(entity.kind).find((d) => d.key === lane.key);
  if (def && !def.single && def.link.length > 0 && def.link.every((t) => t === "faction")) return true;
  if (lane.key.endsWith("势力")) return true;
  if (!lane.multi) return false;
  const targets = [...lane.segments.map((s) => s.row.targetId), ...lane.plans.map((p) => p.targetId)];
  return targets.length > 0 && targets.every((t) => t !== null && kindOf(t) === "faction");
}

export function laneChanged(lane: TimelineLane): boolean {
  return (
    lane.conflicts.length > 0 ||
    lane.plans.length > 0 ||
    lane.segments.some((s) => s.start > 0 || s.row.untilChapter !== null || s.warning !== null || s.row.moved)
  );
}

/** Plans kept while plans are hidden: only the due ones. */
export const plansShown = (lane: TimelineLane, showPlans: boolean, frontier: number, ordinals: Ordinals) =>
  showPlans
    ? lane.plans
    : lane.plans.filter((p) => {
        const at = planOrdinal(p, ordinals);
        return at >= 1 && at <= frontier;
      });

export type PointKind = "fact" | "ask" | "plan";

export interface ChangePoint {
  at: number;
  kind: PointKind;
  entityId: number;
  key: string;
  value: string;
  before: string | null;
  quote: string | null;
  /** Which thing the point is, so a marker can be dragged or edited. */
  ref: { segment: TimelineSegment } | { until: TimelineSegment } | { plan: Plan } | { conflict: TimelineConflict };
  targetId: number | null;
}

/** The change points of one lane (or of one target of it). */
export function lanePoints(entityId: number, lane: TimelineLane, frontier: number, showPlans: boolean, ordinals: Ordinals): ChangePoint[] {
  const out: ChangePoint[] = [];
  const lastValue = new Map<number | null, string>();
  for (const s of lane.segments) {
    const target = s.row.targetId;
    if (placed(s) && s.start > 0) {
      out.push({
        at: s.start,
        kind: s.warning ? "ask" : "fact",
        entityId,
        key: lane.key,
        value: s.value,
        before: lastValue.get(target) ?? null,
        quote: s.origin === "verified" ? (s.evidence?.quote ?? null) : null,
        ref: { segment: s },
        targetId: target,
      });
      const end = s.row.untilChapter !== null ? ordinals.get(s.row.untilChapter) : undefined;
      if (end !== undefined)
        out.push({ at: end, kind: "fact", entityId, key: lane.key, value: "结束", before: s.value, quote: null, ref: { until: s }, targetId: target });
    }
    if (placed(s)) lastValue.set(target, s.value);
  }
  for (const p of plansShown(lane, showPlans, frontier, ordinals)) {
    const at = planOrdinal(p, ordinals);
    if (at <= 0) continue;
    const value = p.action === "end" ? "计划结束" : p.value;
    out.push({ at, kind: at <= frontier ? "ask" : "plan", entityId, key: lane.key, value, before: null, quote: null, ref: { plan: p }, targetId: p.targetId });
  }
  for (const c of lane.conflicts)
    out.push({
      at: c.ordinal,
      kind: "ask",
      entityId,
      key: lane.key,
      value: c.proposed,
      before: c.current,
      quote: c.evidence?.quote ?? null,
      ref: { conflict: c },
      targetId: null,
    });
  return out.sort((a, b) => a.at - b.at);
}

export function cardPoints(entity: TimelineEntity, frontier: number, showPlans: boolean, ordinals: Ordinals): ChangePoint[] {
  return entity.lanes.flatMap((l) => (isRelationLane(entity, l) ? [] : lanePoints(entity.id, l, frontier, showPlans, ordinals))).sort((a, b) => a.at - b.at);
}

export interface Issue {
  entityId: number;
  key: string;
  at: number;
  reason: string;
  ref: ChangePoint["ref"];
}

export function cardIssues(entity: TimelineEntity, frontier: number, ordinals: Ordinals): Issue[] {
  const out: Issue[] = [];
  for (const lane of entity.lanes) {
    for (const s of lane.segments) {
      const reason = s.warning === MISSING_QUOTE ? "原句找不到了" : (s.warning ?? (s.row.moved ? "起始位置要重新指定" : null));
      if (reason) out.push({ entityId: entity.id, key: lane.key, at: s.start, reason, ref: { segment: s } });
    }
    for (const p of lane.plans) {
      const at = planOrdinal(p, ordinals);
      if (at === 0) out.push({ entityId: entity.id, key: lane.key, at, reason: "计划的起始位置已丢失", ref: { plan: p } });
      else if (at <= frontier) out.push({ entityId: entity.id, key: lane.key, at, reason: "已写到这里，计划待确认", ref: { plan: p } });
    }
    for (const c of lane.conflicts) out.push({ entityId: entity.id, key: lane.key, at: c.ordinal, reason: "原文和已有资料对不上", ref: { conflict: c } });
  }
  return out;
}

/** What a lane holds at the cursor: the latest placed segment on a single lane, every one on a multi lane. */
export function inForce(lane: TimelineLane, cursor: number): TimelineSegment[] {
  const holding = lane.segments.filter(
    (s) => placed(s) && s.start <= cursor && (s.stop === null || s.stop > cursor) && s.warning !== MISSING_QUOTE && !s.terminal,
  );
  if (lane.multi) return holding;
  const latest = holding.reduce<TimelineSegment | null>((best, s) => (!best || s.start >= best.start ? s : best), null);
  return latest ? [latest] : [];
}

/** One drawn row of a lane: a single lane has one, a multi lane one per target. */
export interface Track {
  id: string;
  label: string;
  targetId: number | null;
  segments: TimelineSegment[];
  plans: Plan[];
  conflicts: TimelineConflict[];
}

export function laneTracks(lane: TimelineLane, nameOf: (id: number) => string): Track[] {
  if (!lane.multi) return [{ id: lane.key, label: lane.key, targetId: null, segments: lane.segments, plans: lane.plans, conflicts: lane.conflicts }];
  const targets: (number | null)[] = [];
  for (const t of [...lane.segments.map((s) => s.row.targetId), ...lane.plans.map((p) => p.targetId)]) if (!targets.includes(t)) targets.push(t);
  return targets.map((t, i) => ({
    id: `${lane.key}\u0000${t ?? ""}`,
    label: t === null ? lane.key : nameOf(t),
    targetId: t,
    segments: lane.segments.filter((s) => s.row.targetId === t),
    plans: lane.plans.filter((p) => p.targetId === t),
    conflicts: i === 0 ? lane.conflicts : [],
  }));
}

/** Cards with points come first, most points first; the focus card leads; equal counts keep card order. */
export function orderCards<T extends { entity: TimelineEntity; points: number; issues: number }>(
  rows: readonly T[],
  focus: number | null,
): { shown: T[]; still: T[] } {
  const moving = rows.filter((r) => r.points > 0 || r.issues > 0 || r.entity.id === focus);
  const still = rows.filter((r) => !moving.includes(r));
  const shown = [...moving].sort((a, b) => {
    if (a.entity.id === focus) return -1;
    if (b.entity.id === focus) return 1;
    return b.points - a.points || a.entity.id - b.entity.id;
  });
  return { shown, still };
}

/** Opening a card keeps at most five open; the earliest opened closes first. */
export function openCard(opened: readonly number[], id: number, limit = 5): number[] {
  if (opened.includes(id)) return [...opened];
  const next = [...opened, id];
  return next.length > limit ? next.slice(next.length - limit) : next;
}

/** The chapter title without a leading "第 n 章" or "第 n 集". */
export const bareTitle = (title: string) => title.replace(/^\s*第\s*[0-9零一二三四五六七八九十百千万]+\s*[章集]\s*/u, "").trim();

export interface ArcBand {
  title: string;
  color: number | null;
  from: number;
  to: number;
}

/** Consecutive chapters whose arcs share a title make one band; only chapters in [first, last] are looked at. */
export function arcBands(tl: FactsTimeline, first: number, last: number): ArcBand[] {
  const arcs = new Map(tl.arcs.map((a) => [a.id, a]));
  const bands: ArcBand[] = [];
  for (let n = Math.max(1, first); n <= Math.min(last, tl.chapters.length); n++) {
    const arcId = tl.chapters[n - 1].arcId;
    const arc = arcId === null ? undefined : arcs.get(arcId);
    const prev = bands[bands.length - 1];
    if (!arc) continue;
    if (prev && prev.to === n - 1 && prev.title === arc.title) prev.to = n;
    else bands.push({ title: arc.title, color: arc.color >= 0 ? arc.color : null, from: n, to: n });
  }
  return bands;
}
