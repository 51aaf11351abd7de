// The model's answer to "map", read strictly against the book's cards, and the
// new board laid out from the places the author keeps.
import type { BoardCard, Feature, NewCard, Point, WorldDocument } from "../../../bridge/wireWorld";
import { blankDocument, newId } from "../board";
import { cellPoint, layOutPlaces, type Cell } from "../model/layout";
import { SUGGESTION_BROKEN } from "../model/steps";
import { AnswerRefused } from "./spend";

export const MAX_IDEA = 5000;

export interface LaidPlace {
  name: string;
  /** The existing place card, or null for a name the model made up. */
  card: number | null;
  point: Point;
}

export interface LaidTerrain {
  role: "land" | "wetland" | "ridge" | "river";
  name: string;
  points: Point[];
}

export interface MapLayout {
  places: LaidPlace[];
  terrain: LaidTerrain[];
  unsure: string[];
}

export class SuggestionBroken extends AnswerRefused {
  constructor() {
    super(SUGGESTION_BROKEN);
  }
}

const broken = (): never => {
  throw new SuggestionBroken();
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A text that counts: trimmed not empty, at most `max` characters. */
function text(v: unknown, max = 80, mayBeEmpty = false): string {
  if (typeof v !== "string") return broken();
  const trimmed = v.trim();
  if ((!trimmed && !mayBeEmpty) || [...trimmed].length > max) return broken();
  return trimmed;
}

function list(v: unknown, max: number): unknown[] {
  if (v === undefined) return [];
  if (!Array.isArray(v) || v.length > max) return broken();
  return v;
}

function cell(v: unknown): Cell {
  if (!Array.isArray(v) || v.length !== 2) return broken();
  const [column, row] = v;
  if (!Number.isInteger(column) || !Number.isInteger(row) || column < 0 || column > 19 || row < 0 || row > 11) return broken();
  return { column, row };
}

const TERRAIN: readonly LaidTerrain["role"][] = ["land", "wetland", "ridge", "river"];

/** Reads the answer; anything incomplete, repeated or at odds with the cards throws the one refusal. */
export function readMapAnswer(answer: unknown, cards: readonly BoardCard[]): MapLayout {
  if (!isObject(answer)) return broken();
  const byName = new Map(cards.map((c) => [c.name, c]));
  const seen = new Set<string>();
  const cells: Cell[] = [];
  const named: { name: string; card: number | null }[] = [];
  for (const entry of list(answer.places, 60)) {
    if (!isObject(entry)) return broken();
    const name = text(entry.name, 20);
    const bearer = byName.get(name);
    let card: number | null;
    if (entry.entity === null || entry.entity === undefined) {
      if (bearer && bearer.type !== "place") return broken();
      card = bearer ? bearer.id : null;
    } else {
      const id = entry.entity;
      const own = typeof id === "number" ? cards.find((c) => c.id === id) : undefined;
      if (!own || own.type !== "place" || (bearer && bearer.id !== own.id)) return broken();
      card = own.id;
    }
    const key = card === null ? `name:${name}` : `card:${card}`;
    if (seen.has(key)) return broken();
    seen.add(key);
    cells.push(cell(entry.cell));
    for (const near of list(entry.near, 4)) text(near, 20);
    named.push({ name, card });
  }
  const terrain: LaidTerrain[] = [];
  for (const entry of list(answer.terrain, 30)) {
    if (!isObject(entry)) return broken();
    const role = entry.role as LaidTerrain["role"];
    if (!TERRAIN.includes(role)) return broken();
    const name = entry.name === undefined ? "" : text(entry.name, 20, true);
    const points = list(entry.cells, 40).map((c) => cellPoint(cell(c)));
    const distinct = new Set(points.map(([x, y]) => `${x},${y}`)).size;
    if (distinct < (role === "land" || role === "wetland" ? 3 : 2)) return broken();
    terrain.push({ role, name, points });
  }
  if (named.length === 0 && terrain.length === 0) return broken();
  const unsure = list(answer.unsure, 10).map((u) => text(u));
  const points = layOutPlaces(cells);
  return { places: named.map((p, i) => ({ ...p, point: points[i] })), terrain, unsure };
}

/** The places ticked at first: the existing cards, not the names the model made up. */
export const initialTicks = (layout: MapLayout): Set<number> => new Set(layout.places.flatMap((p, i) => (p.card !== null ? [i] : [])));

/** True when the board would show something: a terrain entry or a ticked place. */
export const layoutHasShape = (layout: MapLayout, ticked: ReadonlySet<number>) => layout.terrain.length > 0 || ticked.size > 0;

/** The new board: drawn in the chosen style, the terrain and the ticked places from the first era on. */
export function layoutDocument(
  layout: MapLayout,
  ticked: ReadonlySet<number>,
  style: "sketch" | "paper",
  nextId: number,
): { world: WorldDocument; create: NewCard[] } {
  const world = blankDocument();
  world.map.base = { ...world.map.base, kind: "drawn", style };
  const first = world.eras[0].id;
  for (const t of layout.terrain) {
    const shape = t.role === "land" || t.role === "wetland" ? "area" : "line";
    world.features.push({ id: newId(), shape, role: t.role, ref: null, name: t.name, points: t.points.map(([x, y]): Point => [x, y]), since: first });
  }
  const create: NewCard[] = [];
  let id = nextId;
  layout.places.forEach((p, i) => {
    if (!ticked.has(i)) return;
    let entity = p.card;
    if (entity === null) {
      entity = id++;
      create.push({ id: entity, type: "place", name: p.name });
    }
    const point: Feature = { id: newId(), shape: "point", role: "place", ref: { entity }, points: [[p.point[0], p.point[1]]], name: "", since: first };
    world.features.push(point);
  });
  return { world, create };
}
