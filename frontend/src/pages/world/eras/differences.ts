// What changed between two eras: persons and props, shapes with their rules,
// and relations matched by their key.
import type { BoardCard } from "../../../bridge/wireWorld";
import { type Feature, type Point, type WorldDocument, featuresInForce, isRouteLine, tieKey, tiesInForce } from "../model/document";
import { KIND_LABELS, tieDescription } from "../model/wording";
import { routeTitle, shapeTitle } from "../rules/ruleTargets";

export type DifferenceState = "新增" | "消失" | "更改";

export interface EraDifference {
  title: string;
  was: string;
  now: string;
  state: DifferenceState;
  /** Where the thing stands on the map in the era shown, when it has a place. */
  at: Point | null;
}

export const NOT_YET = "还没有";
export const GONE = "已消失";

type Names = ReadonlyMap<number, BoardCard>;

const entityOf = (f: Feature): number | null => (f.ref && "entity" in f.ref ? f.ref.entity : null);
const round2 = (n: number) => String(Math.round(n * 100) / 100);
const pointText = ([x, y]: Point) => `图上 ${round2(x)}，${round2(y)}`;

interface Seen {
  title: string;
  text: string;
  at: Point | null;
}

function placePoint(doc: WorldDocument, era: string, place: number): Point | null {
  const row = featuresInForce(doc, era).find((f) => f.shape === "point" && f.role === "place" && entityOf(f) === place);
  return row?.points[0] ?? null;
}

// Everything an era shows, by a key that matches the same thing in another era.
function snapshot(doc: WorldDocument, era: string, cards: Names): Map<string, Seen> {
  const out = new Map<string, Seen>();
  const name = (id: number) => cards.get(id)?.name ?? "设定已删";
  const ties = tiesInForce(doc, era);
  const shapes = featuresInForce(doc, era);
  for (const f of shapes) {
    const entity = entityOf(f);
    if (f.shape !== "point" || entity === null || (f.role !== "person" && f.role !== "prop")) continue;
    out.set(`${f.role}:${entity}`, { title: `${f.role === "person" ? "角色" : "道具"} · ${name(entity)}`, text: pointText(f.points[0]), at: f.points[0] });
  }
  for (const t of ties) {
    if (t.kind !== "at") continue;
    out.set(`prop:${t.from}`, { title: `道具 · ${name(t.from)}`, text: name(t.to), at: placePoint(doc, era, t.to) });
  }
  for (const f of shapes) {
    if (f.shape === "point" || isRouteLine(f)) continue;
    const title = shapeTitle(f, cards);
    const at = f.points[0] ?? null;
    out.set(`shape:${f.origin ?? f.id}`, { title, text: JSON.stringify([f.role, f.name, f.icon ?? null, f.ref ?? null]), at });
    out.set(`outline:${f.origin ?? f.id}`, { title, text: JSON.stringify(f.points), at });
    for (const rule of f.rules ?? []) out.set(`rule:${f.origin ?? f.id}:${rule}`, { title: `规矩 · ${name(rule)} · ${title}`, text: name(rule), at });
  }
  for (const t of ties) {
    if (t.kind === "at") continue;
    const at = placePoint(doc, era, t.kind === "holds" || t.kind === "links" || t.kind === "cut" ? t.to : t.from) ?? placePoint(doc, era, t.to);
    out.set(`tie:${tieKey(t)}`, { title: KIND_LABELS[t.kind] ?? t.kind, text: tieDescription(t, (id) => cards.get(id)?.name), at });
    if (t.kind === "links") {
      for (const rule of t.rules ?? []) out.set(`rule:${tieKey(t)}:${rule}`, { title: `规矩 · ${name(rule)} · ${routeTitle(t, cards)}`, text: name(rule), at });
    }
  }
  return out;
}

/** The differences from `earlier` to `later`, with the map positions of the era `shown`. */
export function eraDifferences(doc: WorldDocument, earlier: string, later: string, cards: Names): EraDifference[] {
  const before = snapshot(doc, earlier, cards);
  const after = snapshot(doc, later, cards);
  const out: EraDifference[] = [];
  for (const [key, now] of after) {
    if (key.startsWith("outline:")) continue;
    const was = before.get(key);
    if (!was) {
      out.push({ title: now.title, was: NOT_YET, now: key.startsWith("shape:") ? now.title : now.text, state: "新增", at: now.at });
      continue;
    }
    const outlineKey = key.startsWith("shape:") ? `outline:${key.slice(6)}` : null;
    const reshaped = outlineKey !== null && before.get(outlineKey)?.text !== after.get(outlineKey)?.text;
    if (was.text === now.text && !reshaped) continue;
    if (key.startsWith("shape:")) {
      out.push({ title: now.title, was: was.title, now: reshaped ? `${now.title} · 轮廓已改` : now.title, state: "更改", at: now.at });
    } else {
      out.push({ title: now.title, was: was.text, now: now.text, state: "更改", at: now.at });
    }
  }
  for (const [key, was] of before) {
    if (key.startsWith("outline:") || after.has(key)) continue;
    out.push({ title: was.title, was: key.startsWith("shape:") ? was.title : was.text, now: GONE, state: "消失", at: was.at });
  }
  return out;
}

/** The counts the era strip shows for an era against the one before it. */
export function differenceCounts(list: readonly EraDifference[]): Record<DifferenceState, number> {
  const counts: Record<DifferenceState, number> = { 新增: 0, 更改: 0, 消失: 0 };
  for (const d of list) counts[d.state]++;
  return counts;
}
