// Rule cards on the map: what a rule can apply to in an era, and applying or
// lifting it there. A route or a shape that began earlier is split at the
// era first, so the earlier eras keep their rules.
import type { BoardCard } from "../../../bridge/wireWorld";
import {
  type Feature,
  type NewId,
  type Tie,
  type WorldDocument,
  WorldRefusal,
  copyDocument,
  featuresInForce,
  inForce,
  isRouteLine,
  randomId,
  routeTieId,
  tiesInForce,
} from "../model/document";
import { applyOperation } from "../model/rows";

export const TARGET_GONE = "目标或规矩已变化，请重新选择。";
export const ROUTE_GONE = "这条路线已变化，请重新选择。";
export const NO_TARGET = "请对准地界、标记、路线或地形名称，未更改。";
export const RULE_LIFTED = "已从这一时代起解除规矩";
export const RULE_HINT = "把左栏的规矩拖到地界、标记或路线上。";

export type RuleTarget = { kind: "card"; id: number } | { kind: "route"; tie: string } | { kind: "shape"; feature: string };

const TERRAIN: Record<string, string> = { river: "河流", ridge: "山脉", region: "范围", land: "大陆", wetland: "沼泽", grass: "草地" };
const CARD_TYPES = new Set(["place", "faction", "item", "person"]);

type Names = ReadonlyMap<number, BoardCard>;

const entityOf = (f: Feature): number | null => (f.ref && "entity" in f.ref ? f.ref.entity : null);

/** A shape's title: its name, else its card's name, else its terrain, else "未命名范围". */
export function shapeTitle(f: Feature, cards: Names): string {
  const entity = entityOf(f);
  return f.name || (entity !== null ? cards.get(entity)?.name : undefined) || TERRAIN[f.role] || "未命名范围";
}

export function routeTitle(tie: Tie, cards: Names): string {
  const name = (id: number) => cards.get(id)?.name ?? "设定已删";
  return `${name(tie.from)} — ${name(tie.to)} · ${tie.mode === "water" ? "水路" : "陆路"}`;
}

// A place that has points in other eras but none in this one is hidden here.
function hiddenPlace(doc: WorldDocument, era: string, id: number): boolean {
  const rows = doc.features.filter((f) => f.shape === "point" && f.role === "place" && entityOf(f) === id);
  return rows.length > 0 && !rows.some((f) => inForce(f, era, doc.eras));
}

const isShape = (f: Feature) => f.shape !== "point" && !isRouteLine(f);

/** The target's title, or null when it is no target in the era. */
export function targetTitle(doc: WorldDocument, era: string, target: RuleTarget, cards: Names): string | null {
  if (target.kind === "card") {
    const card = cards.get(target.id);
    if (!card || !CARD_TYPES.has(card.type) || (card.type === "place" && hiddenPlace(doc, era, card.id))) return null;
    return card.name;
  }
  if (target.kind === "route") {
    const tie = tiesInForce(doc, era).find((t) => t.id === target.tie && t.kind === "links");
    return tie ? routeTitle(tie, cards) : null;
  }
  const shape = featuresInForce(doc, era).find((f) => f.id === target.feature && isShape(f));
  return shape ? shapeTitle(shape, cards) : null;
}

/** The rules on a target in the era. */
export function rulesOn(doc: WorldDocument, era: string, target: RuleTarget): number[] {
  if (target.kind === "card")
    return tiesInForce(doc, era)
      .filter((t) => t.kind === "applies" && t.to === target.id)
      .map((t) => t.from);
  if (target.kind === "route") return tiesInForce(doc, era).find((t) => t.id === target.tie)?.rules ?? [];
  return featuresInForce(doc, era).find((f) => f.id === target.feature)?.rules ?? [];
}

/** Every target a rule applies to in the era, with its title. */
export function targetsOfRule(doc: WorldDocument, era: string, rule: number, cards: Names): { target: RuleTarget; title: string }[] {
  const out: { target: RuleTarget; title: string }[] = [];
  for (const t of tiesInForce(doc, era)) {
    if (t.kind === "applies" && t.from === rule) out.push({ target: { kind: "card", id: t.to }, title: cards.get(t.to)?.name ?? "设定已删" });
    if (t.kind === "links" && (t.rules ?? []).includes(rule)) out.push({ target: { kind: "route", tie: t.id }, title: routeTitle(t, cards) });
  }
  for (const f of featuresInForce(doc, era)) {
    if (isShape(f) && (f.rules ?? []).includes(rule)) out.push({ target: { kind: "shape", feature: f.id }, title: shapeTitle(f, cards) });
  }
  return out;
}

function setRules(row: Tie | Feature, rules: number[]) {
  if (rules.length) row.rules = rules;
  else delete row.rules;
}

