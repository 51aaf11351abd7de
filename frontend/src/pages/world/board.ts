// The page's own editing rules on the world document: a blank map, which rows
// hold in an era, placing a card era by era, drawing a road, and the history
// of saves. Pure functions on copies; the page saves what they answer.
import type { BoardCard, NewCard, WorldSim } from "../../bridge/wireWorld";
import { type Era, type Feature, type Point, type Tie, type WorldDocument, inForce, tieKey } from "./model/document";

export const FIRST_ERA_TITLE = "故事开始";
export const HISTORY_LIMIT = 40;
export const MAX_CARRIES = 40;

export const newId = () => crypto.randomUUID();

/** A new board: an empty 1000 × 640 map without a background and one era. */
export function blankDocument(eraId: string = newId()): WorldDocument {
  return {
    version: 4,
    map: { width: 1000, height: 640, scale: null, base: { kind: "none", style: "sketch", seed: 7, imageId: null, frame: null, opacity: 1 } },
    eras: [{ id: eraId, title: FIRST_ERA_TITLE, when: "", start: null, weaveFactIds: [] }],
    ties: [],
    features: [],
    versions: [],
  };
}

/** The refusal of a step: its text is shown and nothing is saved. */
export class StepRefused extends Error {}

const eraIndex = (doc: WorldDocument, id: string | null | undefined) => (id == null ? doc.eras.length : doc.eras.findIndex((e) => e.id === id));

export type PointRole = "place" | "person" | "prop";

const pointOf = (f: Feature, role: PointRole, entity: number) =>
  f.shape === "point" && f.role === role && !!f.ref && "entity" in f.ref && f.ref.entity === entity;

/** The point where the card stands in the era, if any. */
export function cardPoint(doc: WorldDocument, role: PointRole, entity: number, eraId: string): Point | null {
  const row = doc.features.find((f) => pointOf(f, role, entity) && inForce(f, eraId, doc.eras));
  return row ? row.points[0] : null;
}

/** Where a card shows on the map in the era: its own point, or for a prop the point of the place it lies at. */
export function cardSpot(doc: WorldDocument, role: PointRole, entity: number, eraId: string): Point | null {
  const own = cardPoint(doc, role, entity, eraId);
  if (own || role !== "prop") return own;
  const lying = doc.ties.find((t) => t.kind === "at" && t.from === entity && inForce(t, eraId, doc.eras));
  return lying ? cardPoint(doc, "place", lying.to, eraId) : null;
}

/** Items the board uses as resources: at the item end of a "has", "needs" or "yields" tie. */
export function resourceItems(doc: WorldDocument): Set<number> {
  return new Set(doc.ties.filter((t) => t.kind === "has" || t.kind === "needs" || t.kind === "yields").map((t) => t.to));
}

/**
 * Places a card's point in the era (or takes it off the map from there on
 * when `point` is null). A place that moves keeps its row over all its eras.
 */
export function placeCard(doc: WorldDocument, role: PointRole, entity: number, eraId: string, point: Point | null): WorldDocument {
  if (role === "prop" && resourceItems(doc).has(entity)) throw new StepRefused("资源不能直接放上图，请绑定到地点或势力。");
  const at = eraIndex(doc, eraId);
  if (at < 0) throw new StepRefused("时代已不在，请重新选择。");
  const next = structuredClone(doc);
  const rows = next.features.filter((f) => pointOf(f, role, entity));
  const current = rows.find((f) => inForce(f, eraId, next.eras));
  if (current && role === "place" && point) {
    current.points = [point];
    return next;
  }
  let until: string | null = null;
  if (current) {
    until = current.until ?? null;
    if (current.since === eraId) next.features = next.features.filter((f) => f !== current);
    else current.until = eraId;
  } else {
    const later = rows
      .map((f) => ({ f, i: eraIndex(next, f.since) }))
      .filter(({ i }) => i > at)
      .sort((a, b) => a.i - b.i)[0];
    until = later ? later.f.since : null;
  }
  if (point) {
    const since = role === "place" && rows.length === 0 ? next.eras[0].id : eraId;
    const row: Feature = { id: newId(), shape: "point", role, ref: { entity }, points: [point], name: "", since };
    if (until) row.until = until;
    next.features.push(row);
  }
  return next;
}

/** The item cards a new road carries: items that are not props, resources first, at most 40. */
export function defaultCarries(doc: WorldDocument, cards: readonly BoardCard[]): number[] {
  const props = new Set([
    ...doc.ties.filter((t) => t.kind === "at").map((t) => t.from),
    ...doc.features.filter((f) => f.role === "prop" && f.ref && "entity" in f.ref).map((f) => (f.ref as { entity: number }).entity),
  ]);
  const resources = resourceItems(doc);
  const items = cards.filter((c) => c.type === "item" && !props.has(c.id)).map((c) => c.id);
  return [...items.filter((id) => resources.has(id)), ...items.filter((id) => !resources.has(id))].slice(0, MAX_CARRIES);
}

