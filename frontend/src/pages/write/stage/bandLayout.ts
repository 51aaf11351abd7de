// Where the band draws its stages and mood cells: on the rows of the editor
// as they are rendered, so a block starts at the visual line its text starts
// on. Tops are measured from the top of the editor's scrolled content.
import { isFolded, moodBlocks, moodJunction, shownStages, type RowSteps } from "./stageOps";
import { snapBack } from "./stageText";
import type { ChapterMoodSpan, ChapterStage, ReaderMood } from "./stageTypes";

/** The row geometry of the editor at one moment. */
export interface EditorRows extends RowSteps {
  text: string;
  /** The screen top of the row that holds `offset`. */
  rowTop(offset: number): number;
  /** The start of the row under a height. */
  atY(y: number): number;
  /** The bottom of the last paragraph. */
  bottom(): number;
}

const paragraphStarts = (text: string) => {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
};

/** The paragraph holding `offset` (binary search over the starts). */
function paragraphOf(starts: number[], offset: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** Rows where every paragraph is one row of `lineHeight`: the geometry without a rendered editor. */
export function textRows(text: string, lineHeight = 24): EditorRows {
  const starts = paragraphStarts(text);
  const at = (offset: number) => paragraphOf(starts, snapBack(text, offset));
  return {
    text,
    rowStart: (o) => starts[at(o)],
    rowTop: (o) => at(o) * lineHeight,
    next: (o) => starts[at(o) + 1] ?? null,
    previous: (o) => (at(o) > 0 ? starts[at(o) - 1] : null),
    last: () => starts[starts.length - 1],
    atY: (y) => starts[Math.max(0, Math.min(starts.length - 1, Math.floor(y / lineHeight)))],
    bottom: () => starts.length * lineHeight,
  };
}

/**
 * The rows of the rendered editor: `root` holds one element per paragraph,
 * `scroller` is the element that scrolls it. Wrapped lines are found by the
 * tops of the characters' boxes, which only grow along a paragraph.
 */
export function domRows(root: HTMLElement, scroller: HTMLElement, text: string): EditorRows {
  const starts = paragraphStarts(text);
  const paras = [...root.children].filter((e): e is HTMLElement => e instanceof HTMLElement);
  const origin = scroller.getBoundingClientRect().top - scroller.scrollTop;
  const range = document.createRange();
  const lengthOf = (k: number) => (k + 1 < starts.length ? starts[k + 1] - 1 : text.length) - starts[k];
  const el = (k: number) => paras[Math.min(k, paras.length - 1)];
  const paraTop = (k: number) => el(k).getBoundingClientRect().top - origin;
  const tops = new Map<string, number>();
  // The top of character c of paragraph k, found in its text nodes.
  const charTop = (k: number, c: number): number => {
    const key = `${k}:${c}`;
    const cached = tops.get(key);
    if (cached !== undefined) return cached;
    let top = paraTop(k);
    const walker = document.createTreeWalker(el(k), NodeFilter.SHOW_TEXT);
    let left = c;
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      if (left < node.length) {
        range.setStart(node, left);
        range.setEnd(node, Math.min(node.length, left + 1));
        const rect = range.getClientRects()[0] ?? range.getBoundingClientRect();
        top = rect.top - origin;
        break;
      }
      left -= node.length;
    }
    tops.set(key, top);
    return top;
  };
  // Line boxes are taller than glyph boxes; the first line tells by how much.
  const rowTopIn = (k: number, c: number) => {
    const len = lengthOf(k);
    if (c === 0 || len === 0) return paraTop(k);
    return charTop(k, Math.min(c, len - 1)) - (charTop(k, 0) - paraTop(k));
  };
  const rowStartIn = (k: number, c: number) => {
    const len = lengthOf(k);
    if (len === 0) return 0;
    const cc = Math.min(c, len - 1);
    const top = charTop(k, cc);
    let lo = 0;
    let hi = cc;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (charTop(k, mid) >= top - 1) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const locate = (offset: number) => {
    const o = snapBack(text, offset);
    const k = paragraphOf(starts, o);
    return { k, c: o - starts[k] };
  };
  const rowStart = (offset: number) => {
    const { k, c } = locate(offset);
    return starts[k] + rowStartIn(k, c);
  };
  return {
    text,
    rowStart,
    rowTop: (offset) => {
      if (paras.length === 0) return 0;
      const { k, c } = locate(offset);
      return rowTopIn(k, c);
    },
    next: (offset) => {
      const { k, c } = locate(offset);
      const len = lengthOf(k);
      if (len > 0 && paras.length > 0) {
        const top = charTop(k, Math.min(c, len - 1));
        let lo = Math.min(c, len - 1) + 1;
        let hi = len;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (charTop(k, mid) > top + 1) hi = mid;
          else lo = mid + 1;
        }
        if (lo < len) return snapBack(text, starts[k] + lo);
      }
      return starts[k + 1] ?? null;
    },
    previous: (offset) => {
      const start = rowStart(offset);
      const { k } = locate(start);
      if (start > starts[k]) return rowStart(start - 1);
      return k > 0 ? rowStart(starts[k] - 1) : null;
    },
    last: () => rowStart(text.length),
    atY: (y) => {
      if (paras.length === 0) return 0;
      let lo = 0;
      let hi = starts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (paraTop(mid) <= y) lo = mid;
        else hi = mid - 1;
      }
      const len = lengthOf(lo);
      let a = 0;
      let b = Math.max(0, len - 1);
      while (a < b) {
        const mid = (a + b + 1) >> 1;
        if (rowTopIn(lo, mid) <= y) a = mid;
        else b = mid - 1;
      }
      return starts[lo] + rowStartIn(lo, a);
    },
    bottom: () => (paras.length ? paras[paras.length - 1].getBoundingClientRect().bottom - origin : 0),
  };
}

