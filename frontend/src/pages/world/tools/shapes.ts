// What the drawing tools build: routes with bends between two places, regions
// and terrain drawn point by point, bends put into a line, and the split of a
// shape that began in an earlier era before it changes from the era shown on.
import type { BoardCard, Feature, Point, WorldDocument } from "../../../bridge/wireWorld";
import { inside } from "../background/paint";
import { addRoad, cardPoint, newId, StepRefused } from "../board";
import { inForce } from "../model/document";

export type DrawTool = "area" | "land" | "wetland" | "grass" | "river" | "ridge";
export const AREA_TOOLS: readonly DrawTool[] = ["area", "land", "wetland", "grass"];
export const LINE_TOOLS: readonly DrawTool[] = ["river", "ridge"];
export const TERRAIN_LABELS: Record<string, string> = { land: "陆地", wetland: "湿地", grass: "草原", river: "河流", ridge: "山脉" };

export const isArea = (tool: DrawTool) => AREA_TOOLS.includes(tool);

/** The hint of a drawing tool. */
export const drawHint = (tool: DrawTool) =>
  tool === "area" ? "靠近已有范围节点自动吸附，双击围好。" : isArea(tool) ? "单击加点，双击围好。" : "单击加点，双击收尾。";

export const ROUTE_FIRST = "先点路线起点。";
export const ROUTE_NEXT = "点转折处，最后点另一个地点。";
export const ROUTE_NO_START = "先点起点，再点终点。";
export const ROUTE_UNFINISHED = "点另一个地点，连好路线。";

/** Distances that look the same at every zoom, in screen pixels. */
export const PLACE_REACH = 16;
export const SNAP_PIXELS = 11;
export const CLOSE_REACH = 12;
export const BEND_REACH = 10;
export const BEND_CLEAR = 3;

const distance = (a: Point, b: Point) => Math.hypot(a[0] - b[0], a[1] - b[1]);

/** The place whose point is nearest to a map position within `reach` map units. */
export function placeNear(doc: WorldDocument, eraId: string, at: Point, reach: number): number | null {
  let best: number | null = null;
  let bestDistance = reach;
  for (const f of doc.features) {
    if (f.shape !== "point" || f.role !== "place" || !f.ref || !("entity" in f.ref) || !inForce(f, eraId, doc.eras)) continue;
    const d = distance(f.points[0], at);
    if (d < bestDistance) {
      best = f.ref.entity;
      bestDistance = d;
    }
  }
  return best;
}

/** A route's click: the answer says what the tool does next. */
export type RouteClick = { kind: "refused"; text: string } | { kind: "start"; from: number } | { kind: "bend"; at: Point } | { kind: "end"; to: number };

export function routeClick(doc: WorldDocument, eraId: string, from: number | null, at: Point, k: number): RouteClick {
  const place = placeNear(doc, eraId, at, PLACE_REACH / k);
  if (from === null) return place === null ? { kind: "refused", text: ROUTE_NO_START } : { kind: "start", from: place };
  // Coming back to the start is one more bend, not a road to itself.
  if (place === null || place === from) return { kind: "bend", at };
  return { kind: "end", to: place };
}

/** Sets a land route from one place to another at the era, its line through the bends. */
export function drawRoute(doc: WorldDocument, cards: readonly BoardCard[], from: number, to: number, bends: readonly Point[], eraId: string): WorldDocument {
  const next = addRoad(doc, cards, from, to, eraId);
  const tie = next.ties[next.ties.length - 1];
  const line = next.features.find((f) => f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === tie.id)!;
  line.points = [cardPoint(doc, "place", from, eraId)!, ...bends.map(([x, y]): Point => [x, y]), cardPoint(doc, "place", to, eraId)!];
  return next;
}

/** The vertices of the regions in force that a new point may snap to. */
function regionVertices(doc: WorldDocument, eraId: string, except: string | null): Point[] {
  return doc.features.filter((f) => f.shape === "area" && f.role === "region" && f.id !== except && inForce(f, eraId, doc.eras)).flatMap((f) => f.points);
}

