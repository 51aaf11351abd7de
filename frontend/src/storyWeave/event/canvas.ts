// Drawing the event canvas: the ruler strips, scene bars and gaps, the beat
// columns of expanded scenes and the wires between beats. A resize preview
// moves the drawn bars only (positions, captions, ruler), never rebuilds them.
import { ticks } from "../scene/ticks";
import { sceneRangeText, span } from "../scene/time";
import { shownSpan } from "./duration";
import { type BookEvent, linksOf, type SceneBook, sceneOrder } from "./book";
import { type Layout, layoutEvent, type LayoutInput, type Piece } from "./layout";
import { type Marks, relationMarks } from "./relmarks";
import { closedWires, type Geometry, lowest, rowsOf } from "./relwires";
import { wireLabel } from "./relations";

const BAR_TOP = 34;
const BAR_HEIGHT = 46;
const ROW_HEIGHT = 66;
const BEATS_TOP = BAR_TOP + BAR_HEIGHT + 12;
const GEOMETRY: Geometry = { barBottom: BAR_TOP + BAR_HEIGHT, beatsTop: BEATS_TOP, row: ROW_HEIGHT };

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const two = (n: number) => String(n).padStart(2, "0");

export interface CanvasState {
  expanded: ReadonlySet<string>;
  current: string | null;
  linking: string | null;
  marked: string | null;
  /** Relation marks of the drawn event (filled in by drawCanvas). */
  marks?: Marks;
}

function strip(p: Piece): string {
  return ticks(p.a, p.b, p.w)
    .filter((t) => t.label !== null)
    .map((t) => `<span class="ep-tick" style="left:${t.x.toFixed(1)}px">${esc(t.label!)}</span>`)
    .join("");
}

function ruler(p: Piece): string {
  return `<div class="ep-strip" data-strip="${esc(p.key)}" style="left:${p.x}px;width:${p.w}px">${strip(p)}</div>`;
}

function caption(p: Piece): string {
  const s = p.scene!;
  const count = s.beats.length ? `${s.beats.length} 节拍` : "暂无节拍";
  const range = p.w > 420 ? ` · ${sceneRangeText(p.a, p.b)}` : "";
  return `${p.expanded ? "⌃" : "⌄"} ${count}${range}`;
}

function bar(p: Piece, index: number, state: CanvasState): string {
  const s = p.scene!;
  const current = state.current === s.id ? " is-current" : "";
  return (
    `<div class="ep-bar${current}${p.expanded ? " is-open" : ""}" data-scene="${esc(s.id)}" role="group" tabindex="0" style="left:${p.x}px;width:${p.w}px" aria-label="${esc(`${s.name} · ${sceneRangeText(p.a, p.b)} · ${shownSpan(p.a, p.b, s.entered)}`)}">` +
    `<span class="ep-edge ep-edge-start" data-edge="start" aria-hidden="true"></span>` +
    `<button type="button" class="ep-num" data-toggle="${esc(s.id)}" aria-label="${esc(`展开或收起 · ${s.name}`)}">${two(index + 1)}</button>` +
    `<button type="button" class="ep-menu" data-scene-menu="${esc(s.id)}" aria-label="${esc(`场景菜单 · ${s.name}`)}">···</button>` +
    `${state.marks?.handle(s.id, s.name) ?? ""}${p.expanded ? "" : (state.marks?.ports(s.id) ?? "")}` +
    `<strong class="ep-name">${esc(s.name)}</strong><span class="ep-caption" data-caption>${esc(caption(p))}</span>` +
    `<span class="ep-edge ep-edge-end" data-edge="end" aria-hidden="true"></span></div>`
  );
}

function gap(p: Piece): string {
  const text = span(p.a, p.b);
  const label = text.length * 9 + 6 <= p.w ? text : "⋯";
  return `<button type="button" class="ep-gap" data-gap="${esc(p.key)}" style="left:${p.x}px;width:${p.w}px" title="${esc(`${text}空档 · 点击调整或插入场景`)}">${esc(label)}</button>`;
}

function beats(p: Piece, state: CanvasState): string {
  const s = p.scene!;
  const rows = s.beats
    .map(
      (b, i) =>
        `<li class="ep-beat${state.marked === b.id ? " is-marked" : ""}${state.linking === b.id ? " is-linking" : ""}" data-beat-row="${esc(b.id)}">` +
        `${state.marks?.beat(b.id).left ?? ""}<span class="ep-beat-num">${i + 1}</span>` +
        `<textarea data-beat="${esc(b.id)}" rows="2" placeholder="空节拍 · 补写内容" aria-label="${esc(`第 ${i + 1} 拍 · ${s.name}`)}">${esc(b.text)}</textarea>` +
        `<span class="ep-beat-tools"><button type="button" data-link-from="${esc(b.id)}" title="从这一拍建立关联" aria-label="${esc(`关联第 ${i + 1} 拍 · ${s.name}`)}">↗</button>` +
        `<button type="button" data-beat-up="${esc(b.id)}" title="上移一拍">↑</button><button type="button" data-beat-down="${esc(b.id)}" title="下移一拍">↓</button>` +
        `<button type="button" data-beat-delete="${esc(b.id)}" title="删除节拍" aria-label="${esc(`删除第 ${i + 1} 拍 · ${s.name}`)}">×</button>` +
        `<button type="button" data-beat-menu="${esc(b.id)}" title="${esc(`第 ${i + 1} 拍`)}" aria-label="${esc(`第 ${i + 1} 拍 · ${s.name} · 菜单`)}">···</button></span>${state.marks?.beat(b.id).right ?? ""}</li>`,
    )
    .join("");
  const add = s.beats.length ? "＋ 添加节拍" : "写下第一拍";
  return (
    `<div class="ep-beats" data-beats="${esc(s.id)}" style="left:${p.x}px;width:${p.w}px;top:${BEATS_TOP}px"><ol>${rows}</ol>` +
    `<button type="button" class="ep-add-beat" data-add-beat="${esc(s.id)}">${add}</button></div>`
  );
}