/** Draws a road ("links", by land) between two placed places from the era on. */
export function addRoad(doc: WorldDocument, cards: readonly BoardCard[], from: number, to: number, eraId: string): WorldDocument {
  if (from === to) throw new StepRefused("请选另一处地点。");
  const a = cardPoint(doc, "place", from, eraId);
  const b = cardPoint(doc, "place", to, eraId);
  if (!a || !b) throw new StepRefused("两处都要先标在图上。");
  const key = tieKey({ kind: "links", from, to, mode: "road" });
  const same = doc.ties.filter((t) => tieKey(t) === key);
  if (same.some((t) => inForce(t, eraId, doc.eras))) throw new StepRefused("这两处已经连好陆路。");
  const at = eraIndex(doc, eraId);
  const later = same.map((t) => eraIndex(doc, t.since)).filter((i) => i > at);
  const until = later.length ? doc.eras[Math.min(...later)].id : null;
  const next = structuredClone(doc);
  const tie: Tie = { id: newId(), kind: "links", from, to, source: "author", since: eraId, mode: "road", carries: defaultCarries(doc, cards) };
  const line: Feature = { id: newId(), shape: "line", role: "route", ref: { tie: tie.id }, points: [a, b], name: "", since: eraId };
  if (until) {
    tie.until = until;
    line.until = until;
  }
  next.ties.push(tie);
  next.features.push(line);
  return next;
}

/** Appends an era after the last one, tied to at most one story-weave event. */
export function appendEra(doc: WorldDocument, title: string, when: string, link: string | null = null): WorldDocument {
  const name = title.trim();
  if (!name) throw new StepRefused("请写时代名。");
  if ([...name].length > 40) throw new StepRefused("时代名最多 40 个字。");
  if ([...when.trim()].length > 20) throw new StepRefused("故事年份最多 20 个字。");
  const next = structuredClone(doc);
  const era: Era = { id: newId(), title: name, when: when.trim(), start: null, weaveFactIds: link ? [link] : [] };
  next.eras.push(era);
  return next;
}

export const NO_LINK = "先不关联";
export const KEPT_LINK = "保留原关联";

/**
 * The choices of an era's linked event: none, each event of the weave, and an
 * existing link that is no longer among them, so that editing keeps it.
 */
export function eraLinkChoices(facts: readonly { id: string; title: string }[], current: string | null): { value: string; label: string }[] {
  const out = [{ value: "", label: NO_LINK }, ...facts.map((f) => ({ value: f.id, label: f.title }))];
  if (current && !facts.some((f) => f.id === current)) out.push({ value: current, label: KEPT_LINK });
  return out;
}

/** One undoable board save. */
export interface HistoryEntry {
  before: { world: WorldDocument | null; sim: WorldSim | null; remove: NewCard[] };
  after: { world: WorldDocument | null; sim: WorldSim | null; restore: NewCard[] };
  beforeRevision: number;
  afterRevision: number;
  keepEra: boolean;
  era: string | null;
  next: string | null;
}

/** The undo and redo lists; card edits stand in them beside the saves. */
export interface History<E = HistoryEntry> {
  undo: E[];
  redo: E[];
}

export const emptyHistory = <E = HistoryEntry>(): History<E> => ({ undo: [], redo: [] });

/** A new entry: the oldest goes past 40, and the redo list is emptied. */
export function recordEntry<E>(history: History<E>, entry: E): History<E> {
  return { undo: [...history.undo, entry].slice(-HISTORY_LIMIT), redo: [] };
}

/** True when the step only moved eras: the same eras, at least one at another place. */
export function onlyMovedEras(before: WorldDocument | null, after: WorldDocument | null): boolean {
  if (!before || !after || before.eras.length !== after.eras.length) return false;
  const ids = new Set(before.eras.map((e) => e.id));
  return after.eras.every((e) => ids.has(e.id)) && after.eras.some((e, i) => before.eras[i].id !== e.id);
}

/** The local-storage key of the chosen era of a book and draft. */
export const eraStorageKey = (bookPath: string, draftId: number | undefined) => `world-era:${JSON.stringify([bookPath, draftId ?? null])}`;

/** The chosen era: the remembered one while the document has it, else the last. */
export function chosenEra(doc: WorldDocument | null, remembered: string | null): string | null {
  if (!doc || doc.eras.length === 0) return null;
  return doc.eras.some((e) => e.id === remembered) ? remembered : doc.eras[doc.eras.length - 1].id;
}

