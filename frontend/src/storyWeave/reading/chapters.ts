// The chapter view drawn as HTML text: rows with their rail and ruler, the
// part pieces, the telling pieces and the unit bands, plus the geometry the
// zone needs to find drop targets and grips under the pointer.
import type { Part } from "../model/types";
import { chapterRange, partName, unitName } from "./names";
import { written } from "./near";
import { cutIntoRows, partStyle, rowHint, rulerLabels, stackLevels, tellingStretches, tellingStyle, unitRuns, ROW_PADDING, type RowLayout } from "./rows";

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
  html: string;
  rows: RowGeometry[];
  height: number;
  width: number;
  /** Pieces of each telling, in content pixels, for hit tests and the hint. */
  pieces: Map<string, { left: number; top: number; width: number; height: number }[]>;
  stackedParts: Set<number>;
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
  /**
   * The stretch of content pixels (top to bottom) to write cards for; rows
   * outside it are left out of the markup but kept in the geometry. All rows
   * when absent.
   */
  visible?: { top: number; bottom: number } | null;
}

const openers = new Map<string, string>();
/** A telling button's opening up to its id, one per style and marks. */
function opener(style: string, marks: string): string {
  const key = style + marks;
  let found = openers.get(key);
  if (!found) openers.set(key, (found = `<button type="button" class="rd-tell rd-${style}${marks}" data-occ="`));
  return found;
}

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
  const out: string[] = [];
  const pieces = new Map<string, { left: number; top: number; width: number; height: number }[]>();
  const many = layout.rows.length > 1;
  const visible = input.visible ? { from: input.visible.top, to: input.visible.bottom } : null;
  const shown = (r: number) => written(visible, rows[r].top, rows[r].top + rows[r].height);
  layout.rows.forEach((row, r) => {
    if (!shown(r)) return;
    const g = rows[r];
    const range = chapterRange(row.start + 1, row.end, unit);
    out.push(
      `<div class="rd-rail" style="top:${g.top}px;height:${g.height - ROW_GAP}px"><strong>${range}</strong><span>${rowHint(r, layout.rows.length)}</span>${many ? `<span>${row.count}${unit}</span>` : ""}</div>`,
    );
    const ruler = rulerLabels(row, cell)
      .map((c) => `<span class="rd-mark" style="top:${g.top}px;left:${x0 + (c - row.start) * cell}px">${cell >= 52 ? `第${c + 1}${unit}` : c + 1}</span>`)
      .join("");
    out.push(`<div class="rd-ruler" style="top:${g.top}px;left:${x0}px;width:${row.count * cell}px;--cell:${cell}px"></div>${ruler}`);
    const last = r === layout.rows.length - 1;
    out.push(
      last
        ? `<div class="rd-tail" data-rd-tail title="拖入事件可新建篇章" style="top:${g.top + RULER_H}px;left:${x0 + row.count * cell}px;height:${g.height - RULER_H - ROW_GAP}px"></div>`
        : `<div class="rd-next" title="接下一行" style="top:${g.top + RULER_H}px;left:${x0 + row.count * cell}px">↩</div>`,
    );
  });
  const stackedParts = new Set<number>();
  // A record told many times is named and coloured once per draw.
  const seen = new Map<string, { text: string; tail: string }>();
  const looks = (factId: string) => {
    let found = seen.get(factId);
    if (!found) seen.set(factId, (found = { text: esc(input.nameOf(factId)), tail: `px;--tone:${input.toneOf(factId)}">` }));
    return found;
  };
  parts.forEach((part, pi) => {
    if (levels[pi].count > 1) stackedParts.add(pi);
    for (const piece of cutIntoRows(layout, offsets[pi], offsets[pi] + sizes[pi])) {
      if (!shown(piece.row)) continue;
      const g = rows[piece.row];
      const width = (piece.right - piece.left) * cell;
      const style = partStyle(width);
      const name = esc(partName(part));
      const label = piece.continued ? `◂ ${name}（续）` : `<span class="rd-part-name" data-part-title>${name}</span>`;
      const count = width >= 100 ? `<span class="rd-count">${sizes[pi]}${unit}</span>` : "";
      const pressed = input.selectedPart === part.id;
      out.push(
        `<div class="rd-part rd-${style}${pressed ? " is-selected" : ""}" data-part-index="${pi}" style="top:${g.top + RULER_H}px;left:${x0 + piece.left * cell}px;width:${width}px;height:${g.height - RULER_H - ROW_GAP}px">` +
          `<button type="button" class="rd-part-head" data-part="${esc(part.id)}" aria-pressed="${pressed}" title="${name}">${style === "block" ? "" : label}${count}${piece.cut ? "<span>▸</span>" : ""}</button></div>`,
      );
    }
    const stretches = tellingStretches(part.occurrences, levels[pi].count > 1);
    const list = part.occurrences;
    const partAttrs = [`" data-part-index="${pi}" aria-pressed="false" aria-label="`, `" data-part-index="${pi}" aria-pressed="true" aria-label="`];
    for (let ti = 0; ti < list.length; ti++) {
      const t = list[ti];
      const s = stretches[ti];
      const name = looks(t.factId);
      const first = offsets[pi] + t.from + 1;
      const last = offsets[pi] + t.from + t.span;
      const range = first === last ? `第${first}${unit}` : `第${first}–${last}${unit}`;
      const selected = input.selected.has(t.id);
      const marks = selected ? (input.primary === t.id ? " is-selected is-primary" : " is-selected") : input.primary === t.id ? " is-primary" : "";
      const id = esc(t.id);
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
        if (!shown(piece.row)) continue;
        const style = tellingStyle(box.width + 2);
        const text = drawn.length > 1 ? `${name.text}（续）` : name.text;
        const inner =
          (piece.continued ? "◂" : "") +
          (style === "full"
            ? `<span class="rd-name">${text}</span><span class="rd-range">${range}</span>`
            : style === "name"
              ? `<span class="rd-name">${text}</span>`
              : "") +
          (piece.cut ? "▸" : "");
        // Joined from few pieces: the final join copies each piece of each nested text.
        out.push(
          opener(style, marks) +
            id +
            partAttrs[selected ? 1 : 0] +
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
            "</button>",
        );
      }
      pieces.set(t.id, drawn);
    }
    if (banded) {
      for (const run of unitRuns(part)) {
        const unitRecord = part.units.find((u) => u.id === run.unitId);
        const from = offsets[pi] + stretches[run.first].left;
        const to = offsets[pi] + stretches[run.last].right;
        cutIntoRows(layout, from, to).forEach((piece) => {
          if (!shown(piece.row)) return;
          const g = rows[piece.row];
          const name = esc(unitName(unitRecord));
          out.push(
            `<button type="button" class="rd-band" data-unit="${esc(run.unitId)}" data-part-index="${pi}" style="top:${g.top + g.height - ROW_GAP - BAND_H}px;left:${x0 + piece.left * cell}px;width:${(piece.right - piece.left) * cell}px">${piece.continued ? `${name}（续）` : name}</button>`,
          );
        });
      }
    }
  });
  const width = x0 + layout.widest * cell + 40 + ROW_PADDING;
  return { html: out.join(""), rows, height: top, width, pieces, stackedParts };
}
