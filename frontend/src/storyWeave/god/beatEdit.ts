// Writing a beat by hand after a node of the route, and editing a beat in
// place. A new beat either fills the next open beat or is inserted after its
// origin, moving every later beat number up by one.
import { bypassed, choose, fixedBeats, type Item, MAX_BEATS, nextOpen, type Route, routeNode } from "./route";

export const BUSY_WRITE = "请先完成或取消当前生成";
export const OFF_ROUTE = "请选择当前路线上的节点";
export const AT_LIMIT = "已达 40 拍上限";

export interface Written {
  title: string;
  summary: string;
  need?: string;
}

/** Where a hand-written beat goes: the origin's beat, whether it must be chosen first, and whether it fills the next open beat. */
export interface WritePlan {
  n: number;
  slot: number | "pin";
  choose: boolean;
  fills: boolean;
  /** Written after the last beat: the new beat becomes the end. */
  last: boolean;
}

const parseKey = (key: string): { n: number; slot: number | "pin" } | null => {
  const m = /^([0-9]+)-(pin|[0-9]+)$/.exec(key);
  return m ? { n: Number(m[1]), slot: m[2] === "pin" ? "pin" : Number(m[2]) } : null;
};

/** A node of the current route or a candidate that can be chosen; old-road nodes and bypassed beats are not. */
function onMap(route: Route, n: number, slot: number | "pin"): boolean {
  if (n < 1 || n > route.config.total || bypassed(route.config).has(n)) return false;
  if (slot === "pin") return fixedBeats(route.config).has(n);
  if (!route.frames[n]?.items[slot]) return false;
  const open = nextOpen(route);
  return open === null || n <= open;
}

/** Plans writing after the node `key`, or answers the refusal. */
export function planWrite(route: Route, key: string, running: boolean): WritePlan | string {
  if (running) return BUSY_WRITE;
  const at = parseKey(key);
  if (!at || !onMap(route, at.n, at.slot)) return OFF_ROUTE;
  const chooseFirst = at.slot !== "pin" && route.chosen[at.n]?.slot !== at.slot;
  let after = route;
  if (chooseFirst) {
    after = structuredClone(route);
    const refused = choose(after, at.n, at.slot as number);
    if (refused) return refused;
  }
  const fills = nextOpen(after) === at.n + 1;
  if (!fills && route.config.total >= MAX_BEATS) return AT_LIMIT;
  return { n: at.n, slot: at.slot, choose: chooseFirst, fills, last: at.n === route.config.total };
}

/** The help line of the form that writes after a node. */
export function writeHelp(plan: WritePlan, originTitle: string): string {
  return `从「${originTitle}」接出新拍。` + (plan.choose ? "同时选用这个走向。" : "") + (plan.fills ? "使用下一空拍。" : "已定内容保留，后续顺延。");
}

const up = (n: number, from: number) => (n >= from ? n + 1 : n);
const upKey = (key: string, from: number) => {
  const [n, slot] = key.split("-");
  return `${up(Number(n), from)}-${slot}`;
};
const upMap = <T>(map: Record<string, T>, from: number): Record<string, T> =>
  Object.fromEntries(Object.entries(map).map(([k, v]) => [String(up(Number(k), from)), v]));

/** Moves every beat number from `from` on up by one, making room for a beat there. */
export function renumberFrom(route: Route, from: number): void {
  const c = route.config;
  c.loose = false;
  c.pins = c.pins.map((p) => ({ ...p, at: up(p.at, from) }));
  if (c.summaries) c.summaries = upMap(c.summaries, from);
  route.frames = upMap(route.frames, from);
  route.chosen = upMap(route.chosen, from);
  // A link that starts at the origin would now jump over the new beat.
  c.links = (c.links ?? [])
    .filter((l) => l.lo !== from - 1)
    .map((l) => ({
      ...l,
      a: upKey(l.a, from),
      b: upKey(l.b, from),
      lo: up(l.lo, from),
      hi: up(l.hi, from),
      removed: l.removed.map((r) => ({ ...r, n: up(r.n, from) })),
    }));
  c.total += 1;
}

const itemOf = (w: Written, withNeed: boolean): Item => ({
  title: w.title,
  summary: w.summary,
  written: true,
  ...(withNeed && w.need ? { need: w.need } : {}),
});

/** Writes the beat the plan describes; the caller archives first. */
export function writeAfter(route: Route, plan: WritePlan, w: Written): number {
  if (plan.choose) choose(route, plan.n, plan.slot as number);
  const at = plan.n + 1;
  if (plan.fills) {
    const frame = (route.frames[at] ??= { items: [] });
    frame.items.push(itemOf(w, true));
    route.chosen[at] = { ...itemOf(w, true), slot: frame.items.length - 1 };
    return at;
  }
  renumberFrom(route, at);
  const c = route.config;
  if (plan.last) {
    // The old end stays as a fixed beat; the new beat closes the scene.
    c.pins.push({ at: plan.n, text: c.end });
    c.pins.sort((a, b) => a.at - b.at);
    c.end = w.title;
    if (w.summary) (c.summaries ??= {})[at] = w.summary;
    return at;
  }
  route.frames[at] = { items: [itemOf(w, true)] };
  route.chosen[at] = { ...itemOf(w, true), slot: 0 };
  return at;
}

/** The fields an edit form starts from, for a node key. */
export function editFields(route: Route, key: string): (Written & { fixed: boolean; n: number }) | null {
  const at = parseKey(key);
  if (!at || !onMap(route, at.n, at.slot)) return null;
  if (at.slot === "pin") return { n: at.n, fixed: true, title: fixedBeats(route.config).get(at.n)!, summary: route.config.summaries?.[at.n] ?? "" };
  const it = route.frames[at.n].items[at.slot];
  return { n: at.n, fixed: false, title: it.title, summary: it.summary, need: it.need ?? "" };
}

/** True when a link starts or ends at the node. */
export const linkTouches = (route: Route, key: string) => (route.config.links ?? []).some((l) => l.a === key || l.b === key);

export const editHelp = (route: Route, key: string) => (linkTouches(route, key) ? "修改关联端点后，相关因果会随旧路保留。" : "只改路线草稿，应用前可以核对。");

/** Rewrites a beat; a fixed or chosen beat loses the links that touch it (the archive keeps them). */
export function editBeat(route: Route, key: string, w: Written): void {
  const at = parseKey(key)!;
  const c = route.config;
  const onRoad = routeNode(route, at.n) === key;
  if (at.slot === "pin") {
    if (at.n === 1) c.start = w.title;
    else if (at.n === c.total) c.end = w.title;
    else c.pins = c.pins.map((p) => (p.at === at.n ? { ...p, text: w.title } : p));
    const summaries = { ...(c.summaries ?? {}) };
    if (w.summary) summaries[at.n] = w.summary;
    else delete summaries[at.n];
    c.summaries = summaries;
  } else {
    const items = route.frames[at.n].items;
    const next: Item = { ...items[at.slot], title: w.title, summary: w.summary };
    if (w.need) next.need = w.need;
    else delete next.need;
    items[at.slot] = next;
    if (onRoad) route.chosen[at.n] = { ...next, slot: at.slot, ...(route.chosen[at.n].kept && next.need ? { kept: true } : {}) };
  }
  if (onRoad) c.links = (c.links ?? []).filter((l) => l.a !== key && l.b !== key);
}