/** A re-sent draft based on the revision it was made against gets the revision this save produces. */
export function rebaseSim(sim: WorldSim | null, baseRevision: number, heldRevision: number, changesDocument: boolean): WorldSim | null {
  if (!sim || sim.baseRevision !== baseRevision) return sim;
  return { ...sim, baseRevision: heldRevision + (changesDocument ? 1 : 0) };
}

export const MAX_WIDTH = 8000;
export const MAX_HEIGHT = 5120;

/** The sizes the enlarge form starts with: 500 and 320 more, within the maximum. */
export const enlargeProposal = (doc: WorldDocument): [number, number] => [Math.min(MAX_WIDTH, doc.map.width + 500), Math.min(MAX_HEIGHT, doc.map.height + 320)];

/** True when the canvas may grow to w × h: whole numbers, no side smaller, within the maximum, one side larger. */
export function canEnlarge(doc: WorldDocument, w: number, h: number): boolean {
  const { width, height } = doc.map;
  return Number.isInteger(w) && Number.isInteger(h) && w >= width && h >= height && w <= MAX_WIDTH && h <= MAX_HEIGHT && (w > width || h > height);
}

/** Grows the canvas to the right and down; points, the picture's frame and the scale stay. */
export function enlargeCanvas(doc: WorldDocument, w: number, h: number): WorldDocument {
  if (!canEnlarge(doc, w, h)) throw new StepRefused("最大 8000 × 5120，可只改一边。");
  const next = structuredClone(doc);
  next.map.width = w;
  next.map.height = h;
  return next;
}

/** Changes the title, year and linked event of an era. */
export function editEra(doc: WorldDocument, eraId: string, title: string, when: string, link: string | null): WorldDocument {
  const checked = appendEra(doc, title, when, link).eras.at(-1)!;
  const next = structuredClone(doc);
  const era = next.eras.find((e) => e.id === eraId);
  if (!era) throw new StepRefused("时代已不在，请重新选择。");
  era.title = checked.title;
  era.when = checked.when;
  era.weaveFactIds = checked.weaveFactIds;
  return next;
}

/** Takes a road off the map from the era on: the tie, its route line and a cut of it in force end there. */
export function endRoad(doc: WorldDocument, tieId: string, eraId: string): WorldDocument {
  const tie = doc.ties.find((t) => t.id === tieId);
  if (!tie || !inForce(tie, eraId, doc.eras)) throw new StepRefused("这条路线已不在本时代。");
  const cutKey = tieKey({ ...tie, kind: "cut" });
  const next = structuredClone(doc);
  const ending = new Set([tieId, ...next.ties.filter((t) => t.kind === "cut" && tieKey(t) === cutKey && inForce(t, eraId, next.eras)).map((t) => t.id)]);
  const dropped = new Set<string>();
  for (const t of next.ties) {
    if (!ending.has(t.id)) continue;
    if (t.since === eraId) dropped.add(t.id);
    else t.until = eraId;
  }
  next.ties = next.ties.filter((t) => !dropped.has(t.id));
  next.features = next.features.filter((f) => !(f.role === "route" && f.ref && "tie" in f.ref && dropped.has(f.ref.tie)));
  for (const f of next.features) if (f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === tieId) f.until = eraId;
  return next;
}

/** Switches a road between land and water from the era on, keeping its course and a cut of it. */
export function changeRoadMode(doc: WorldDocument, tieId: string, eraId: string, mode: "road" | "water"): WorldDocument {
  const tie = doc.ties.find((t) => t.id === tieId);
  if (!tie || !inForce(tie, eraId, doc.eras)) throw new StepRefused("这条路线已不在本时代。");
  if (tie.mode === mode) return doc;
  const key = tieKey({ ...tie, mode });
  if (doc.ties.some((t) => tieKey(t) === key && inForce(t, eraId, doc.eras))) throw new StepRefused("这条路已经有了。");
  const line = doc.features.find((f) => f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === tieId);
  const cut = doc.ties.find((t) => t.kind === "cut" && tieKey(t) === tieKey({ ...tie, kind: "cut" }) && inForce(t, eraId, doc.eras));
  const until = tie.until ?? null;
  const next = endRoad(doc, tieId, eraId);
  const moved: Tie = { ...structuredClone(tie), id: tie.since === eraId ? tie.id : newId(), since: eraId, mode };
  delete moved.origin;
  if (until) moved.until = until;
  else delete moved.until;
  next.ties.push(moved);
  const course: Feature = { id: newId(), shape: "line", role: "route", ref: { tie: moved.id }, points: line ? line.points : [], name: "", since: eraId };
  if (until) course.until = until;
  if (course.points.length >= 2) next.features.push(course);
  if (cut) {
    const again: Tie = { ...structuredClone(cut), id: cut.since === eraId ? cut.id : newId(), since: eraId, mode };
    delete again.origin;
    next.ties.push(again);
  }
  return next;
}
