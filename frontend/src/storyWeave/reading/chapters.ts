// The chapter view drawn as HTML text: rows with their rail and ruler, the
// part pieces, the telling pieces and the unit bands, plus the geometry the
// zone needs to find drop targets and grips under the pointer.
import type { Part } from "../model/types";
import { chapterRange, partName, unitName } from "./names";
import type { Stretch } from "./near";
import {
  cutIntoRows,
  partStyle,
  rowHint,
  rulerLabels,
  stackLevels,
  tellingStretches,
  tellingStyle,
  unitRuns,
  ROW_PADDING,
  type Piece,
  type RowLayout,
} from "./rows";

export const RAIL_WIDTH = 112;
const RULER_H = 18;
const HEAD_H = 22;
const LEVEL_H = 30;
const BAND_H = 16;
const ROW_GAP = 8;
/** A telling's height: its level less 2 px above and below (the style sheet has it too). */
const TELLING_H = LEVEL_H - 4;

type Box = { left: number; top: number; width: number; height: number };

const UNSAFE = /[&<>"']/;
// Most texts (every id) hold nothing to escape: testing first is cheaper than replacing.
export const esc = (s: string) => (UNSAFE.test(s) ? s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`) : s);

export interface DrawnTelling {
  id: string;
  part: number;
  index: number;
  name: string;
  tone: string;
  /** Chapters of the book, from 0. */
  first: number;
  last: number;
}

export interface RowGeometry {
  top: number;
  height: number;
  /** Top of the tellings' lane inside the row. */
  lane: number;
}

export interface ChapterView {
  rows: RowGeometry[];
  height: number;
  width: number;
  /** Pieces of each telling, in content pixels, for hit tests and the hint. */
  pieces: Map<string, { left: number; top: number; width: number; height: number }[]>;
  stackedParts: Set<number>;
  /** The markup of one row in its own container: its rail, ruler, part pieces, tellings and unit bands. */
  rowHtml(r: number): string;
}

export interface ChapterInput {
  parts: Part[];
  sizes: number[];
  offsets: number[];
  layout: RowLayout;
  unit: string;
  episodes: boolean;
  nameOf(factId: string): string;
  toneOf(factId: string): string;
  selected: ReadonlySet<string>;
  primary: string | null;
  selectedPart: string | null;
}

/** The rows [from, to) that overlap a stretch of content pixels (top to bottom); all of them without one. */
export function rowsIn(rows: RowGeometry[], stretch: Stretch | null): { from: number; to: number } {
  if (!stretch) return { from: 0, to: rows.length };
  // The first row ending below the stretch's top, by halving: rows run down in order.
  let from = 0;
  let hi = rows.length;
  while (from < hi) {
    const mid = (from + hi) >> 1;
    if (rows[mid].top + rows[mid].height <= stretch.from) from = mid + 1;
    else hi = mid;
  }
  let to = from;
  while (to < rows.length && rows[to].top < stretch.to) to++;
  return { from, to };
}

const openers = new Map<string, string>();
/** A telling button's opening up to its id, one per style and marks. */
function opener(style: string, marks: string): string {
  const key = style + marks;
  let found = openers.get(key);
  if (!found) openers.set(key, (found = `<button type="button" class="rd-tell rd-${style}${marks}" data-occ="`));
  return found;
}

/** What a row holds besides its rail and ruler, in drawing order. */
type RowItem =
  | { kind: "part"; pi: number; piece: Piece }
  | { kind: "telling"; pi: number; ti: number; piece: Piece; box: Box; nth: number }
  | { kind: "band"; pi: number; unitId: string; piece: Piece };

/**
 * Lays the chapter view out: every row's and every telling's geometry at
 * once, and each row's items, whose markup is written only when the zone
 * asks for that row.
 */
export function drawChapters(input: ChapterInput): ChapterView {
  const { parts, sizes, offsets, layout, unit } = input;
  const cell = layout.cell;
  const x0 = RAIL_WIDTH + ROW_PADDING;
  const levels = parts.map((p) => (input.episodes ? stackLevels(p.occurrences) : { levels: p.occurrences.map(() => 0), count: 1 }));
  const rowLevels = layout.rows.map((row) => {
    let most = 1;
    parts.forEach((_, i) => {
      if (offsets[i] < row.end && offsets[i] + sizes[i] > row.start) most = Math.max(most, levels[i].count);
    });
    return most;
  });
  const banded = cell >= 52;
  const rows: RowGeometry[] = [];
  let top = 0;
  for (const n of rowLevels) {
    const height = RULER_H + HEAD_H + n * LEVEL_H + (banded ? BAND_H : 0) + ROW_GAP;
    rows.push({ top, height, lane: RULER_H + HEAD_H });
    top += height;
  }
  const items: RowItem[][] = rows.map(() => []);
  const pieces = new Map<string, { left: number; top: number; width: number; height: number }[]>();
  const stackedParts = new Set<number>();
  const stretches = parts.map((part, pi) => tellingStretches(part.occurrences, levels[pi].count > 1));
  parts.forEach((part, pi) => {
    if (levels[pi].count > 1) stackedParts.add(pi);
    for (const piece of cutIntoRows(layout, offsets[pi], offsets[pi] + sizes[pi])) items[piece.row].push({ kind: "part", pi, piece });
    const list = part.occurrences;
    for (let ti = 0; ti < list.length; ti++) {
      const s = stretches[pi][ti];
      const levelTop = levels[pi].levels[ti] * LEVEL_H + 2;
      const drawn: Box[] = [];
      for (const piece of cutIntoRows(layout, offsets[pi] + s.left, offsets[pi] + s.right)) {
        const g = rows[piece.row];
        const box = {
          left: x0 + piece.left * cell + 1,
          top: g.top + g.lane + levelTop,
          width: Math.max(1, (piece.right - piece.left) * cell - 2),
          height: TELLING_H,
        };
        drawn.push(box);
        items[piece.row].push({ kind: "telling", pi, ti, piece, box, nth: drawn.length });
      }
      pieces.set(list[ti].id, drawn);
    }
    if (banded) {
      for (const run of unitRuns(part)) {
        const from = offsets[pi] + stretches[pi][run.first].left;
        const to = offsets[pi] + stretches[pi][run.last].right;
        for (const piece of cutIntoRows(layout, from, to)) items[piece.row].push({ kind: "band", pi, unitId: run.unitId, piece });
      }
    }
  });
  // A record told many times is named and coloured once per draw.
  const seen = new Map<string, { text: string; tail: string }>();
  const looks = (factId: string) => {
    let found = seen.get(factId);
    if (!found) seen.set(factId, (found = { text: esc(input.nameOf(factId)), tail: `px;--tone:${input.toneOf(factId)}">` }));
    return found;
  };
  const many = layout.rows.length > 1;
  const partAttrs = (pi: number, pressed: boolean) => `" data-part-index="${pi}" aria-pressed="${pressed}" aria-label="`;

  const frame = (r: number, out: string[]) => {
    const row = layout.rows[r];
    const g = rows[r];
    const range = chapterRange(row.start + 1, row.end, unit);
    out.push(
      `<div class="rd-rail" style="top:${g.top}px;height:${g.height - ROW_GAP}px"><strong>${range}</strong><span>${rowHint(r, layout.rows.length)}</span>${many ? `<span>${row.count}${unit}</span>` : ""}</div>`,
    );
    const ruler = rulerLabels(row, cell)
      .map((c) => `<span class="rd-mark" style="top:${g.top}px;left:${x0 + (c - row.start) * cell}px">${cell >= 52 ? `第${c + 1}${unit}` : c + 1}</span>`)
      .join("");
    out.push(`<div class="rd-ruler" style="top:${g.top}px;left:${x0}px;width:${row.count * cell}px;--cell:${cell}px"></div>${ruler}`);
    out.push(
      r === layout.rows.length - 1
        ? `<div class="rd-tail" data-rd-tail title="拖入事件可新建篇章" style="top:${g.top + RULER_H}px;left:${x0 + row.count * cell}px;height:${g.height - RULER_H - ROW_GAP}px"></div>`
        : `<div class="rd-next" title="接下一行" style="top:${g.top + RULER_H}px;left:${x0 + row.count * cell}px">↩</div>`,
    );
  };

  const partPiece = (pi: number, piece: Piece, g: RowGeometry) => {
    const part = parts[pi];
    const width = (piece.right - piece.left) * cell;
    const style = partStyle(width);
    const name = esc(partName(part));
    const label = piece.continued ? `◂ ${name}（续）` : `<span class="rd-part-name" data-part-title>${name}</span>`;
    const count = width >= 100 ? `<span class="rd-count">${sizes[pi]}${unit}</span>` : "";
    const pressed = input.selectedPart === part.id;
    return (
      `<div class="rd-part rd-${style}${pressed ? " is-selected" : ""}" data-part-index="${pi}" style="top:${g.top + RULER_H}px;left:${x0 + piece.left * cell}px;width:${width}px;height:${g.height - RULER_H - ROW_GAP}px">` +
      `<button type="button" class="rd-part-head" data-part="${esc(part.id)}" aria-pressed="${pressed}" title="${name}">${style === "block" ? "" : label}${count}${piece.cut ? "<span>▸</span>" : ""}</button></div>`
    );
  };

  const telling = (item: Extract<RowItem, { kind: "telling" }>) => {
    const { pi, piece, box } = item;
    const t = parts[pi].occurrences[item.ti];
    const name = looks(t.factId);
    const first = offsets[pi] + t.from + 1;
    const last = offsets[pi] + t.from + t.span;
    const range = first === last ? `第${first}${unit}` : `第${first}–${last}${unit}`;
    const selected = input.selected.has(t.id);
    const marks = selected ? (input.primary === t.id ? " is-selected is-primary" : " is-selected") : input.primary === t.id ? " is-primary" : "";
    const style = tellingStyle(box.width + 2);
    const text = item.nth > 1 ? `${name.text}（续）` : name.text;
    const inner =
      (piece.continued ? "◂" : "") +
      (style === "full"
        ? `<span class="rd-name">${text}</span><span class="rd-range">${range}</span>`
        : style === "name"
          ? `<span class="rd-name">${text}</span>`
          : "") +
      (piece.cut ? "▸" : "");
    // Joined from few pieces: the final join copies each piece of each nested text.
    return (
      opener(style, marks) +
      esc(t.id) +
      partAttrs(pi, selected) +
      name.text +
      " · " +
      range +
      '" style="left:' +
      box.left +
      "px;top:" +
      box.top +
      "px;width:" +
      box.width +
      name.tail +
      inner +
      "</button>"
    );
  };

  const band = (pi: number, unitId: string, piece: Piece, g: RowGeometry) => {
    const name = esc(unitName(parts[pi].units.find((u) => u.id === unitId)));
    return `<button type="button" class="rd-band" data-unit="${esc(unitId)}" data-part-index="${pi}" style="top:${g.top + g.height - ROW_GAP - BAND_H}px;left:${x0 + piece.left * cell}px;width:${(piece.right - piece.left) * cell}px">${piece.continued ? `${name}（续）` : name}</button>`;
  };

  const rowHtml = (r: number) => {
    const g = rows[r];
    const out = [`<div class="rd-row" data-rd-row="${r}">`];
    frame(r, out);
    for (const item of items[r])
      out.push(item.kind === "telling" ? telling(item) : item.kind === "part" ? partPiece(item.pi, item.piece, g) : band(item.pi, item.unitId, item.piece, g));
    out.push("</div>");
    return out.join("");
  };
  const width = x0 + layout.widest * cell + 40 + ROW_PADDING;
  return { rows, height: top, width, pieces, stackedParts, rowHtml };
}
