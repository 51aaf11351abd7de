// The event canvas's horizontal layout: the event cut into scene and gap
// pieces, each given a width from its length, its minimum and, after a
// resize, the remembered width plan; times map to x inside their piece.
import type { BookEvent, BookScene } from "./book";
import { sceneOrder } from "./book";

/** Per scene: wire ends to earlier and later (or the same) scenes, links to other scenes, and a link to itself. */
export interface SceneWires {
  left: number;
  right: number;
  others: number;
  self: boolean;
}

export const MARGIN = 22;
const SCENE_MIN = 104;
const GAP_MIN = 20;
const GAP_MAX = 26;

export interface Piece {
  key: string;
  /** The scene, or null for a gap. */
  scene: BookScene | null;
  a: number;
  b: number;
  expanded: boolean;
  /** Final width and left edge in pixels. */
  w: number;
  x: number;
  closed: number;
  magnification: number;
}

export interface WidthPlan {
  viewport: number;
  signature: string;
  widths: Record<string, { closed: number; open?: number }>;
}

export interface LayoutInput {
  viewport: number;
  expanded: ReadonlySet<string>;
  plan: WidthPlan | null;
  /** Per scene: wire ends to earlier and later scenes, links to other scenes, and a link to itself. */
  wires?: ReadonlyMap<string, SceneWires>;
  /** Times previewed by a running resize, by scene id. */
  preview?: ReadonlyMap<string, { start: number; end: number }>;
  previewEnd?: number;
}

export interface Layout {
  viewport: number;
  signature: string;
  /** The width plan that was applied, if any. */
  plan: WidthPlan | null;
  width: number;
  pieces: Piece[];
  byKey: Map<string, Piece>;
}

/** The wires each scene of the event holds, counted from the links inside the event. */
export function wireCounts(event: BookEvent): Map<string, SceneWires> {
  const order = sceneOrder(event);
  const rank = new Map(order.map((s, i) => [s.id, i]));
  const home = new Map<string, string>();
  for (const s of event.scenes) for (const b of s.beats) home.set(b.id, s.id);
  const out = new Map<string, SceneWires>(order.map((s) => [s.id, { left: 0, right: 0, others: 0, self: false }]));
  for (const l of event.links) {
    const [a, b] = [home.get(l.from.beat), home.get(l.to.beat)];
    if (a === undefined || b === undefined) continue;
    for (const [mine, other] of [
      [a, b],
      [b, a],
    ] as const) {
      const w = out.get(mine)!;
      if (rank.get(other)! < rank.get(mine)!) w.left++;
      else w.right++;
      if (mine === other) w.self = true;
      else w.others++;
    }
  }
  return out;
}

export const rangeSignature = (scenes: readonly { id: string; start: number; end: number }[]) => scenes.map((s) => `${s.id}/${s.start}/${s.end}`).join("|");

function cut(event: BookEvent, input: LayoutInput): { key: string; scene: BookScene | null; a: number; b: number }[] {
  const out: { key: string; scene: BookScene | null; a: number; b: number }[] = [];
  const end = input.previewEnd ?? event.end;
  const timed = sceneOrder(event).map((s) => ({ s, ...(input.preview?.get(s.id) ?? { start: s.start, end: s.end }) }));
  let at = event.start;
  let previous = "first";
  for (const t of timed) {
    if (t.start > at) out.push({ key: `gap-${previous}-${t.s.id}`, scene: null, a: at, b: t.start });
    out.push({ key: t.s.id, scene: t.s, a: t.start, b: t.end });
    at = Math.max(at, t.end);
    previous = t.s.id;
  }
  if (end > at || out.length === 0) out.push({ key: `gap-${previous}-last`, scene: null, a: at, b: Math.max(at, end) });
  return out;
}

function shrink(bases: number[], mins: number[], isGap: boolean[], room: number): number[] {
  let excess = bases.reduce((s, b) => s + b, 0) - room;
  const out = [...bases];
  for (const gapsFirst of [true, false]) {
    if (excess <= 0) break;
    const idx = out.map((_, i) => i).filter((i) => isGap[i] === gapsFirst);
    const shrinkable = idx.reduce((s, i) => s + (out[i] - mins[i]), 0);
    if (shrinkable <= 0) continue;
    const share = Math.min(1, excess / shrinkable);
    for (const i of idx) {
      const give = (out[i] - mins[i]) * share;
      out[i] -= give;
      excess -= give;
    }
  }
  return out;
}

function rail(viewport: number): { rail: number; text: number; least: number } {
  if (viewport < 660) return { rail: 56, text: 200, least: 175 };
  if (viewport < 1050) return { rail: 78, text: 242, least: 204 };
  return { rail: 108, text: 310, least: 204 };
}