/** A click while drawing: the point to add (snapped for regions), or null when it repeats the last. */
export function drawPoint(
  doc: WorldDocument,
  eraId: string,
  tool: DrawTool,
  points: readonly Point[],
  at: Point,
  k: number,
  editing: string | null = null,
): Point | null {
  let point = at;
  if (tool === "area") {
    let best = SNAP_PIXELS / k;
    for (const v of regionVertices(doc, eraId, editing)) {
      const d = distance(v, at);
      if (d <= best) {
        best = d;
        point = [v[0], v[1]];
      }
    }
  }
  const last = points[points.length - 1];
  if (last && distance(last, point) <= 1) return null;
  return point;
}

/** True when a click this close to the first point of an area closes it. */
export const closesArea = (tool: DrawTool, points: readonly Point[], at: Point, k: number) =>
  isArea(tool) && points.length >= 3 && distance(points[0], at) < CLOSE_REACH / k;

/** Why the shape cannot be finished yet, or null. */
export function unfinished(tool: DrawTool, points: readonly Point[]): string | null {
  const needed = isArea(tool) ? 3 : 2;
  if (points.length < needed) return `还差 ${needed - points.length} 个点，接着画。`;
  const distinct = new Set(points.map(([x, y]) => `${x},${y}`)).size;
  if (distinct < needed) return "请再选一个不同的节点。";
  return null;
}

/** The finished shape from the era on; terrain on a map without background turns it to drawn. */
export function finishShape(doc: WorldDocument, tool: DrawTool, points: readonly Point[], eraId: string): { world: WorldDocument; id: string } {
  const refusal = unfinished(tool, points);
  if (refusal) throw new StepRefused(refusal);
  const next = structuredClone(doc);
  const feature: Feature = {
    id: newId(),
    shape: isArea(tool) ? "area" : "line",
    role: tool === "area" ? "region" : tool,
    ref: null,
    points: points.map(([x, y]): Point => [x, y]),
    name: "",
    since: eraId,
  };
  next.features.push(feature);
  if (tool !== "area" && next.map.base.kind === "none") next.map.base = { ...next.map.base, kind: "drawn" };
  return { world: next, id: feature.id };
}

/**
 * Makes a shape that began in an earlier era start at the era shown: the
 * earlier part stays as a copy with a new id ending here. Answers the row that
 * holds in the era (the same object in `next`).
 */
export function splitAt(next: WorldDocument, featureId: string, eraId: string): Feature {
  const row = next.features.find((f) => f.id === featureId);
  if (!row || !inForce(row, eraId, next.eras)) throw new StepRefused("这个形状已不在本时代。");
  if (row.since === eraId) return row;
  const earlier: Feature = { ...structuredClone(row), id: newId(), origin: row.origin ?? row.id, until: eraId };
  next.features.push(earlier);
  row.since = eraId;
  return row;
}

const segmentFoot = ([px, py]: Point, [ax, ay]: Point, [bx, by]: Point): Point => {
  const dx = bx - ax;
  const dy = by - ay;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / length));
  return [ax + t * dx, ay + t * dy];
};

/**
 * Where a double-click puts a bend into a course: after which vertex and at
 * which point, or null when the click is off the course or on a vertex.
 */
export function bendAt(course: readonly Point[], closed: boolean, at: Point, k: number): { after: number; point: Point } | null {
  let best: { after: number; point: Point } | null = null;
  let bestDistance = BEND_REACH / k;
  const count = closed ? course.length : course.length - 1;
  for (let i = 0; i < count; i++) {
    const foot = segmentFoot(at, course[i], course[(i + 1) % course.length]);
    const d = distance(foot, at);
    if (d <= bestDistance) {
      bestDistance = d;
      best = { after: i, point: [Math.round(foot[0] * 10) / 10, Math.round(foot[1] * 10) / 10] };
    }
  }
  if (!best || course.some((v) => distance(v, best!.point) < BEND_CLEAR / k)) return null;
  return best;
}

