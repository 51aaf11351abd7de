// Draws one era of the board onto a canvas: the picture, areas and lines,
// roads from place to place, and the points with their names.
import type { BoardCard, Feature, WorldDocument } from "../../bridge/wireWorld";
import { inForce } from "./model/document";
import { drawGlyph, drawMarker } from "./icons/glyphs";
import { cardIcon, markerIcon } from "./icons/icons";

/** Map units to screen pixels: screen = map × k + offset. */
export interface View {
  k: number;
  x: number;
  y: number;
}

export interface DrawInput {
  doc: WorldDocument;
  eraId: string;
  cards: ReadonlyMap<number, BoardCard>;
  picture: CanvasImageSource | null;
  /** Why the stored picture could not be shown. */
  pictureError?: string | null;
  /** The painted terrain: the whole drawn background, or the overlay over a picture. */
  painted?: CanvasImageSource | null;
  /** The terrain is painted into `painted` (or is still to be): it is never drawn flat. */
  terrainApart?: boolean;
  /** The shape or route being drawn, in map units. */
  sketch?: { points: readonly [number, number][]; closed: boolean } | null;
  view: View;
  /** The place picked as a road's start. */
  picked: number | null;
  /** A second line under a place's name: what it yields and what its holder has. */
  supplyLabels?: ReadonlyMap<number, string> | null;
  dark: boolean;
}

const AREA_FILL: Record<string, string> = { land: "#d9cfa8", wetland: "#9fb7a0", grass: "#b9cf8f", region: "rgba(120,140,200,0.18)" };
const LINE_STROKE: Record<string, string> = { river: "#5b8fc7", ridge: "#8a6e4b" };
const ROLE_DOT: Record<string, string> = { place: "#b5442f", person: "#2f6fb5", prop: "#8a5cb5" };

const refEntity = (f: Feature) => (f.ref && "entity" in f.ref ? f.ref.entity : null);

/** The point of a road's course for the era: its ends follow the places. */
export function routeCourse(doc: WorldDocument, line: Feature, eraId: string): [number, number][] {
  const tie = line.ref && "tie" in line.ref ? doc.ties.find((t) => t.id === (line.ref as { tie: string }).tie) : undefined;
  if (!tie) return line.points;
  const at = (entity: number) =>
    doc.features.find((f) => f.shape === "point" && f.role === "place" && refEntity(f) === entity && inForce(f, eraId, doc.eras))?.points[0];
  const a = at(tie.from) ?? line.points[0];
  const b = at(tie.to) ?? line.points[line.points.length - 1];
  return [a, ...line.points.slice(1, -1), b];
}

