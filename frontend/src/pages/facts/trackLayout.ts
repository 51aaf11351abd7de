import type { Plan, TimelineSegment } from "../../bridge/wireFacts";
import { lanePoints, planOrdinal, placed, type ChangePoint, type Ordinals, type Track, type Units } from "./timelineModel";
import { xOf, type ChapterWindow } from "./windowModel";

/**
 * Bars, end marks, plan bars and change markers of one track, placed as
 * fractions of the chart width. Only what meets the visible window is laid
 * out.
 */

export interface Bar {
  kind: "fact" | "thin" | "plan" | "end";
  left: number;
  right: number;
  label: string;
  title: string;
  current: boolean;
  color: string | null;
  segment?: TimelineSegment;
  plan?: Plan;
  /** A base fact that never changes is only as wide as its text. */
  compact?: boolean;
}

export interface Marker {
  x: number;
  at: number;
  kind: ChangePoint["kind"];
  glyph: string;
  title: string;
  points: ChangePoint[];
  /** A cluster of several points: the chapters it covers. */
  range?: [number, number];
}

export interface TrackView {
  window: ChapterWindow;
  frontier: number;
  axis: number;
  cursor: number;
  showPlans: boolean;
  ordinals: Ordinals;
  units: Units;
  nameOf: (id: number) => string;
  /** Chart width in px, for merging close markers. */
  widthPx: number;
}

const visible = (left: number, right: number) => right >= 0 && left <= 1;

export function trackBars(track: Track, key: string, v: TrackView): Bar[] {
  const { frontier, units, ordinals, cursor } = v;
  const x = (p: number) => xOf(p, v.window);
  const bars: Bar[] = [];
  const plans = track.plans.filter((p) => v.showPlans || (planOrdinal(p, ordinals) >= 1 && planOrdinal(p, ordinals) <= frontier));
  const planAts = plans.map((p) => planOrdinal(p, ordinals)).sort((a, b) => a - b);
  if (frontier > 0)
    for (const s of track.segments) {
      if (!placed(s)) continue;
      const start = s.start === 0 ? 0.5 : s.start;
      const stop = s.stop ?? v.axis + 0.5;
      const color = s.row.color ?? null;
      const until = s.row.untilChapter !== null ? ordinals.get(s.row.untilChapter) : undefined;
      const since = s.start === 0 ? "从开头起" : `第 ${s.start} ${units.unit}起`;
      const title = `${key} · ${s.value} · ${since}${until !== undefined ? ` · 第 ${until} ${units.unit}结束` : ""}`;
      if (s.terminal) {
        const at = Math.max(1, s.start);
        bars.push({ kind: "end", left: x(at), right: x(at), label: s.value, title, current: cursor === at, color, segment: s });
        continue;
      }
      const end = Math.min(stop, frontier + 0.5);
      const current = cursor >= s.start && cursor < stop && cursor <= frontier;
      if (end > start && visible(x(start), x(end)))
        bars.push({
          kind: "fact",
          left: x(start),
          right: x(end),
          label: s.value,
          title,
          current,
          color,
          segment: s,
          compact: s.start === 0 && s.stop === null && plans.length === 0,
        });
      if (stop > frontier + 0.5) {
        const nextPlan = planAts.find((a) => a > frontier) ?? Infinity;
        const thinEnd = Math.min(stop, nextPlan);
        if (thinEnd > frontier + 0.5 && visible(x(frontier + 0.5), x(thinEnd)))
          bars.push({ kind: "thin", left: x(Math.max(start, frontier + 0.5)), right: x(thinEnd), label: "", title, current: false, color, segment: s });
      }
      if (until !== undefined && visible(x(until), x(until)))
        bars.push({ kind: "end", left: x(until), right: x(until), label: `${s.value}结束`, title, current: cursor === until, color, segment: s });
    }
  for (const p of plans) {
    const at = planOrdinal(p, ordinals);
    if (at <= 0) continue;
    const target = p.targetId !== null ? v.nameOf(p.targetId) : "";
    const label = p.action === "end" ? `第 ${at} ${units.unit}结束` : [target, p.value].filter(Boolean).join(" · ");
    const left = p.action === "end" ? Math.min(frontier + 0.5, at - 0.5) : at;
    const right = p.action === "end" ? at : (planAts.find((a) => a > at) ?? v.axis + 0.5);
    const title = `${key} · 第 ${at} ${units.unit}计划 · ${label}${p.note ? ` ${p.note}` : ""}`;
    if (visible(x(left), x(right))) bars.push({ kind: "plan", left: x(left), right: x(right), label, title, current: false, color: p.color ?? null, plan: p });
  }
  return bars;
}

const MERGE_PX = 17;
const GROUP_PX = 54;

/** Markers of a track; ones closer than 17 px to the previous (and within 54 px of the group's first) merge into a cluster. */
export function trackMarkers(track: Track, key: string, v: TrackView): Marker[] {
  const lane = { key, multi: false, segments: track.segments, plans: track.plans, conflicts: track.conflicts };
  const points = lanePoints(0, lane, v.frontier, v.showPlans, v.ordinals).filter((p) => p.at >= v.window.first && p.at < v.window.first + v.window.count);
  const groups: ChangePoint[][] = [];
  let prevPx = -Infinity;
  let firstPx = -Infinity;
  for (const p of points) {
    const px = xOf(p.at, v.window) * v.widthPx;
    const group = groups[groups.length - 1];
    if (group && px - prevPx < MERGE_PX && px - firstPx < GROUP_PX) group.push(p);
    else {
      groups.push([p]);
      firstPx = px;
    }
    prevPx = px;
  }
  return groups.map((g) => {
    const a = g[0].at;
    const b = g[g.length - 1].at;
    const kind = g.some((p) => p.kind === "ask") ? "ask" : g.every((p) => p.kind === "plan") ? "plan" : "fact";
    if (g.length === 1) {
      const p = g[0];
      const glyph = p.kind === "ask" ? "?" : p.quote && "segment" in p.ref ? "❞" : "";
      return { x: xOf(a, v.window), at: a, kind, glyph, title: p.quote ?? `${key} · ${p.value} · 第 ${a} ${v.units.unit}`, points: g };
    }
    const where = a === b ? `第 ${a} ${v.units.unit}` : `第 ${a}–${b} ${v.units.unit}`;
    return {
      x: xOf((a + b) / 2, v.window),
      at: a,
      kind,
      glyph: String(g.length),
      title: `${where} · ${g.length} 处变化`,
      points: g,
      range: [a, b] as [number, number],
    };
  });
}
