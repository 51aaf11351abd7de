// Detail cards beside the map's nodes ("浮窗"): automatic (chosen beats, only
// above 100 %), forced on for every node, or hidden. A card takes the largest
// size that fits on some side of its node without covering nodes, labels or
// other cards, on the side that crosses the cheapest lines; a less important
// card that would cross the chosen road folds away.
import { causeCurve, curveSegments } from "./arcs";
import type { View } from "./camera";
import { ghostLines } from "./ghosts";
import type { RouteMap } from "./map";
import { segHitsBox } from "./radial";
import { fixedBeats, type Route } from "./route";
import { seatOrder } from "./small";

export type CardMode = "auto" | "show" | "hide";
export const CARD_MODES: [CardMode, string][] = [
  ["auto", "自动"],
  ["show", "强制显示"],
  ["hide", "强制隐藏"],
];

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The sizes a card may take, largest first: what it shows and its box in screen pixels. */
export const SIZES = [
  { name: "full", w: 220, h: 84 },
  { name: "brief", w: 180, h: 56 },
  { name: "snippet", w: 150, h: 40 },
  { name: "title", w: 120, h: 26 },
  { name: "short", w: 76, h: 22 },
] as const;

/** What crossing a line costs a card, by the line's kind. */
export const LINE_COST: Record<string, number> = { travelled: 750, cause: 200, available: 145, note: 120, old: 14, ghost: 35, bypassed: 35 };
const FOLD = 750;

export interface Segment {
  a: { x: number; y: number };
  b: { x: number; y: number };
  kind: string;
}

export interface PlacedCard {
  key: string;
  size: (typeof SIZES)[number]["name"];
  box: Box;
  cost: number;
}

const overlaps = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The boxes on the four sides of a disc, right first. */
function sides(cx: number, cy: number, r: number, w: number, h: number): Box[] {
  const g = r + 2;
  return [
    { x: cx + g, y: cy - h / 2, w, h },
    { x: cx - g - w, y: cy - h / 2, w, h },
    { x: cx - w / 2, y: cy + g, w, h },
    { x: cx - w / 2, y: cy - g - h, w, h },
  ];
}

export interface CardNode {
  key: string;
  kind: string;
  n: number;
  x: number;
  y: number;
  r: number;
  /** The index of the largest size its text needs (0 when omitted). */
  from?: number;
}

/**
 * Places cards for `nodes` (screen positions), most important first, among obstacles (discs and labels)
 * and lines; answers the cards placed and how many folded away.
 */
export function placeCards(nodes: readonly CardNode[], obstacles: readonly Box[], lines: readonly Segment[]): { cards: PlacedCard[]; folded: number } {
  const cards: PlacedCard[] = [];
  let folded = 0;
  const discs = nodes.map((d) => ({ key: d.key, box: { x: d.x - d.r, y: d.y - d.r, w: 2 * d.r, h: 2 * d.r } }));
  seatOrder(nodes).forEach((d, rank) => {
    const blocked = (b: Box) =>
      discs.some((o) => o.key !== d.key && overlaps(o.box, b)) || obstacles.some((o) => overlaps(o, b)) || cards.some((c) => overlaps(c.box, b));
    for (const size of SIZES.slice(d.from ?? 0)) {
      const options = sides(d.x, d.y, d.r, size.w, size.h)
        .filter((b) => !blocked(b))
        .map((box) => ({ box, cost: lines.reduce((sum, l) => sum + (segHitsBox(l.a, l.b, box, 0) ? (LINE_COST[l.kind] ?? 0) : 0), 0) }))
        .sort((p, q) => p.cost - q.cost);
      if (!options.length) continue;
      const best = options[0];
      if (rank > 0 && best.cost >= FOLD) folded++;
      else cards.push({ key: d.key, size: size.name, box: best.box, cost: best.cost });
      return;
    }
    folded++;
  });
  return { cards, folded };
}

/**
 * Every line a card may cross, in screen pixels, with its kind: the road's
 * lines, the arcs of forced causes (as straight pieces), the arrows of notes
 * and the old roads.
 */