/** Puts a bend into a shape or a route line at the era shown; a shape that began earlier is split first. */
export function insertBend(doc: WorldDocument, featureId: string, eraId: string, course: readonly Point[], at: Point, k: number): WorldDocument | null {
  const feature = doc.features.find((f) => f.id === featureId);
  if (!feature) return null;
  const bend = bendAt(course, feature.shape === "area", at, k);
  if (!bend) return null;
  const next = structuredClone(doc);
  const row = feature.role === "route" ? next.features.find((f) => f.id === featureId)! : splitAt(next, featureId, eraId);
  row.points = [...course.slice(0, bend.after + 1), bend.point, ...course.slice(bend.after + 1)].map(([x, y]): Point => [x, y]);
  return next;
}

/** Moves one vertex of a shape at the era shown, splitting a shape that began earlier. */
export function moveVertex(doc: WorldDocument, featureId: string, index: number, to: Point, eraId: string): WorldDocument {
  const next = structuredClone(doc);
  const feature = next.features.find((f) => f.id === featureId);
  if (!feature || index < 0 || index >= feature.points.length) throw new StepRefused("这个形状已不在本时代。");
  const row = feature.role === "route" ? feature : splitAt(next, featureId, eraId);
  row.points[index] = [to[0], to[1]];
  return next;
}

/** Removes a shape from the era on, or deletes it when it began there. */
export function removeShape(doc: WorldDocument, featureId: string, eraId: string): WorldDocument {
  const feature = doc.features.find((f) => f.id === featureId);
  if (!feature || !inForce(feature, eraId, doc.eras)) throw new StepRefused("这个形状已不在本时代。");
  const next = structuredClone(doc);
  if (feature.since === eraId) next.features = next.features.filter((f) => f.id !== featureId);
  else next.features.find((f) => f.id === featureId)!.until = eraId;
  return next;
}

/** Renames a shape from the era shown on, splitting one that began earlier. */
export function renameShape(doc: WorldDocument, featureId: string, eraId: string, name: string): WorldDocument {
  const trimmed = name.trim();
  if ([...trimmed].length > 40) throw new StepRefused("名称最多 40 个字。");
  const next = structuredClone(doc);
  splitAt(next, featureId, eraId).name = trimmed;
  return next;
}

/** A region's territory from the era on: the place card it marks out, or none. */
export function setTerritory(doc: WorldDocument, featureId: string, eraId: string, place: number | null): WorldDocument {
  const next = structuredClone(doc);
  const row = splitAt(next, featureId, eraId);
  if (row.role !== "region") throw new StepRefused("只有范围能写地界。");
  if (place === null) delete row.ref;
  else row.ref = { entity: place };
  return next;
}

/** The shape (not a point or a route) under a map position: inside an area, or near a line. */
export function shapeAt(doc: WorldDocument, eraId: string, at: Point, reach: number): Feature | null {
  const shown = doc.features.filter((f) => f.shape !== "point" && f.role !== "route" && inForce(f, eraId, doc.eras));
  // Lines first, then the smallest area holding the point, so that a region on land is reachable.
  const line = shown.find((f) => f.shape === "line" && f.points.some((p, i) => i > 0 && distance(segmentFoot(at, f.points[i - 1], p), at) <= reach));
  if (line) return line;
  const areas = shown.filter((f) => f.shape === "area" && inside(at, f.points));
  areas.sort((a, b) => polygonArea(a.points) - polygonArea(b.points));
  return areas[0] ?? null;
}

const polygonArea = (points: readonly Point[]) =>
  Math.abs(points.reduce((sum, [x, y], i) => sum + x * points[(i + 1) % points.length][1] - points[(i + 1) % points.length][0] * y, 0)) / 2;

/** The vertex of a chosen shape, or an inner bend of a chosen route, under a map position. */
export function vertexAt(doc: WorldDocument, eraId: string, at: Point, reach: number, among: ReadonlySet<string>): { feature: string; index: number } | null {
  let best: { feature: string; index: number } | null = null;
  let bestDistance = reach;
  for (const f of doc.features) {
    if (f.shape === "point" || !among.has(f.id) || !inForce(f, eraId, doc.eras)) continue;
    f.points.forEach((p, index) => {
      // A route's ends follow its places.
      if (f.role === "route" && (index === 0 || index === f.points.length - 1)) return;
      const d = distance(p, at);
      if (d <= bestDistance) {
        bestDistance = d;
        best = { feature: f.id, index };
      }
    });
  }
  return best;
}
