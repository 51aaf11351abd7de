// The map at small scales: discs keep a readable size on screen, labels are
// re-seated in screen space below 80 % (the most important first, hidden when
// no seat is free) and below 36 % the map shows dots only.
import { SMALL, type Size, type View } from "./camera";
import { segHitsBox, textWidth } from "./radial";

export const DOTS = 0.36;
const LABEL_PX = 12;
const LABEL_H = 16;

/** The least screen radius of a disc by its kind; others scale freely. */
const LEAST: Record<string, number> = { next: 13, fixed: 11, chosen: 11 };

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The screen radius a disc of world radius r is drawn at, at scale s. */
export const discRadius = (kind: string, r: number, s: number) => Math.max(r * s, LEAST[kind] ?? 0);

/** The order labels are seated in: the next candidates, the last chosen beat, fixed beats, then later beats first. */
export function seatOrder<T extends { kind: string; n: number }>(nodes: readonly T[]): T[] {
  const last = Math.max(-1, ...nodes.filter((x) => x.kind === "chosen").map((x) => x.n));
  const rank = (x: T) => (x.kind === "next" ? 0 : x.kind === "chosen" && x.n === last ? 1 : x.kind === "fixed" ? 2 : 3);
  return [...nodes].sort((a, b) => rank(a) - rank(b) || b.n - a.n);
}

const overlaps = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** Screen seats around a disc: below, right, left, above, then the diagonals. */
function seats(cx: number, cy: number, r: number, w: number): Box[] {
  const g = r + 3;
  const h = LABEL_H;
  return [
    { x: cx - w / 2, y: cy + g, w, h },
    { x: cx + g, y: cy - h / 2, w, h },
    { x: cx - g - w, y: cy - h / 2, w, h },
    { x: cx - w / 2, y: cy - g - h, w, h },
    { x: cx + g * 0.7, y: cy + g * 0.7, w, h },
    { x: cx - g * 0.7 - w, y: cy + g * 0.7, w, h },
    { x: cx + g * 0.7, y: cy - g * 0.7 - h, w, h },
    { x: cx - g * 0.7 - w, y: cy - g * 0.7 - h, w, h },
  ];
}

const BADGE = 22;
const BADGE_REACH = [32, 44, 58];
const DEG = Math.PI / 180;

interface Stroke {
  a: { x: number; y: number };
  b: { x: number; y: number };
  faint: boolean;
}

/**
 * A note's badge at a small scale: a 22-pixel square around its node (screen
 * centre c) at 32, 44 or 58 pixels, first along the note's own direction and
 * then turning up to 180° either way, clear of what is taken and of strong lines.
 */
export function smallBadge(c: { x: number; y: number }, first: number, taken: readonly Box[], lines: readonly Stroke[]): Box {
  const at = (angle: number, reach: number): Box => ({
    x: c.x + reach * Math.cos(angle * DEG) - BADGE / 2,
    y: c.y + reach * Math.sin(angle * DEG) - BADGE / 2,
    w: BADGE,
    h: BADGE,
  });
  for (let turn = 0; turn <= 180; turn += 15)
    for (const side of turn === 0 || turn === 180 ? [1] : [1, -1])
      for (const reach of BADGE_REACH) {
        const box = at(first + side * turn, reach);
        if (!taken.some((t) => overlaps(t, box)) && !lines.some((l) => !l.faint && segHitsBox(l.a, l.b, box, 0))) return box;
      }
  return at(first, BADGE_REACH[0]);
}

/** Keeps a drawn attribute's first value, so a later redraw at full scale can put it back. */
function original(el: Element, name: string): number {
  const key = `o${name}`;
  const data = (el as SVGElement).dataset;
  data[key] ??= el.getAttribute(name) ?? "0";
  return Number(data[key]);
}

/** Below 80 % the note badges become small squares placed again around their node; above, they go back. */
function reseatNotes(svg: SVGSVGElement, v: View, taken: Box[], lines: readonly Stroke[]): void {
  const s = v.s;
  for (const g of svg.querySelectorAll<SVGGElement>(".gm-note")) {
    const [line, rect, text] = [g.querySelector("line"), g.querySelector("rect"), g.querySelector("text")];
    if (!line || !rect || !text) continue;
    const from = { x: original(line, "x1"), y: original(line, "y1") };
    const tip = { x: original(line, "x2"), y: original(line, "y2") };
    const box = { x: original(rect, "x"), y: original(rect, "y"), w: original(rect, "width"), h: original(rect, "height") };
    const label = { x: original(text, "x"), y: original(text, "y") };
    g.dataset.text ??= text.textContent ?? "";
    g.classList.toggle("is-small", s < SMALL);
    if (s >= SMALL) {
      line.setAttribute("x2", String(tip.x));
      line.setAttribute("y2", String(tip.y));
      Object.entries({ x: box.x, y: box.y, width: box.w, height: box.h, rx: 6 }).forEach(([k, n]) => rect.setAttribute(k, String(n)));
      text.setAttribute("x", String(label.x));
      text.setAttribute("y", String(label.y));
      text.textContent = g.dataset.text;
      text.style.fontSize = "";
      continue;
    }
    const centre = { x: from.x * s + v.x, y: from.y * s + v.y };
    const square = smallBadge(centre, Math.atan2(tip.y - from.y, tip.x - from.x) / DEG, taken, lines);
    taken.push(square);
    const world = (x: number, y: number) => ({ x: (x - v.x) / s, y: (y - v.y) / s });
    const corner = world(square.x, square.y);
    const mid = world(square.x + BADGE / 2, square.y + BADGE / 2);
    line.setAttribute("x2", String(mid.x));
    line.setAttribute("y2", String(mid.y));
    Object.entries({ x: corner.x, y: corner.y, width: BADGE / s, height: BADGE / s, rx: 4 / s }).forEach(([k, n]) => rect.setAttribute(k, String(n)));
    text.setAttribute("x", String(mid.x));
    text.setAttribute("y", String(mid.y + 4.5 / s));
    text.textContent = "补";
    text.style.fontSize = `${13 / s}px`;
  }
}

