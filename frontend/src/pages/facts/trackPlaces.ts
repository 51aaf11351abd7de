import type { Plan, TimelineEntity, TimelineSegment } from "../../bridge/wireFacts";
import type { CardLanes, LaneRow, RelationRow } from "./cardLanes";
import { placed, planOrdinal, type ChangePoint, type Ordinals, type Track } from "./timelineModel";

/**
 * What a click on a place of the chart leads to: the editor of what holds at
 * that chapter, the chooser of a card's summary track, and the speed at which
 * a drag near an edge scrolls the window.
 */

export type PlacePick = { segment: TimelineSegment } | { plan: Plan } | { add: number; prefill?: { value: string; targetId: number | null } };

/**
 * A click on an empty place of a track at chapter n. What holds there is the
 * latest plan at or before n unless the segment in force started later; a fact
 * or plan that sits exactly at n is edited, anything older only lends its
 * value to a new change at n.
 */
export function pickAt(track: Track, n: number, ordinals: Ordinals): PlacePick {
  const segment =
    track.segments
      .filter((s) => placed(s) && !s.terminal && s.start <= n && (s.stop === null || s.stop > n))
      .reduce<TimelineSegment | null>((best, s) => (!best || s.start >= best.start ? s : best), null) ?? null;
  const plan =
    track.plans
      .map((p) => ({ p, at: planOrdinal(p, ordinals) }))
      .filter(({ at }) => at >= 1 && at <= n)
      .reduce<{ p: Plan; at: number } | null>((best, x) => (!best || x.at >= best.at ? x : best), null) ?? null;
  if (plan && (!segment || plan.at >= segment.start)) {
    if (plan.at === n) return { plan: plan.p };
    return { add: n, prefill: { value: plan.p.value, targetId: plan.p.targetId } };
  }
  if (segment) {
    if (segment.start === n) return { segment };
    return { add: n, prefill: { value: segment.value, targetId: segment.row.targetId } };
  }
  return track.targetId === null ? { add: n } : { add: n, prefill: { value: "", targetId: track.targetId } };
}

export type ChooserEntry =
  | { label: string; lane: LaneRow }
  | { label: string; conflict: { row: LaneRow; index: number } }
  | { label: string; relation: RelationRow }
  | { label: string; addKey: true };

/** The entries of the chooser a card's summary track opens at chapter n: every track, the questions there, every relation row. */
export function chooserEntries(lanes: CardLanes, n: number): ChooserEntry[] {
  const rows = [...lanes.changed, ...lanes.factions, ...lanes.still.flatMap((s) => (s.lane ? [s.lane] : []))];
  const out: ChooserEntry[] = [];
  for (const row of rows) {
    const label = row.track.targetId === null ? row.lane.key : `${row.lane.key} · ${row.track.label}`;
    out.push({ label, lane: row });
  }
  for (const row of rows)
    row.track.conflicts.forEach((c, index) => {
      if (c.ordinal === n) out.push({ label: `${row.lane.key} · 要你定`, conflict: { row, index } });
    });
  const relations = [...lanes.relations, ...lanes.still.flatMap((s) => (s.relation ? [s.relation] : []))];
  for (const r of relations) out.push({ label: `角色关系 · ${r.label}`, relation: r });
  if (out.length === 0) out.push({ label: "添加资料项", addKey: true });
  return out;
}

/** Whether a card's summary track opens a chooser: only a card with lanes or relation rows. */
export const hasRows = (entity: TimelineEntity, lanes: CardLanes) => entity.lanes.length > 0 || lanes.relations.length > 0;

/** The labels a one-chapter cluster's chooser lists. */
export const pointLabel = (p: ChangePoint) => (p.before !== null ? `${p.key} · ${p.before} → ${p.value}` : `${p.key} · ${p.value || "未填写"}`);

/**
 * Chapters per second a drag scrolls the window when the pointer is within
 * min(30 px, a quarter of the width) of an edge: up to max(8, 0.8 × window
 * size), faster the nearer the edge; negative scrolls back.
 */
export function edgeScrollSpeed(x: number, width: number, count: number): number {
  const zone = Math.min(30, width / 4);
  if (zone <= 0) return 0;
  const top = Math.max(8, 0.8 * count);
  if (x < zone) return -top * Math.min(1, (zone - x) / zone);
  if (x > width - zone) return top * Math.min(1, (x - (width - zone)) / zone);
  return 0;
}

/**
 * The quote's range in a chapter's text once CR LF and lone CR are LF: the
 * occurrence nearest the stored offset, or null when the text no longer holds it.
 */
export function findQuote(text: string, quote: string, near: number | null): [number, number] | null {
  const t = text.replace(/\r\n?/g, "\n");
  const q = quote.replace(/\r\n?/g, "\n");
  if (!q) return null;
  let best = -1;
  for (let i = t.indexOf(q); i >= 0; i = t.indexOf(q, i + 1)) {
    if (best < 0 || (near !== null && Math.abs(i - near) < Math.abs(best - near))) best = i;
    if (near === null) break;
  }
  return best < 0 ? null : [best, best + q.length];
}

/**
 * Scrolls a drag's window while the pointer stays near an edge: `update`
 * takes the speed of edgeScrollSpeed, `onTick` runs after each step so the
 * dragged thing follows, `stop` ends it.
 */
export function edgeScroller(onPan: (chapters: number) => void, onTick: () => void) {
  const TICK_MS = 50;
  let speed = 0;
  let owed = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
    owed = 0;
  };
  return {
    update(next: number) {
      speed = next;
      if (speed === 0) stop();
      else if (timer === null)
        timer = setInterval(() => {
          owed += (speed * TICK_MS) / 1000;
          const whole = Math.trunc(owed);
          if (whole !== 0) {
            owed -= whole;
            onPan(whole);
          }
          onTick();
        }, TICK_MS);
    },
    stop,
  };
}