/** Lays the event out for a viewport width. */
export function layoutEvent(event: BookEvent, input: LayoutInput): Layout {
  const raw = cut(event, input);
  const sceneCount = raw.filter((p) => p.scene).length;
  const W = Math.max(input.viewport, sceneCount > 1 ? 920 : 180);
  const length = Math.max(1, (input.previewEnd ?? event.end) - event.start);
  const pps = (W - 2 * MARGIN) / length;
  const isGap = raw.map((p) => p.scene === null);
  const natural = raw.map((p) => (p.b - p.a) * pps);
  const mins = natural.map((n, i) => (isGap[i] ? Math.min(GAP_MAX, Math.max(GAP_MIN, n)) : SCENE_MIN));
  const widths = shrink(
    natural.map((n, i) => Math.max(mins[i], n)),
    mins,
    isGap,
    W - 2 * MARGIN,
  );
  const signature = rangeSignature(raw.filter((p) => p.scene).map((p) => ({ id: p.key, start: p.a, end: p.b })));
  const plan = input.plan && input.plan.viewport === input.viewport && input.plan.signature === signature ? input.plan : null;
  const sizes = rail(input.viewport);
  let x = MARGIN;
  const pieces: Piece[] = raw.map((p, i) => {
    const wires = p.scene ? input.wires?.get(p.key) : undefined;
    // A relation to itself needs its own loop under the bar: it always widens the bar.
    const closedMin = p.scene ? Math.max(98, 32 + 10 * Math.max(0, (wires?.others ?? 0) - 1)) + (wires?.self ? 24 : 0) : 18;
    const planned = plan?.widths[p.key];
    const closed = Math.max(closedMin, planned?.closed ?? Math.max(p.scene ? 108 : 18, widths[i]));
    const expanded = p.scene !== null && input.expanded.has(p.key);
    let w = closed;
    if (expanded) {
      const left = Math.max(14, 10 * (wires?.left ?? 0) + 9);
      const right = Math.max(14, 10 * (wires?.right ?? 0) + 9);
      const least = left + right + 2 * sizes.rail + 8 + sizes.least;
      w = Math.max(least, closed, planned?.open ?? sizes.text + left + right + 2 * sizes.rail + 8);
      if (w - closed < 1) w = closed;
    }
    const piece: Piece = { key: p.key, scene: p.scene, a: p.a, b: p.b, expanded, w, x, closed, magnification: w / closed };
    x += w;
    return piece;
  });
  return { viewport: input.viewport, signature, plan, width: x + MARGIN, pieces, byKey: new Map(pieces.map((p) => [p.key, p])) };
}

/** The event's remembered widths when they are a width plan. */
export function planOfSizing(sizing: unknown): WidthPlan | null {
  const p = sizing as WidthPlan | null;
  return p && typeof p === "object" && typeof p.viewport === "number" && typeof p.signature === "string" && p.widths ? p : null;
}

type Span = { a: number; b: number };
const sameSpan = (p: Span, q: Span) => p.b - p.a === q.b - q.a;

/**
 * The width plan of a resize: every piece keeps the width it had when the drag
 * began and the resized scene grows by `grow` pixels. The gap on the dragged
 * side gives up (or, new, takes) those pixels, so that the bar's other edge and
 * the pieces beyond stay where they were; any other gap whose length changed is
 * scaled with it, or gets the drag's pixels per second when new.
 */
export function resizePlan(before: Layout, after: Layout, sceneId: string, side: "start" | "end", grow: number, perSecond: number): WidthPlan {
  const widths: WidthPlan["widths"] = {};
  const at = after.pieces.findIndex((p) => p.key === sceneId);
  const beside = after.pieces[side === "start" ? at - 1 : at + 1];
  for (const p of after.pieces) {
    const old = before.byKey.get(p.key);
    const open = (w: number) => (p.expanded ? { open: w } : {});
    if (old && p.key === sceneId) widths[p.key] = { closed: Math.max(1, old.closed + grow), ...open(old.w + grow) };
    else if (p === beside && !p.scene) widths[p.key] = { closed: Math.max(0, (old?.closed ?? 0) - grow) };
    else if (old && sameSpan(old, p)) widths[p.key] = { closed: old.closed, ...open(old.w) };
    else if (old && !p.scene) widths[p.key] = { closed: old.closed * ((p.b - p.a) / Math.max(1, old.b - old.a)) };
    else if (!p.scene) widths[p.key] = { closed: (p.b - p.a) * perSecond };
  }
  return { viewport: after.viewport, signature: after.signature, widths };
}

/** The x of a time inside a piece (an instant sits at its left edge). */
export function xOf(piece: Piece, t: number): number {
  if (piece.b === piece.a) return piece.x;
  return piece.x + ((t - piece.a) / (piece.b - piece.a)) * piece.w;
}

/** The second under an x of the layout. */
export function timeAt(layout: Layout, x: number): number {
  const pieces = layout.pieces;
  const piece = pieces.find((p) => x < p.x + p.w) ?? pieces[pieces.length - 1];
  if (!piece) return 0;
  if (piece.b === piece.a) return piece.a;
  return Math.round(piece.a + ((Math.min(Math.max(x, piece.x), piece.x + piece.w) - piece.x) / piece.w) * (piece.b - piece.a));
}

/** The step an edge drag moves in: a day, an hour, a minute or a second. */
export function resizeStep(scene: { start: number; end: number }, event: { start: number; end: number }): number {
  const length = scene.end - scene.start || event.end - event.start;
  for (const step of [86400, 3600, 60]) if (length % step === 0 && length >= 2 * step) return step;
  return 1;
}
