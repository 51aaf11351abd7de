// The units view drawn as HTML text: a ruler over the parts, each part with
// its head and one column of cards per unit; and its drop targets.
import type { Part } from "../model/types";
import { esc, RAIL_WIDTH } from "./chapters";
import { partName, unitName } from "./names";
import { written, type Stretch } from "./near";
import { unitBounds } from "./order";
import type { ReadingTarget } from "./targets";
import { PART_GAP, unitColumns, unitsRuler, type UnitsLayout } from "./units";

const RULER_H = 22;
const HEAD_H = 30;
const COLUMN_HEAD_H = 26;
const CARD_H = 64;
/** Where the cards begin below the top of the content. */
const CARDS_TOP = RULER_H + HEAD_H + COLUMN_HEAD_H;

export interface UnitsGeometry {
  parts: { left: number; width: number; columns: { unitId: string | null; left: number; width: number; ids: string[] }[] }[];
  height: number;
  width: number;
}

export interface UnitsInput {
  parts: Part[];
  sizes: number[];
  offsets: number[];
  layout: UnitsLayout;
  unit: string;
  nameOf(factId: string): string;
  toneOf(factId: string): string;
  selected: ReadonlySet<string>;
  primary: string | null;
  selectedPart: string | null;
  selectedUnit: string | null;
  /**
   * The stretch of content pixels (left to right) to write cards and ruler
   * marks for; the parts and unit heads are always written, the geometry
   * holds every card. All cards when absent.
   */
  visible?: Stretch | null;
}

export function drawUnits(input: UnitsInput): { html: string; geometry: UnitsGeometry } {
  const out: string[] = [];
  const geometry: UnitsGeometry = { parts: [], height: CARDS_TOP + CARD_H + 16, width: 0 };
  let left = RAIL_WIDTH + 20;
  let lastLabel = -Infinity;
  input.parts.forEach((part, pi) => {
    const width = input.layout.widths[pi];
    const size = input.sizes[pi];
    const ruler = unitsRuler(input.offsets[pi], size, width);
    const pitch = width / Math.max(1, size);
    for (const c of ruler.labels) {
      const x = left + c * pitch;
      if (!written(input.visible, x, x + 1)) continue;
      const gap = Math.max(54, 29 + 7 * String(input.offsets[pi] + c + 1).length);
      // A part's first label gives way to the previous part's last one.
      if (x - lastLabel < gap) continue;
      lastLabel = x;
      out.push(`<span class="rd-mark" style="top:0;left:${x}px">第${input.offsets[pi] + c + 1}${input.unit}</span>`);
    }
    const pressed = input.selectedPart === part.id;
    out.push(
      `<div class="rd-upart${pressed ? " is-selected" : ""}" data-part-index="${pi}" style="left:${left}px;top:${RULER_H}px;width:${width}px">` +
        `<button type="button" class="rd-part-head" data-part="${esc(part.id)}" aria-pressed="${pressed}"><span class="rd-part-name" data-part-title>${esc(partName(part))}</span><span class="rd-count">${size}${input.unit}</span></button>`,
    );
    const columns = unitColumns(part);
    const inner = width - 8 - 3 * Math.max(0, columns.length - 1);
    const weight = columns.reduce((s, c) => s + Math.max(1, c.tellings), 0);
    let x = 4;
    const drawnColumns: UnitsGeometry["parts"][number]["columns"] = [];
    for (const column of columns) {
      const cw = (inner * Math.max(1, column.tellings)) / weight;
      const record = part.units.find((u) => u.id === column.unitId);
      const bounds = unitBounds(part, column.unitId);
      const list = part.occurrences.slice(bounds.start, bounds.end);
      const head =
        column.unitId === null
          ? `<span class="rd-ucol-head">未分段</span>`
          : `<button type="button" class="rd-ucol-head" data-unit="${esc(column.unitId)}" data-part-index="${pi}" aria-pressed="${input.selectedUnit === column.unitId}">${esc(unitName(record))}</button>`;
      const cardWidth = list.length > 0 ? cw / list.length : cw;
      const shown = shownCards(input.visible, left + x, cardWidth, list.length);
      const cards: string[] = [];
      for (let k = shown.first; k < shown.end; k++) {
        const t = list[k];
        const name = input.nameOf(t.factId);
        const cls = `rd-card${input.selected.has(t.id) ? " is-selected" : ""}${input.primary === t.id ? " is-primary" : ""}`;
        cards.push(
          `<button type="button" class="${cls}" data-occ="${esc(t.id)}" data-occurrence="${esc(t.id)}" data-part-index="${pi}" data-index="${bounds.start + k}" aria-pressed="${input.selected.has(t.id)}" title="${esc(name)}" style="left:${k * cardWidth}px;width:${Math.max(1, cardWidth - 3)}px;--tone:${input.toneOf(t.factId)}"><span class="rd-name">${esc(name)}</span></button>`,
        );
      }
      out.push(
        `<div class="rd-ucol" data-lane="${esc(column.unitId ?? "")}" style="left:${x}px;width:${cw}px">${head}<div class="rd-cards">${cards.join("")}</div></div>`,
      );
      drawnColumns.push({ unitId: column.unitId, left: left + x, width: cw, ids: list.map((t) => t.id) });
      x += cw + 3;
    }
    out.push("</div>");
    geometry.parts.push({ left, width, columns: drawnColumns });
    left += width + PART_GAP;
  });
  geometry.width = left + 54;
  return { html: out.join(""), geometry };
}