export const MOOD_NAMES: Record<ReaderMood, string> = {
  amusement: "搞笑",
  curiosity: "好奇",
  tension: "紧张",
  excitement: "兴奋",
  anger: "气愤",
  compassion: "哀怜",
};
export const MOOD_EMOJI: Record<ReaderMood, string> = {
  amusement: "\u{1F602}",
  curiosity: "\u{1F914}",
  tension: "\u{1F630}",
  excitement: "\u{1F929}",
  anger: "\u{1F621}",
  compassion: "\u{1F622}",
};

export const ratingText = (mood: ReaderMood, intensity: number) => `${MOOD_NAMES[mood]} · ${intensity}级`;
export const UNMARKED_COLOR = "var(--mood-unmarked)";
export const moodColor = (mood: ReaderMood, intensity: number) =>
  `color-mix(in srgb, light-dark(var(--mood-${mood}-light), var(--mood-${mood}-dark)) var(--mood-depth-${intensity}), var(--bg))`;

export interface StageBox {
  index: number;
  top: number;
  rowTop: number;
  height: number;
  folded: boolean;
  /** The top of a folded stage's marker. */
  markerTop: number | null;
  compact: boolean;
}

export interface MoodCell {
  top: number;
  height: number;
  startOffset: number;
  endOffset: number;
  /** The block the cell shows; null for an unmarked stretch. */
  block: { startOffset: number; mood: ReaderMood; intensity: number } | null;
  compact: boolean;
}

export interface StageBandLayout {
  text: string;
  stages: ChapterStage[];
  boxes: StageBox[];
  /** Boundary t sits between stage t − 1 and stage t. */
  boundaries: { t: number; top: number }[];
  bottom: number;
  cells: MoodCell[];
  /** The mood junctions that can be dragged, numbered from 1. */
  edges: { offset: number; top: number; n: number; compact: boolean }[];
  gradient: string;
}

/** Items sharing a top are spread evenly down to `limit(top)`; only the ones `counts` takes a share. */
function spread<T extends { top: number }>(items: T[], counts: (item: T) => boolean, limit: (i: number, top: number) => number) {
  for (let i = 0; i < items.length;) {
    let j = i;
    while (j + 1 < items.length && items[j + 1].top === items[i].top) j++;
    const counted = items.slice(i, j + 1).filter(counts).length;
    if (counted > 1) {
      const top = items[i].top;
      const share = (limit(j, top) - top) / counted;
      let k = 0;
      for (let m = i; m <= j; m++) {
        items[m].top = top + k * share;
        if (counts(items[m])) k++;
      }
    }
    i = j + 1;
  }
}