export function mapSegments(map: RouteMap, at: (p: { x: number; y: number }) => { x: number; y: number }): Segment[] {
  const nodes = new Map(map.nodes.map((n) => [n.key, n]));
  const out: Segment[] = [];
  for (const l of map.lines) {
    const [a, b] = [nodes.get(l.from), nodes.get(l.to)];
    if (a && b) out.push({ a: at(a), b: at(b), kind: l.kind });
  }
  for (const c of map.causes) {
    const [a, b] = [nodes.get(c.from), nodes.get(c.to)];
    if (a && b) for (const piece of curveSegments(causeCurve(a, b))) out.push({ a: at(piece.a), b: at(piece.b), kind: "cause" });
  }
  for (const { note } of map.notes) out.push({ a: at(note.from), b: at(note.tip), kind: "note" });
  for (const g of map.ghosts) for (const l of ghostLines(g, nodes)) out.push({ a: at(l.a), b: at(l.b), kind: "ghost" });
  return out;
}

/** Which nodes get a card in a mode at a scale. */
export function cardKinds(mode: CardMode, s: number): ReadonlySet<string> {
  if (mode === "hide") return new Set();
  if (mode === "show") return new Set(["fixed", "chosen", "next", "other"]);
  return s > 1 ? new Set(["chosen"]) : new Set();
}

const esc = (t: string) => t.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function texts(route: Route, key: string, n: number): { title: string; summary: string; short: string } {
  const slot = key.split("-")[1];
  if (slot === "pin") {
    const title = fixedBeats(route.config).get(n) ?? "";
    return { title, summary: route.config.summaries?.[n] ?? "", short: title };
  }
  const item = route.frames[n]?.items[Number(slot)];
  return { title: item?.title ?? "", summary: item?.summary ?? "", short: item?.short ?? item?.title ?? "" };
}

/** A card no larger than its text: no summary needs only a title, a short one the brief size. */
export const needs = (summary: string) => (summary === "" ? 3 : [...summary].length <= 24 ? 1 : 0);

function cardMarkup(c: PlacedCard, route: Route, n: number): string {
  const t = texts(route, c.key, n);
  const two = String(n).padStart(2, "0");
  const body =
    c.size === "full" || c.size === "brief"
      ? `<strong>${two} · ${esc(t.title)}</strong><p>${esc(t.summary)}</p>`
      : c.size === "snippet"
        ? `<p>${esc(t.summary || t.title)}</p>`
        : `<strong>${esc(c.size === "short" ? t.short : t.title)}</strong>`;
  const { x, y, w, h } = c.box;
  return `<div class="gm-card is-${c.size}" data-card="${esc(c.key)}" style="left:${x}px;top:${y}px;width:${w}px;height:${h}px">${body}</div>`;
}

/** The cards of a drawn map for a view, and the hint under the map. */
export class MapCards {
  mode: CardMode = "auto";

  draw(stage: Element | null, map: RouteMap | null, route: Route | null, v: View, radius: (key: string) => number): void {
    const layer = stage?.querySelector<HTMLElement>("[data-gm-cards-layer]");
    const hint = stage?.querySelector<HTMLElement>("[data-gm-hint]");
    if (!layer || !map || !route) return;
    const kinds = cardKinds(this.mode, v.s);
    const at = (p: { x: number; y: number }) => ({ x: p.x * v.s + v.x, y: p.y * v.s + v.y });
    const screen = map.nodes.map((n) => ({ key: n.key, kind: n.kind, n: n.n, ...at(n), r: radius(n.key), from: needs(texts(route, n.key, n.n).summary) }));
    const labels = map.nodes.map((n) => ({ ...at(n.label), w: n.label.w * v.s, h: n.label.h * v.s }));
    const byKey = new Map(screen.map((n) => [n.key, n]));
    const { cards, folded } = placeCards(
      screen.filter((n) => kinds.has(n.kind)),
      labels,
      mapSegments(map, at),
    );
    layer.innerHTML = cards.map((c) => cardMarkup(c, route, byKey.get(c.key)!.n)).join("");
    if (hint) {
      // A running gesture keeps its own hint; the resting one comes back when it ends.
      hint.dataset.resting = folded ? `${folded} 个浮窗已收起 · 点节点查看` : "拖到另一拍关联 · 拖到空白新建";
      if (hint.dataset.gesture === undefined) hint.textContent = hint.dataset.resting;
    }
  }
}

export const cardsMarkup = (mode: CardMode) =>
  `<div class="gm-cards" data-gm-cards-layer aria-hidden="true"></div><p class="gm-card-hint gm-hint" data-gm-hint>拖到另一拍关联 · 拖到空白新建</p>` +
  `<label class="gm-card-mode">浮窗 <select data-gm-cards aria-label="浮窗">${CARD_MODES.map(
    ([v, t]) => `<option value="${v}"${v === mode ? " selected" : ""}>${t}</option>`,
  ).join("")}</select></label>`;
