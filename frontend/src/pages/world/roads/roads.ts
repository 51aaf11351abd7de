// A route's course and length, the map's scale, and a cut of a route with the
// way round it that stays open.
import type { BoardCard, Point, Tie, WorldDocument, WorldScale } from "../../../bridge/wireWorld";
import { inForce, tieKey } from "../model/document";
import { routeCourse } from "../mapDraw";
import { applyOperation } from "../model/rows";
import type { Operation } from "../model/steps";
import { findPath } from "../model/supply";
import { tieDescription } from "../model/wording";

export const CUT_REASONS = ["山崩", "大雪", "桥断了", "有人封路"] as const;
export const MAX_REASON = 60;
export const MAX_UNIT = 8;
export const SCALE_PROBLEM = "填一个大于零的距离和单位。";
export const NO_SCALE = "未定比例";
export const NO_DETOUR = "没有别的路可走";
export const CUT_TOO_SHORT = "断路要留一段距离。";

export const courseLength = (course: readonly Point[]) =>
  course.reduce((sum, p, i) => (i ? sum + Math.hypot(p[0] - course[i - 1][0], p[1] - course[i - 1][1]) : 0), 0);

/** The course of a route tie in the era: its start place, the inner points of its line, its end place. */
export function tieCourse(doc: WorldDocument, tie: Tie, eraId: string): Point[] {
  const line = doc.features.find((f) => f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === tie.id);
  return line ? routeCourse(doc, line, eraId) : [];
}

/** A distance in map units as the story measures it. */
export function storyLength(units: number, scale: WorldScale | null | undefined): string {
  if (!scale) return NO_SCALE;
  const value = (units * scale.length) / scale.units;
  return `${value.toLocaleString("zh-CN", { maximumFractionDigits: 2 })} ${scale.unit}`;
}

/** The scale the panel would store, or null while the distance or unit is not usable. */
export function readScale(distance: string, unit: string, measured: number): WorldScale | null {
  const length = Number(distance.trim());
  const name = unit.trim();
  if (!distance.trim() || !Number.isFinite(length) || length <= 0 || !name || [...name].length > MAX_UNIT || !(measured > 0)) return null;
  return { length, unit: name, units: measured };
}

/** The story distance the panel starts with: the measured units under the current scale, or empty. */
export const startingDistance = (measured: number, scale: WorldScale | null | undefined) =>
  scale ? String(Math.round(((measured * scale.length) / scale.units) * 100) / 100) : "";

/** Every land or water route in force with a course, its length now and under the new scale. */
export function scaleRows(doc: WorldDocument, eraId: string, next: WorldScale, cards: ReadonlyMap<number, BoardCard>) {
  const names = (id: number) => cards.get(id)?.name;
  return doc.ties
    .filter((t) => t.kind === "links" && inForce(t, eraId, doc.eras))
    .map((t) => ({ tie: t, length: courseLength(tieCourse(doc, t, eraId)) }))
    .filter((r) => r.length > 0)
    .map(({ tie, length }) => ({
      id: tie.id,
      title: tieDescription(tie as never, names),
      was: storyLength(length, doc.map.scale),
      now: storyLength(length, next),
    }));
}

const cutKeyOf = (tie: Pick<Tie, "from" | "to" | "mode">) => tieKey({ kind: "cut", from: tie.from, to: tie.to, mode: tie.mode });

/** The cut of the route in force in the era. */
export const cutOf = (doc: WorldDocument, route: Tie, eraId: string) =>
  doc.ties.find((t) => t.kind === "cut" && tieKey(t) === cutKeyOf(route) && inForce(t, eraId, doc.eras));

export interface CutForm {
  reason: string;
  span: [number, number];
  from: string;
  until: string | null;
}

/** The "set" of the route's cut as the form gives it: reason, span and the era it reopens. */
export function cutOperation(route: Tie, form: CutForm): Operation {
  const span: [number, number] = [form.span[0], form.span[1]];
  const tie = { kind: "cut" as const, from: route.from, to: route.to, mode: route.mode, label: form.reason.trim(), span, source: "author" as const };
  return { op: "set", tie, ...(form.until ? { until: form.until } : {}) };
}

/** The cut set from its start era, reopening at `until` (or never). */
export function setCut(doc: WorldDocument, route: Tie, form: CutForm): WorldDocument {
  const [start, end] = form.span;
  if (!(start < end)) throw new Error(CUT_TOO_SHORT);
  return applyOperation(doc, form.from, cutOperation(route, form));
}

/** Ends the cut of the route at the era. */
export const liftCut = (doc: WorldDocument, route: Tie, eraId: string): WorldDocument => applyOperation(doc, eraId, { op: "end", key: cutKeyOf(route) });

/** The route set again with other carried items. */
export function setCarries(doc: WorldDocument, route: Tie, eraId: string, carries: number[]): WorldDocument {
  const tie: Record<string, unknown> = { ...structuredClone(route), carries };
  for (const key of ["id", "since", "until", "origin"]) delete tie[key];
  return applyOperation(doc, eraId, { op: "set", tie: tie as never });
}

/** The first way round the cut from the route's start to its end, as place ids, or null. */
export function detour(afterCut: WorldDocument, route: Tie, eraId: string): number[] | null {
  const ties = afterCut.ties.filter((t) => inForce(t, eraId, afterCut.eras));
  return findPath(ties as never, [route.from], (place) => place === route.to);
}

/** The position of a cut end dragged to a point: the nearest of 101 steps along the course. */
export function spanStep(course: readonly Point[], at: Point): number {
  const total = courseLength(course);
  if (total === 0) return 0;
  let best = 0;
  let bestDistance = Infinity;
  for (let step = 0; step <= 100; step++) {
    const p = pointAlong(course, (total * step) / 100);
    const d = Math.hypot(p[0] - at[0], p[1] - at[1]);
    if (d < bestDistance) {
      bestDistance = d;
      best = step;
    }
  }
  return best / 100;
}

/** The point `distance` units along a course. */
export function pointAlong(course: readonly Point[], distance: number): Point {
  let left = distance;
  for (let i = 1; i < course.length; i++) {
    const [ax, ay] = course[i - 1];
    const [bx, by] = course[i];
    const length = Math.hypot(bx - ax, by - ay);
    if (left <= length && length > 0) return [ax + ((bx - ax) * left) / length, ay + ((by - ay) * left) / length];
    left -= length;
  }
  return course[course.length - 1] ?? [0, 0];
}

/** Where the two ends of the route's cut in force lie on its course. */
export function cutHandles(doc: WorldDocument, route: Tie, eraId: string): { end: 0 | 1; point: Point }[] {
  const cut = cutOf(doc, route, eraId);
  if (!cut) return [];
  const course = tieCourse(doc, route, eraId);
  const total = courseLength(course);
  const [from, to] = cut.span ?? [0, 1];
  return [
    { end: 0, point: pointAlong(course, total * from) },
    { end: 1, point: pointAlong(course, total * to) },
  ];
}

/** Moves one end of the route's cut to a step along its course; the start stays below the end. */
export function moveCutEnd(doc: WorldDocument, route: Tie, eraId: string, end: 0 | 1, to: Point): WorldDocument {
  const cut = cutOf(doc, route, eraId);
  if (!cut) throw new Error("这条路没有断。");
  const step = spanStep(tieCourse(doc, route, eraId), to);
  const span: [number, number] = cut.span ? [cut.span[0], cut.span[1]] : [0, 1];
  span[end] = step;
  return setCut(doc, route, { reason: cut.label ?? "", span, from: eraId, until: cut.until ?? null });
}
