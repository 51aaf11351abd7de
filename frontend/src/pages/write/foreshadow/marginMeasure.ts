// The margin's measuring: where each passage's underline runs under the
// editor's lines, where each note stands in the lane, and the heights of the
// drawn notes that the next layout stacks by.
import type { EditorView } from "@tiptap/pm/view";
import { offsetToPos } from "../editor/ChapterEditor";
import {
  buildNotes,
  clueKey,
  laneHeight,
  lineSegment,
  mergeSegments,
  placeNotes,
  revealKey,
  rowOf,
  type HitBox,
  type Placed,
  type Segment,
} from "./marginLayout";
import type { MarginRecords } from "./tracking";

export interface Layout {
  notes: Placed[];
  segments: Segment[];
  hits: HitBox[];
  height: number;
  missingTop: number;
  areaLeft: number;
  areaTop: number;
  areaWidth: number;
}

export const EMPTY_LAYOUT: Layout = { notes: [], segments: [], hits: [], height: 0, missingTop: 0, areaLeft: 0, areaTop: 0, areaWidth: 0 };

/** What the last drawn lane measured: each note's face, the missing box, the open note's bottom. */
export interface DrawnSizes {
  heights: Map<string, number>;
  missingHeight: number | undefined;
  openBottom: number | null;
}

export function cssNumber(el: Element, name: string, fallback: number): number {
  const raw = getComputedStyle(el).getPropertyValue(name).trim();
  const n = parseFloat(raw);
  return Number.isFinite(n) ? n : fallback;
}

export function cssMs(el: Element, name: string, fallback: number): number {
  const raw = getComputedStyle(el).getPropertyValue(name).trim();
  const n = parseFloat(raw);
  if (!Number.isFinite(n)) return fallback;
  return raw.endsWith("ms") ? n : raw.endsWith("s") ? n * 1000 : n;
}

/** The margin's layout from the editor's lines as they are drawn now. */
export function measureLayout(view: EditorView, host: HTMLElement, shown: MarginRecords, drawn: DrawnSizes): Layout {
  const dom = view.dom;
  const area = dom.getBoundingClientRect();
  const hostRect = host.getBoundingClientRect();
  const measures = {
    top: area.top,
    left: area.left,
    right: area.right,
    fontSize: cssNumber(dom, "font-size", 18) || 18,
    underlineOffset: cssNumber(dom, "--entity-underline-offset", 5),
  };
  const segments: Segment[] = [];
  const hits: HitBox[] = [];
  const levels = new Map<string, number>();
  const doc = view.state.doc;
  const lineOf = (key: string, kind: "clue" | "reveal", start: number, end: number) => {
    const from = offsetToPos(doc, start);
    const to = offsetToPos(doc, end);
    let level: number | null = null;
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.type.name !== "paragraph") return true;
      const para = view.nodeDOM(pos) as HTMLElement | null;
      if (!para || !(para instanceof HTMLElement)) return false;
      const a = Math.max(from, pos + 1);
      const b = Math.min(to, pos + 1 + node.content.size);
      if (b <= a) return false;
      let range: Range;
      try {
        const s = view.domAtPos(a);
        const e = view.domAtPos(b);
        range = document.createRange();
        range.setStart(s.node, s.offset);
        range.setEnd(e.node, e.offset);
      } catch {
        return false;
      }
      const pRect = para.getBoundingClientRect();
      const lh = parseFloat(getComputedStyle(para).lineHeight) || measures.fontSize * 1.8;
      const padTop = parseFloat(getComputedStyle(para).paddingTop) || 0;
      for (const r of Array.from(range.getClientRects())) {
        if (r.width <= 0 || r.height <= 0) continue;
        const row = rowOf(r.top, pRect.top + padTop, lh);
        const made = lineSegment(key, kind, { top: r.top, bottom: r.bottom, left: r.left, right: r.right, ...row }, measures);
        if (!made) continue;
        segments.push(made.segment);
        hits.push(made.hit);
        level = level === null ? made.segment.y : Math.min(level, made.segment.y);
      }
      return false;
    });
    return level;
  };
  for (const r of shown.clues) {
    const y = lineOf(clueKey(r.clueId), "clue", r.start, r.end);
    if (y !== null) levels.set(`${clueKey(r.clueId)}@${r.start}`, y);
  }
  for (const r of shown.reveals) {
    const y = lineOf(revealKey(r.story.id), "reveal", r.start, r.end);
    if (y !== null) levels.set(`${revealKey(r.story.id)}@${r.start}`, y);
  }
  const notes = placeNotes(
    buildNotes(shown, (key, start) => levels.get(`${key}@${start}`) ?? null),
    (key) => drawn.heights.get(key),
  );
  const { height, missingTop } = laneHeight(notes, shown.deleted + shown.unlocated > 0, drawn.missingHeight, drawn.openBottom);
  return {
    notes,
    segments: mergeSegments(segments),
    hits,
    height,
    missingTop,
    areaLeft: area.left - hostRect.left + host.scrollLeft,
    areaTop: area.top - hostRect.top + host.scrollTop,
    areaWidth: area.width,
  };
}

/** Reads the drawn notes' sizes into `drawn`; true when any changed. */
export function readDrawnSizes(el: HTMLElement, drawn: DrawnSizes): boolean {
  let changed = false;
  for (const node of Array.from(el.querySelectorAll<HTMLElement>("[data-note-key]"))) {
    const key = node.dataset.noteKey!;
    // The note without its dropped-down detail part: its face, the note's padding and border.
    const face = node.querySelector<HTMLElement>(".fs-note-face");
    const style = getComputedStyle(node);
    const h = face
      ? Math.ceil(face.offsetTop + face.offsetHeight + (parseFloat(style.paddingBottom) || 0) + (parseFloat(style.borderBottomWidth) || 0))
      : node.offsetHeight;
    if (h > 0 && drawn.heights.get(key) !== h) {
      drawn.heights.set(key, h);
      changed = true;
    }
  }
  const missing = el.querySelector<HTMLElement>(".fs-missing");
  if (missing && missing.offsetHeight > 0 && drawn.missingHeight !== missing.offsetHeight) {
    drawn.missingHeight = missing.offsetHeight;
    changed = true;
  }
  const open = el.querySelector<HTMLElement>(".fs-note.is-open .fs-note-detail");
  const bottom = open ? open.offsetTop + open.offsetHeight + (open.closest<HTMLElement>(".fs-note")?.offsetTop ?? 0) : null;
  if (bottom !== drawn.openBottom) {
    drawn.openBottom = bottom;
    changed = true;
  }
  return changed;
}