// Splits the row at the era when it began earlier: the earlier part becomes a
// copy ending here; the row keeps its id and starts here. Answers the copy.
function splitAt<T extends Tie | Feature>(list: T[], row: T, era: string, newId: NewId): T | null {
  if (row.since === era) return null;
  const earlier = { ...structuredClone(row), id: newId(), origin: row.origin ?? row.id, until: era } as T;
  list.push(earlier);
  row.since = era;
  return earlier;
}

/**
 * Splits a route of the copy `next` at the era, with its route line, when it
 * began earlier; the row that holds from the era on is returned for the change.
 */
export function splitRoute(next: WorldDocument, tieId: string, era: string, newId: NewId = randomId): Tie {
  const tie = next.ties.find((t) => t.id === tieId)!;
  const line = next.features.find((f) => isRouteLine(f) && routeTieId(f) === tie.id && inForce(f, era, next.eras));
  const earlier = splitAt(next.ties, tie, era, newId);
  const lineEarlier = line && earlier ? splitAt(next.features, line, era, newId) : null;
  if (lineEarlier && earlier) lineEarlier.ref = { tie: earlier.id };
  return tie;
}

/** The document with the rule added to (or, with `lift`, taken from) the target from the era on. */
export function changeRule(
  doc: WorldDocument,
  era: string,
  rule: number,
  target: RuleTarget,
  cards: Names,
  lift: boolean,
  newId: NewId = randomId,
): WorldDocument {
  const ruleCard = cards.get(rule);
  if (!ruleCard || ruleCard.type !== "rule") throw new WorldRefusal(TARGET_GONE);
  const title = targetTitle(doc, era, target, cards);
  if (title === null) throw new WorldRefusal(target.kind === "route" && doc.ties.some((t) => t.id === target.tie) ? ROUTE_GONE : TARGET_GONE);
  const has = rulesOn(doc, era, target).includes(rule);
  if (has !== lift) throw new WorldRefusal(lift ? TARGET_GONE : `「${title}」已有这条规矩，未更改。`);

  if (target.kind === "card") {
    const card = cards.get(target.id)!;
    if (lift) return applyOperation(doc, era, { op: "end", key: `applies:${rule}-${card.id}` }, newId);
    const tie = { kind: "applies" as const, from: rule, to: card.id, source: "author" as const, ...(card.type === "place" ? {} : { target: card.type }) };
    return applyOperation(doc, era, { op: "set", tie }, newId);
  }
  const next = copyDocument(doc);
  const edit = (row: Tie | Feature) => setRules(row, lift ? (row.rules ?? []).filter((id) => id !== rule) : [...(row.rules ?? []), rule]);
  if (target.kind === "route") {
    edit(splitRoute(next, target.tie, era, newId));
    return next;
  }
  const shape = next.features.find((f) => f.id === target.feature)!;
  splitAt(next.features, shape, era, newId);
  edit(shape);
  return next;
}

/** The notice after a rule was applied. */
export const appliedNotice = (rule: string, title: string) => `「${rule}」已适用于「${title}」`;

// Inside a closed outline, by the even-odd rule.
function insideOutline([x, y]: [number, number], points: readonly [number, number][]): boolean {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

const nearLine = ([x, y]: [number, number], points: readonly [number, number][], radius: number) =>
  points.some((p, i) => {
    if (i === 0) return false;
    const [ax, ay] = points[i - 1];
    const [bx, by] = p;
    const dx = bx - ax;
    const dy = by - ay;
    const length = dx * dx + dy * dy;
    const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / length));
    return Math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= radius;
  });

/**
 * The target under a map position in the era: a marked card first, then a
 * route (its course as `routeAt` finds it), then a line, then an area.
 */
export function targetAt(
  doc: WorldDocument,
  era: string,
  at: [number, number],
  radius: number,
  routeAt: (at: [number, number]) => string | null,
): RuleTarget | null {
  const shown = featuresInForce(doc, era);
  const point = shown
    .filter((f) => f.shape === "point" && entityOf(f) !== null)
    .map((f) => ({ f, d: Math.hypot(f.points[0][0] - at[0], f.points[0][1] - at[1]) }))
    .filter(({ d }) => d <= radius * 1.75)
    .sort((a, b) => a.d - b.d)[0];
  if (point) return { kind: "card", id: entityOf(point.f)! };
  const route = routeAt(at);
  if (route) return { kind: "route", tie: route };
  const line = shown.find((f) => f.shape === "line" && !isRouteLine(f) && nearLine(at, f.points, radius));
  if (line) return { kind: "shape", feature: line.id };
  const areas = shown.filter((f) => f.shape === "area" && f.points.length >= 3 && insideOutline(at, f.points));
  // The innermost area is the last one drawn over the point.
  const area = areas.at(-1);
  return area ? { kind: "shape", feature: area.id } : null;
}