/** Lays the stages and their mood parts out on the rows (algorithms A and B). */
export function layoutBand(rows: EditorRows, stored: ChapterStage[]): StageBandLayout {
  const text = rows.text;
  const stages = shownStages(stored, text.length);
  const proseBottom = rows.bottom();
  const openEnd = (o: number) => o === text.length && !text.endsWith("\n");
  const boxes: StageBox[] = stages.map((s, index) => {
    const folded = isFolded(s, text);
    const rowTop = folded && openEnd(s.startOffset) ? proseBottom : rows.rowTop(s.startOffset);
    return { index, top: rowTop, rowTop, height: 0, folded, markerTop: null, compact: false };
  });
  let floor = 0;
  for (const box of boxes) {
    if (!box.folded) continue;
    const end = stages[box.index].endOffset;
    const r = openEnd(end) ? proseBottom : rows.rowTop(end);
    box.markerTop = Math.max(floor, r < 21 ? 21 : r - 21);
    floor = box.markerTop + 23;
  }
  const bottom = proseBottom;
  const rowBelow = (offset: number) => {
    const next = rows.next(offset);
    return next === null ? bottom : rows.rowTop(next);
  };
  const shares = (b: StageBox) => !b.folded && stages[b.index].startOffset < stages[b.index].endOffset;
  spread(boxes, shares, (j, top) => Math.min(boxes[j + 1]?.rowTop ?? bottom, Math.max(top, rowBelow(stages[j].startOffset))));
  boxes.forEach((b, i) => {
    b.height = Math.max(0, (boxes[i + 1]?.top ?? bottom) - b.top);
    b.compact = b.height < 42;
  });
  const boundaries = boxes.flatMap((b, t) => (t >= 1 && !b.folded && !boxes[t - 1].folded && b.top > boxes[t - 1].top ? [{ t, top: b.top }] : []));
  const { cells, edges, gradient } = layoutMoods(rows, stages, boxes, bottom);
  return { text, stages, boxes, boundaries, bottom, cells, edges, gradient };
}

interface Part {
  stage: number;
  top: number;
  end: number;
  startOffset: number;
  endOffset: number;
  span: ChapterMoodSpan | null;
}

function layoutMoods(rows: EditorRows, stages: ChapterStage[], boxes: StageBox[], bottom: number) {
  const parts: Part[] = [];
  stages.forEach((s, i) => {
    const stageEnd = boxes[i + 1]?.rowTop ?? bottom;
    const endTop = (o: number) => (o === s.endOffset ? stageEnd : rows.rowTop(o));
    const push = (a: number, b: number, span: ChapterMoodSpan | null) => {
      if (a < b) parts.push({ stage: i, top: rows.rowTop(a), end: endTop(b), startOffset: a, endOffset: b, span });
    };
    let at = s.startOffset;
    for (const m of s.moods ?? []) {
      push(at, m.startOffset, null);
      push(m.startOffset, m.endOffset, m);
      at = m.endOffset;
    }
    push(at, s.endOffset, null);
  });
  spread(
    parts,
    () => true,
    (j, top) => Math.max(top, parts[j + 1]?.top ?? parts[j].end),
  );
  const heightOf = (i: number) => Math.max(0, (parts[i + 1]?.top ?? Math.max(parts[i].end, parts[i].top)) - parts[i].top);
  const colorOf = (p: Part) => (p.span ? moodColor(p.span.mood, p.span.intensity) : UNMARKED_COLOR);

  const blocks = moodBlocks(stages);
  const blockOf = (span: ChapterMoodSpan) => blocks.find((b) => b.startOffset <= span.startOffset && span.endOffset <= b.endOffset) ?? null;
  const cells: MoodCell[] = [];
  parts.forEach((p, i) => {
    const block = p.span ? blockOf(p.span) : null;
    const prev = cells[cells.length - 1];
    const height = heightOf(i);
    if (block && prev?.block && prev.block.startOffset === block.startOffset && prev.endOffset === p.startOffset) {
      prev.height = p.top + height - prev.top;
      prev.endOffset = p.endOffset;
    } else {
      cells.push({
        top: p.top,
        height,
        startOffset: p.startOffset,
        endOffset: p.endOffset,
        block: block && { startOffset: block.startOffset, mood: block.mood, intensity: block.intensity },
        compact: false,
      });
    }
  });
  for (const c of cells) c.compact = c.height < 34;

  const stops: string[] = [];
  const edges: StageBandLayout["edges"] = [];
  if (parts.length > 0) stops.push(`${colorOf(parts[0])} 0px`);
  for (let i = 1; i < parts.length; i++) {
    const before = colorOf(parts[i - 1]);
    const after = colorOf(parts[i]);
    if (before === after) continue;
    const y = parts[i].top;
    const b = Math.min(12, heightOf(i - 1) / 3, heightOf(i) / 3);
    stops.push(`${before} ${round(y - b)}px`, `${after} ${round(y + b)}px`);
    const offset = parts[i].startOffset;
    const touching = parts[i - 1].endOffset === offset && (parts[i - 1].stage === parts[i].stage || (parts[i - 1].span && parts[i].span));
    const limits = touching ? moodJunction(stages, rows.text, offset, rows) : null;
    if (limits && limits.low < limits.high) edges.push({ offset, top: y, n: edges.length + 1, compact: b < 7 });
  }
  if (parts.length > 0) stops.push(`${colorOf(parts[parts.length - 1])} 100%`);
  const gradient = stops.length ? `linear-gradient(to bottom, ${stops.join(", ")})` : UNMARKED_COLOR;
  return { cells, edges, gradient };
}

const round = (n: number) => Math.round(n * 10) / 10;