export function drawBoard(ctx: CanvasRenderingContext2D, width: number, height: number, input: DrawInput): void {
  const { doc, eraId, view } = input;
  ctx.save();
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = input.dark ? "#1e2024" : "#ecebe6";
  ctx.fillRect(0, 0, width, height);
  ctx.setTransform(ctx.getTransform().translate(view.x, view.y).scale(view.k));
  ctx.fillStyle = input.dark ? "#2a2d33" : "#fbfaf6";
  ctx.fillRect(0, 0, doc.map.width, doc.map.height);
  const base = doc.map.base;
  const px = 1 / view.k;
  const { width: mapWidth, height: mapHeight } = doc.map;
  if (base.kind === "drawn" && input.painted) {
    ctx.globalAlpha = base.opacity;
    ctx.drawImage(input.painted, 0, 0, mapWidth, mapHeight);
    ctx.globalAlpha = 1;
  } else if (base.kind === "image") {
    if (input.picture) {
      const frame = base.frame ?? { x: 0, y: 0, width: 1000, height: 640 };
      ctx.globalAlpha = base.opacity;
      ctx.drawImage(input.picture, frame.x, frame.y, frame.width, frame.height);
      ctx.globalAlpha = 1;
    } else if (input.pictureError) {
      ctx.fillStyle = input.dark ? "#e8e6e0" : "#2b2a27";
      ctx.font = `${14 * px}px sans-serif`;
      ctx.textBaseline = "top";
      ctx.fillText(input.pictureError, 40, 40);
    }
    if (input.painted) ctx.drawImage(input.painted, 0, 0, mapWidth, mapHeight);
  }
  // Painted terrain is in the background already; only a map without one shows it flat.
  const flatTerrain = !input.painted && !input.terrainApart;
  const shown = doc.features.filter((f) => inForce(f, eraId, doc.eras));
  for (const f of shown) {
    if (f.shape !== "area" || f.points.length < 3) continue;
    if (!flatTerrain && f.role !== "region") continue;
    ctx.beginPath();
    f.points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    ctx.closePath();
    ctx.fillStyle = AREA_FILL[f.role] ?? "rgba(0,0,0,0.1)";
    ctx.fill();
  }
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  for (const f of shown) {
    if (f.shape !== "line") continue;
    if (!flatTerrain && f.role !== "route") continue;
    const course = f.role === "route" ? routeCourse(doc, f, eraId) : f.points;
    if (course.length < 2) continue;
    ctx.beginPath();
    course.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    if (f.role === "route") {
      const tie = doc.ties.find((t) => f.ref && "tie" in f.ref && t.id === f.ref.tie);
      ctx.strokeStyle = tie?.mode === "water" ? "#3d7fc4" : input.dark ? "#d8b57a" : "#7a5a2e";
      ctx.lineWidth = 3 * px;
      ctx.setLineDash(tie?.mode === "water" ? [8 * px, 5 * px] : []);
    } else {
      ctx.strokeStyle = LINE_STROKE[f.role] ?? "#666";
      ctx.lineWidth = (f.role === "ridge" ? 5 : 3) * px;
      ctx.setLineDash([]);
    }
    ctx.stroke();
  }
  ctx.setLineDash([]);
  drawCuts(ctx, doc, eraId, shown, px);
  drawShapeIcons(ctx, doc, eraId, shown, px, input.dark);
  if (input.sketch && input.sketch.points.length) {
    const points = input.sketch.points;
    ctx.beginPath();
    points.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    if (input.sketch.closed) ctx.closePath();
    ctx.strokeStyle = "#f0a020";
    ctx.lineWidth = 2 * px;
    ctx.setLineDash([6 * px, 4 * px]);
    ctx.stroke();
    ctx.setLineDash([]);
    for (const [x, y] of points) {
      ctx.beginPath();
      ctx.arc(x, y, 4 * px, 0, Math.PI * 2);
      ctx.fillStyle = "#f0a020";
      ctx.fill();
    }
  }
  ctx.font = `${13 * px}px sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  ctx.lineJoin = "round";
  // A halo in the page's own ground keeps a name readable over any picture or painting.
  const halo = input.dark ? "rgba(20,22,26,0.85)" : "rgba(255,255,255,0.85)";
  const holderIcons = factionBadges(doc, eraId);
  for (const f of shown) {
    if (f.shape !== "point" || f.points.length !== 1) continue;
    const [x, y] = f.points[0];
    const entity = refEntity(f);
    const icon = markerIcon(doc, f);
    drawMarker(ctx, icon, x, y, px, ROLE_DOT[f.role] ?? "#444", input.dark ? "#1e2024" : "#ffffff");
    // A place held by a faction with an icon wears that icon as a small badge.
    const badge = entity !== null && f.role === "place" ? holderIcons.get(entity) : undefined;
    if (badge) drawBadge(ctx, badge, x + 9 * px, y - 9 * px, px, input.dark);
    const below = (icon === "dot" ? 9 : 12) * px;
    if (entity !== null && entity === input.picked) {
      ctx.beginPath();
      ctx.arc(x, y, (icon === "dot" ? 6 : 9) * px, 0, Math.PI * 2);
      ctx.lineWidth = 3 * px;
      ctx.strokeStyle = "#f0a020";
      ctx.stroke();
    }
    const label = f.name || (entity !== null ? input.cards.get(entity)?.name : "") || "";
    if (!label) continue;
    const text = input.dark ? "#e8e6e0" : "#2b2a27";
    ctx.strokeStyle = halo;
    ctx.lineWidth = 3 * px;
    ctx.strokeText(label, x, y + below);
    ctx.fillStyle = text;
    ctx.fillText(label, x, y + below);
    const supply = entity !== null && f.role === "place" ? input.supplyLabels?.get(entity) : undefined;
    if (!supply) continue;
    ctx.font = `${11 * px}px sans-serif`;
    ctx.strokeText(supply, x, y + below + 16 * px);
    ctx.fillStyle = input.dark ? "#d8b57a" : "#7a5a2e";
    ctx.fillText(supply, x, y + below + 16 * px);
    ctx.font = `${13 * px}px sans-serif`;
  }
  ctx.restore();
}

/** For each place held in the era, the icon its holding faction chose, when it chose one. */
export function factionBadges(doc: WorldDocument, eraId: string): Map<number, string> {
  const badges = new Map<number, string>();
  if (!doc.map.icons?.length) return badges;
  for (const t of doc.ties) {
    if (t.kind !== "holds" || !inForce(t, eraId, doc.eras)) continue;
    const icon = cardIcon(doc, t.from);
    if (icon) badges.set(t.to, icon);
  }
  return badges;
}

function drawBadge(ctx: CanvasRenderingContext2D, icon: string, x: number, y: number, px: number, dark: boolean) {
  ctx.beginPath();
  ctx.arc(x, y, 6 * px, 0, Math.PI * 2);
  ctx.fillStyle = dark ? "#3a3f47" : "#ffffff";
  ctx.fill();
  ctx.lineWidth = 1.2 * px;
  ctx.strokeStyle = FACTION_INK[dark ? 1 : 0];
  ctx.stroke();
  drawGlyph(ctx, icon, x, y, 4 * px, FACTION_INK[dark ? 1 : 0], 1.1 * px);
}
const FACTION_INK = ["#4a5a2e", "#c8d79a"];

/** Icons of routes, regions and terrain: a small marker at the middle of the course or the outline. */
function drawShapeIcons(ctx: CanvasRenderingContext2D, doc: WorldDocument, eraId: string, shown: readonly Feature[], px: number, dark: boolean) {
  const disc = dark ? "#d8b57a" : "#7a5a2e";
  const ground = dark ? "#1e2024" : "#ffffff";
  for (const f of shown) {
    if (f.shape === "point") continue;
    const icon = f.role === "route" ? doc.ties.find((t) => f.ref && "tie" in f.ref && t.id === f.ref.tie)?.icon : f.icon;
    if (!icon) continue;
    const course = f.role === "route" ? routeCourse(doc, f, eraId) : f.points;
    if (!course.length) continue;
    const [x, y] = f.shape === "area" ? centroid(course) : middleOf(course);
    drawMarker(ctx, icon, x, y, px, disc, ground);
  }
}

// The middle vertex of a line, or the middle of its middle segment.
const middleOf = (course: readonly [number, number][]): [number, number] => {
  const i = Math.floor((course.length - 1) / 2);
  if (course.length % 2 || i + 1 >= course.length) return course[i];
  return [(course[i][0] + course[i + 1][0]) / 2, (course[i][1] + course[i + 1][1]) / 2];
};

const centroid = (points: readonly [number, number][]): [number, number] => [
  points.reduce((sum, p) => sum + p[0], 0) / points.length,
  points.reduce((sum, p) => sum + p[1], 0) / points.length,
];

/** The stretch of a route that a cut in force blocks, in red with a cross at its middle. */
function drawCuts(ctx: CanvasRenderingContext2D, doc: WorldDocument, eraId: string, shown: readonly Feature[], px: number) {
  for (const cut of doc.ties) {
    if (cut.kind !== "cut" || !inForce(cut, eraId, doc.eras)) continue;
    const route = shown.find((f) => {
      const tie = f.role === "route" && f.ref && "tie" in f.ref ? doc.ties.find((t) => t.id === (f.ref as { tie: string }).tie) : undefined;
      return !!tie && tie.mode === cut.mode && ((tie.from === cut.from && tie.to === cut.to) || (tie.from === cut.to && tie.to === cut.from));
    });
    if (!route) continue;
    const course = routeCourse(doc, route, eraId);
    const lengths = course.map((p, i) => (i ? Math.hypot(p[0] - course[i - 1][0], p[1] - course[i - 1][1]) : 0));
    const total = lengths.reduce((a, b) => a + b, 0);
    if (total === 0) continue;
    const [from, to] = cut.span ?? [0, 1];
    const along = (d: number): [number, number] => {
      let left = d;
      for (let i = 1; i < course.length; i++) {
        if (left <= lengths[i] && lengths[i] > 0) {
          const t = left / lengths[i];
          return [course[i - 1][0] + (course[i][0] - course[i - 1][0]) * t, course[i - 1][1] + (course[i][1] - course[i - 1][1]) * t];
        }
        left -= lengths[i];
      }
      return course[course.length - 1];
    };
    ctx.beginPath();
    const steps = 24;
    for (let k = 0; k <= steps; k++) {
      const [x, y] = along(total * (from + ((to - from) * k) / steps));
      if (k) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
    }
    ctx.strokeStyle = "#d0453a";
    ctx.lineWidth = 4 * px;
    ctx.setLineDash([6 * px, 4 * px]);
    ctx.stroke();
    ctx.setLineDash([]);
    const [mx, my] = along(total * ((from + to) / 2));
    const r = 6 * px;
    ctx.beginPath();
    ctx.moveTo(mx - r, my - r);
    ctx.lineTo(mx + r, my + r);
    ctx.moveTo(mx + r, my - r);
    ctx.lineTo(mx - r, my + r);
    ctx.lineWidth = 3 * px;
    ctx.stroke();
  }
}

/** The placed point nearest to a map position within `radius` map units, for the era. */
export function pointAt(doc: WorldDocument, eraId: string, at: [number, number], radius: number): Feature | null {
  let best: Feature | null = null;
  let bestDistance = radius;
  for (const f of doc.features) {
    if (f.shape !== "point" || !inForce(f, eraId, doc.eras)) continue;
    const d = Math.hypot(f.points[0][0] - at[0], f.points[0][1] - at[1]);
    if (d <= bestDistance) {
      best = f;
      bestDistance = d;
    }
  }
  return best;
}

/** The road whose drawn course passes within `radius` map units of a position, for the era. */
export function routeAt(doc: WorldDocument, eraId: string, at: [number, number], radius: number): Feature | null {
  let best: Feature | null = null;
  let bestDistance = radius;
  for (const f of doc.features) {
    if (f.role !== "route" || !inForce(f, eraId, doc.eras)) continue;
    const course = routeCourse(doc, f, eraId);
    for (let i = 1; i < course.length; i++) {
      const d = segmentDistance(at, course[i - 1], course[i]);
      if (d <= bestDistance) {
        best = f;
        bestDistance = d;
      }
    }
  }
  return best;
}

function segmentDistance([px, py]: [number, number], [ax, ay]: [number, number], [bx, by]: [number, number]): number {
  const dx = bx - ax;
  const dy = by - ay;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / length));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** A drawing of the view and one view's width and height around it, taken when a pan starts. */
export interface PanSnapshot {
  canvas: HTMLCanvasElement;
  view: View;
  width: number;
  height: number;
}

/** Draws the board around the view once, so that a pan only moves the picture. */
export function takePanSnapshot(input: DrawInput, width: number, height: number, ratio: number): PanSnapshot | null {
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(width * 3 * ratio);
  canvas.height = Math.round(height * 3 * ratio);
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  drawBoard(ctx, width * 3, height * 3, { ...input, view: { ...input.view, x: input.view.x + width, y: input.view.y + height } });
  return { canvas, view: input.view, width, height };
}

/** One frame of a pan: the snapshot shifted by how far the view moved. */
export function drawPanFrame(ctx: CanvasRenderingContext2D, snapshot: PanSnapshot, view: View, ratio: number, dark: boolean): void {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = dark ? "#1e2024" : "#ecebe6";
  ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  const dx = Math.round((view.x - snapshot.view.x - snapshot.width) * ratio);
  const dy = Math.round((view.y - snapshot.view.y - snapshot.height) * ratio);
  // Only the part of the snapshot that lands on the canvas is copied.
  const sx = Math.max(0, -dx);
  const sy = Math.max(0, -dy);
  const ex = Math.min(snapshot.canvas.width, ctx.canvas.width - dx);
  const ey = Math.min(snapshot.canvas.height, ctx.canvas.height - dy);
  if (ex > sx && ey > sy) ctx.drawImage(snapshot.canvas, sx, sy, ex - sx, ey - sy, sx + dx, sy + dy, ex - sx, ey - sy);
  ctx.restore();
}

/** Whether a pan has gone so far from its snapshot that the next frame would show its edge. */
export const panOutgrown = (snapshot: PanSnapshot, view: View): boolean =>
  Math.abs(view.x - snapshot.view.x) > (snapshot.width * 2) / 3 || Math.abs(view.y - snapshot.view.y) > (snapshot.height * 2) / 3;
