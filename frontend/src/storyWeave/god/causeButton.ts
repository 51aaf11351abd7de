// The button of a forced cause on the route map: "外力待补" while the cause
// has gaps, else "查看因果", or a bare mark when neither fits. It is placed
// by a search beside the arc's middle so that it covers no node, label or
// line; what it opens is the links panel with this cause selected.
import { causeCurve, causeMarkup, curveAt, curveSegments, type CauseCurve } from "./arcs";
import type { RouteMap } from "./map";
import { boxDist, segHitsBox, textWidth, type Box, type Line, type World } from "./radial";

export type CauseButtonKind = "gaps" | "view" | "mark";

export interface CauseButton {
  kind: CauseButtonKind;
  /** The button's text; empty for a bare mark. */
  text: string;
  box: Box;
  /** Whether a clear seat was found (a bare mark at the arc's middle otherwise). */
  clear: boolean;
}

const DEG = Math.PI / 180;
const HEIGHT = 20;
const MARK = 16;
const FONT = 12;
/** Offsets from the arc's middle, nearest first. */
const BULGES = [0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120];
/** Turns of the offset away from the arc's normal, straight out first. */
const ANGLES = [0, -25, 25, -50, 50, -75, 75];
const SIDES = [1, -1] as const;

export const causeButtonText = (gaps: number) => (gaps > 0 ? "外力待补" : "查看因果");

const boxGap = (a: Box, b: Box) => {
  const dx = Math.max(b.x - (a.x + a.w), 0, a.x - (b.x + b.w));
  const dy = Math.max(b.y - (a.y + a.h), 0, a.y - (b.y + b.h));
  return Math.hypot(dx, dy);
};

/** Whether a box keeps its distance from every node (4 past its disc), box (4) and line (3). */
export function boxClear(box: Box, world: World): boolean {
  return (
    world.nodes.every((n) => boxDist(n, box) >= n.r + 4) &&
    world.boxes.every((b) => boxGap(box, b) >= 4) &&
    world.lines.every((l) => !segHitsBox(l.a, l.b, box, 3))
  );
}

/**
 * The seat of a cause's button beside the middle of its arc `q`. Tried in
 * order: the wider button, then the bare mark (the two lengths); for each,
 * the offsets from 0 to 120 pixels, each turned from the arc's normal by the
 * angles in turn, on the side the arc bulges to first and then the other.
 * The first seat whose box is clear of `world` and of the arc itself wins;
 * with none, a bare mark sits on the arc's middle.
 */
export function placeCauseButton(q: CauseCurve, gaps: number, world: World): CauseButton {
  const mid = curveAt(q, 0.5);
  // The arc's normal towards its bulge: from the chord's middle out through the arc's middle.
  const chord = { x: (q.a.x + q.b.x) / 2, y: (q.a.y + q.b.y) / 2 };
  const out = Math.atan2(mid.y - chord.y, mid.x - chord.x) / DEG;
  // The arc itself, with its chain mark and arrow, stays in sight.
  const around = { ...world, lines: [...world.lines, ...curveSegments(q, 24)] };
  const text = causeButtonText(gaps);
  const lengths: { kind: CauseButtonKind; w: number; h: number; text: string }[] = [
    { kind: gaps > 0 ? "gaps" : "view", w: textWidth(text, FONT) + 8, h: HEIGHT, text },
    { kind: "mark", w: MARK, h: MARK, text: "" },
  ];
  for (const size of lengths)
    for (const bulge of BULGES)
      for (const angle of ANGLES)
        for (const side of SIDES) {
          const turn = (out + (side === 1 ? 0 : 180) + angle) * DEG;
          // The box's nearest edge lies `bulge` past the arc's stroke (4 pixels): its centre half the box further.
          const reach = 4 + bulge + Math.abs(Math.cos(turn)) * (size.w / 2) + Math.abs(Math.sin(turn)) * (size.h / 2);
          const cx = mid.x + reach * Math.cos(turn);
          const cy = mid.y + reach * Math.sin(turn);
          const box = { x: cx - size.w / 2, y: cy - size.h / 2, w: size.w, h: size.h };
          if (boxClear(box, around)) return { kind: size.kind, text: size.text, box, clear: true };
        }
  return { kind: "mark", text: "", box: { x: mid.x - MARK / 2, y: mid.y - MARK / 2, w: MARK, h: MARK }, clear: false };
}

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const f = (n: number) => n.toFixed(1);
const two = (n: number) => String(n).padStart(2, "0");

/** What the map shows: nodes at their drawn radii, their lines, labels, notes and every cause's arc. */
function mapWorld(map: RouteMap, curves: ReadonlyMap<number, CauseCurve>, skip: number): World {
  const at = new Map(map.nodes.map((n) => [n.key, n]));
  const lines: Line[] = [];
  for (const l of map.lines) {
    const [a, b] = [at.get(l.from), at.get(l.to)];
    if (a && b) lines.push({ a, b });
  }
  for (const [id, q] of curves) if (id !== skip) lines.push(...curveSegments(q));
  for (const { note } of map.notes) lines.push({ a: note.from, b: note.tip });
  return {
    nodes: map.nodes.map((n) => ({ key: n.key, x: n.x, y: n.y, r: n.kind === "fixed" || n.kind === "chosen" ? 17 : n.kind === "next" ? 19 : 9 })),
    lines,
    boxes: [...map.nodes.filter((n) => n.kind !== "other").map((n) => n.label), ...map.notes.map((n) => n.note.badge)],
  };
}

/** Every cause's arc with its button, each button placed clear of the map and of the buttons placed before it. */
export function causeMarks(map: RouteMap): string {
  const at = new Map(map.nodes.map((n) => [n.key, n]));
  const curves = new Map<number, CauseCurve>();
  for (const c of map.causes) {
    const [a, b] = [at.get(c.from), at.get(c.to)];
    if (a && b) curves.set(c.id, causeCurve(a, b));
  }
  const placed: Box[] = [];
  return map.causes
    .map((c) => {
      const q = curves.get(c.id);
      if (!q) return "";
      const [a, b] = [at.get(c.from)!, at.get(c.to)!];
      const label = `关联 第 ${a.n} 拍 → 第 ${b.n} 拍${c.gaps ? ` · 待补 ${c.gaps}` : ""}`;
      const world = mapWorld(map, curves, c.id);
      world.boxes.push(...placed);
      const button = placeCauseButton(q, c.gaps, world);
      placed.push(button.box);
      return causeMarkup(c.id, q, label) + buttonMarkup(c.id, button, `${causeButtonText(c.gaps)} · ${two(a.n)} → ${two(b.n)}`);
    })
    .join("");
}

function buttonMarkup(id: number, button: CauseButton, label: string): string {
  const { x, y, w, h } = button.box;
  const shape =
    button.kind === "mark"
      ? `<circle cx="${f(x + w / 2)}" cy="${f(y + h / 2)}" r="${f(w / 2)}"/>`
      : `<rect x="${f(x)}" y="${f(y)}" width="${f(w)}" height="${f(h)}" rx="10"/><text x="${f(x + w / 2)}" y="${f(y + 14)}">${esc(button.text)}</text>`;
  return `<g class="gm-cause-button is-${button.kind}" data-link="${id}" role="button" tabindex="0" aria-label="${esc(label)}">${shape}</g>`;
}