/** The cards [first, end) of a column starting at content x `left` that fall in the written stretch. */
function shownCards(visible: Stretch | null | undefined, left: number, cardWidth: number, count: number): { first: number; end: number } {
  if (!visible || cardWidth <= 0) return { first: 0, end: count };
  const end = Math.max(0, Math.min(count, Math.ceil((visible.to - left) / cardWidth)));
  const first = Math.min(end, Math.max(0, Math.floor((visible.from - left) / cardWidth)));
  return { first, end };
}

/** A card's box in content pixels, drawn or not. */
export function unitCardBox(g: UnitsGeometry, id: string): { left: number; top: number; width: number; height: number } | null {
  for (const part of g.parts)
    for (const column of part.columns) {
      const k = column.ids.indexOf(id);
      if (k < 0) continue;
      const width = column.width / column.ids.length;
      return { left: column.left + k * width, top: CARDS_TOP, width, height: CARD_H };
    }
  return null;
}

/** The drop target of the units view at a content x (the lane under the pointer, cards by their middles). */
export function unitsTarget(
  kind: "fact" | "tellings" | "part",
  parts: Part[],
  g: UnitsGeometry,
  x: number,
  y: number,
  moving: ReadonlySet<string>,
  nameOf: (id: string) => string,
): ReadingTarget | null {
  if (x < RAIL_WIDTH) return null;
  const pi = g.parts.findIndex((p) => x >= p.left && x < p.left + p.width);
  if (kind === "part") {
    if (pi < 0) return null;
    const p = g.parts[pi];
    const after = x >= p.left + p.width / 2;
    const index = after ? pi + 1 : pi;
    return { target: { partIndex: index, index: 0, hint: null }, x: after ? p.left + p.width : p.left, row: 0, label: `放到第${index + 1}篇` };
  }
  if (pi < 0) {
    if (kind !== "fact") return null;
    let index = g.parts.findIndex((p) => p.left + p.width / 2 > x);
    if (index < 0) index = parts.length;
    return { target: { partIndex: index, newPart: true, index: 0, hint: null }, x, row: 0, label: "新建篇章并加入事件" };
  }
  const part = parts[pi];
  const geo = g.parts[pi];
  const inHead = y < RULER_H + HEAD_H;
  const column = inHead ? null : geo.columns.find((c) => x >= c.left && x < c.left + c.width + 3);
  const list = part.occurrences.filter((t) => !moving.has(t.id));
  if (!column) {
    return { target: { partIndex: pi, index: list.length, hint: null }, x: geo.left + geo.width, row: 0, label: `放进「${partName(part)}」` };
  }
  const cards = column.ids.filter((id) => !moving.has(id));
  const cardWidth = column.width / Math.max(1, column.ids.length);
  let k = column.ids.filter((id) => !moving.has(id)).findIndex((id) => column.left + (column.ids.indexOf(id) + 0.5) * cardWidth > x);
  if (k < 0) k = cards.length;
  const start = unitBounds(part, column.unitId, list).start;
  const unitRecord = part.units.find((u) => u.id === column.unitId);
  const where = column.unitId === null ? partName(part) : unitName(unitRecord);
  let label = `放进「${where}」`;
  if (cards.length > 0) {
    const neighbour = list.find((t) => t.id === cards[Math.min(k, cards.length - 1)]);
    label = `放到「${nameOf(neighbour!.factId)}」${k < cards.length ? "之前" : "之后"}`;
  }
  const at = column.left + (k < cards.length ? column.ids.indexOf(cards[k]) * cardWidth : column.width);
  return { target: { partIndex: pi, index: start + k, hint: null, unitId: column.unitId }, x: at, row: 0, label };
}