interface Drawn {
  el: SVGGElement;
  kind: string;
  n: number;
  cx: number;
  cy: number;
  r: number;
}

/** Re-sizes discs and re-seats labels of a drawn map for the view's scale. */
export function reseat(svg: SVGSVGElement, v: View, size: Size): void {
  const s = v.s;
  svg.classList.toggle("is-small", s < SMALL);
  svg.classList.toggle("is-dots", s < DOTS);
  const drawn: Drawn[] = [];
  for (const el of svg.querySelectorAll<SVGGElement>(".gm-node")) {
    const circle = el.querySelector("circle");
    if (!circle) continue;
    const kind = /is-(next|fixed|chosen|other)/.exec(el.getAttribute("class") ?? "")?.[1] ?? "other";
    const base = Number(circle.dataset.r ?? circle.getAttribute("r"));
    circle.dataset.r = String(base);
    const r = discRadius(kind, base, s);
    circle.setAttribute("r", String(r / s));
    const [cx, cy] = [Number(circle.getAttribute("cx")), Number(circle.getAttribute("cy"))];
    // Numbers stay legible in a disc kept readable: at least 9 screen pixels.
    const num = el.querySelector<SVGTextElement>(".gm-num");
    const font = Math.max(11, 9 / s);
    num?.setAttribute("y", String(cy + font * 0.36));
    num?.style.setProperty("font-size", `${font}px`);
    drawn.push({ el, kind, n: Number(el.dataset.node?.split("-")[0]), cx: cx * s + v.x, cy: cy * s + v.y, r });
  }
  const taken: Box[] = drawn.map((d) => ({ x: d.cx - d.r, y: d.cy - d.r, w: 2 * d.r, h: 2 * d.r }));
  const lines = [...svg.querySelectorAll<SVGLineElement>(".gm-line")].map((l) => {
    const at = (k: string) => Number(l.getAttribute(k)) * s;
    return {
      a: { x: at("x1") + v.x, y: at("y1") + v.y },
      b: { x: at("x2") + v.x, y: at("y2") + v.y },
      faint: /is-(old|ghost|bypassed)/.test(l.getAttribute("class") ?? ""),
    };
  });
  // A seat touching no line is best, then one touching only faint lines; one on a strong line is none.
  const touch = (b: Box) => (lines.some((l) => !l.faint && segHitsBox(l.a, l.b, b, 0)) ? 2 : lines.some((l) => segHitsBox(l.a, l.b, b, 0)) ? 1 : 0);
  const narrow = size.w < 560;
  for (const d of seatOrder(drawn)) {
    const label = d.el.querySelector<SVGTextElement>(".gm-label");
    if (!label) continue;
    label.dataset.x ??= label.getAttribute("x") ?? "0";
    label.dataset.y ??= label.getAttribute("y") ?? "0";
    label.style.display = "";
    if (s >= SMALL) {
      label.setAttribute("x", label.dataset.x);
      label.setAttribute("y", label.dataset.y);
      label.style.fontSize = "";
      continue;
    }
    const w = textWidth(label.textContent ?? "", LABEL_PX);
    const own = (b: Box) => b.x === d.cx - d.r && b.w === 2 * d.r && b.y === d.cy - d.r;
    const free = seats(d.cx, d.cy, d.r, w).filter(
      (b) => (!narrow || (b.x >= 0 && b.y >= 0 && b.x + b.w <= size.w && b.y + b.h <= size.h)) && !taken.some((t) => !own(t) && overlaps(t, b)),
    );
    const seat = free.find((b) => touch(b) === 0) ?? free.find((b) => touch(b) === 1);
    if (!seat || s < DOTS) {
      label.style.display = "none";
      continue;
    }
    taken.push(seat);
    label.setAttribute("x", String((seat.x + 3 - v.x) / s));
    label.setAttribute("y", String((seat.y + LABEL_H - 4 - v.y) / s));
    label.style.fontSize = `${LABEL_PX / s}px`;
  }
  reseatNotes(svg, v, taken, lines);
}