/** Wires of the links inside the event whose two beats are shown, as one SVG. */
function wires(book: SceneBook, event: BookEvent, layout: Layout, state: CanvasState, height: number, closed: string[]): string {
  const rowOf = rowsOf(layout, GEOMETRY);
  const paths: string[] = [...closed];
  let lane = 0;
  for (const l of linksOf(book, event)) {
    const a = rowOf.get(l.from.beat);
    const b = rowOf.get(l.to.beat);
    if (!a || !b) continue;
    const x1 = a.right;
    const x2 = b.x;
    // Each wire runs below both of its rows, 12 pixels under the one before it.
    const run = Math.min(
      height - 6,
      Math.max(Math.max(a.y, b.y) + ROW_HEIGHT / 2, lowest(layout, GEOMETRY, Math.min(x1, x2), Math.max(x1, x2))) + 8 + 12 * lane++,
    );
    const dim = state.linking && state.linking !== l.from.beat && state.linking !== l.to.beat ? " is-dim" : "";
    paths.push(
      `<path class="ep-wire${dim}" data-wire="${esc(l.id)}" tabindex="0" role="button" aria-label="${esc(`关联 · ${wireLabel(book, l)}`)}" d="M${x1} ${a.y}H${x1 + 10}V${run}H${x2 - 10}V${b.y}H${x2}" marker-end="url(#ep-head)"/>`,
    );
  }
  return (
    `<svg class="ep-wires" width="${layout.width}" height="${height}"><defs><marker id="ep-head" markerWidth="8" markerHeight="8" refX="7" refY="4" orient="auto">` +
    `<path d="M0 0L8 4L0 8z"/></marker></defs>${paths.join("")}</svg>`
  );
}

/** Draws the whole canvas; answers the layout it drew. */
export function drawCanvas(root: HTMLElement, book: SceneBook, event: BookEvent, input: LayoutInput, drawn: CanvasState): Layout {
  const state = { ...drawn, marks: relationMarks(book, event) };
  const layout = layoutEvent(event, input);
  const order = sceneOrder(event);
  const tallest = Math.max(0, ...layout.pieces.filter((p) => p.expanded).map((p) => p.scene!.beats.length + 1));
  const links = linksOf(book, event).length;
  const summary = closedWires(book, event, layout, GEOMETRY);
  const height = Math.max(335, BEATS_TOP + tallest * ROW_HEIGHT + 40 + links * 12 + 22, summary.bottom + 22);
  const parts: string[] = [`<div class="ep-ruler">${layout.pieces.map(ruler).join("")}</div>`];
  for (const p of layout.pieces) {
    if (!p.scene) parts.push(gap(p));
    else {
      parts.push(bar(p, order.indexOf(p.scene), state));
      if (p.expanded) parts.push(beats(p, state));
    }
  }
  parts.push(...summary.badges, wires(book, event, layout, state, height, summary.paths));
  root.innerHTML = parts.join("");
  drawnItems.delete(root);
  root.style.width = `${layout.width}px`;
  root.style.height = `${height}px`;
  return layout;
}

interface Drawn {
  el: HTMLElement;
  key: string;
  kind: "scene" | "gap" | "strip" | "beats";
  x: number;
  w: number;
}

/** What the last full draw put on each canvas, so a preview touches only what moved. */
const drawnItems = new WeakMap<HTMLElement, Drawn[]>();

function collect(root: HTMLElement): Drawn[] {
  const out: Drawn[] = [];
  for (const el of root.querySelectorAll<HTMLElement>("[data-scene],[data-gap],[data-strip],[data-beats]")) {
    const d = el.dataset;
    const kind = d.scene !== undefined ? "scene" : d.gap !== undefined ? "gap" : d.strip !== undefined ? "strip" : "beats";
    out.push({ el, key: (d.scene ?? d.gap ?? d.strip ?? d.beats)!, kind, x: parseFloat(el.style.left), w: parseFloat(el.style.width) });
  }
  return out;
}

/** Moves the drawn bars, gaps, strips and beat columns to a layout with the same pieces. */
export function placeCanvas(root: HTMLElement, layout: Layout): void {
  let items = drawnItems.get(root);
  if (!items) drawnItems.set(root, (items = collect(root)));
  for (const item of items) {
    const p = layout.byKey.get(item.key);
    if (!p) continue;
    const resized = p.w !== item.w;
    if (p.x !== item.x) item.el.style.left = `${p.x}px`;
    if (!resized) continue;
    item.el.style.width = `${p.w}px`;
    if (item.kind === "scene") {
      const cap = item.el.querySelector<HTMLElement>("[data-caption]");
      if (cap) cap.textContent = caption(p);
    } else if (item.kind === "strip") item.el.innerHTML = strip(p);
    [item.x, item.w] = [p.x, p.w];
  }
  for (const item of items) {
    const p = layout.byKey.get(item.key);
    if (p) item.x = p.x;
  }
  root.style.width = `${layout.width}px`;
}
