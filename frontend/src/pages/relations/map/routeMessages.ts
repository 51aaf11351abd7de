// What the page and the routing worker say to each other: the lines to route
// with the cards' places in the map's order (which decides ties), and the
// routes found.
import type { Point } from "./geometry";
import { drawLines, type Canvas, type DrawnLine, type LineInput, type LineStyle } from "./mapLines";

export interface RouteRequest {
  id: number;
  lines: LineInput[];
  /** Each card as key, x, y, in the order of the map's places. */
  cards: [string, number, number][];
  style: LineStyle;
  canvas: Canvas;
}

export type RouteAnswer = { kind: "ready" } | { kind: "routes"; id: number; lines: DrawnLine[] };

export function routeRequest(id: number, lines: LineInput[], at: ReadonlyMap<string, Point>, style: LineStyle, canvas: Canvas): RouteRequest {
  const cards: [string, number, number][] = [];
  for (const [key, p] of at) cards.push([key, p.x, p.y]);
  return { id, lines, cards, style, canvas: { width: canvas.width, height: canvas.height } };
}

/** The routes of a request, as the page would draw them itself. */
export function answerRoutes(request: RouteRequest): DrawnLine[] {
  const at = new Map<string, Point>(request.cards.map(([key, x, y]) => [key, { x, y }]));
  return drawLines(request.lines, at, request.style, request.canvas);
}
