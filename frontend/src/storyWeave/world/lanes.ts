// The timeline index and the layout of one lane: which bars a window shows,
// in which rows, with their names inside or in bubbles below.
import type { WorkingFact } from "../model/types";
import type { Geometry } from "./axis";
import type { Events } from "./events";

/** Scene order: start, end, then id. */
export function sceneOrder(events: Events) {
  return (a: string, b: string): number => {
    const x = events.get(a)!;
    const y = events.get(b)!;
    return x.start - y.start || x.end - y.end || (a < b ? -1 : a > b ? 1 : 0);
  };
}

export interface Card {
  id: string;
  /** The top event of the card. */
  event: string;
  track: string;
  start: number;
  end: number;
  startClock: boolean;
  endClock: boolean;
  /** Distinct scene boundaries strictly inside the range. */
  cuts: number[];
  /** The scenes drawn on this card's line, in scene order. */
  scenes: string[];
  occupiedEnd: number;
}

export interface TimelineIndex {
  scenesByEvent: Map<string, string[]>;
  cards: Map<string, Card>;
  cardsByTrack: Map<string, Card[]>;
  bounds: { start: number; end: number } | null;
}

function cardOf(events: Events, id: string, fact: WorkingFact, scenes: string[]): Card {
  let { start, end, startClock, endClock } = fact;
  for (const s of scenes) {
    const scene = events.get(s)!;
    if (scene.start < start) [start, startClock] = [scene.start, scene.startClock];
    if (scene.end > end) [end, endClock] = [scene.end, scene.endClock];
  }
  const cuts = new Set<number>();
  for (const s of scenes) {
    const scene = events.get(s)!;
    for (const m of [scene.start, scene.end]) if (m > start && m < end) cuts.add(m);
  }
  const own = scenes.filter((s) => events.get(s)!.track === fact.track);
  const instantAtEnd = start === end || scenes.some((s) => events.get(s)!.start === end && events.get(s)!.end === end);
  return {
    id,
    event: id,
    track: fact.track,
    start,
    end,
    startClock,
    endClock,
    cuts: [...cuts].sort((a, b) => a - b),
    scenes: own,
    occupiedEnd: end + (instantAtEnd ? 1 : 0),
  };
}

export function buildIndex(events: Events): TimelineIndex {
  const scenesByEvent = new Map<string, string[]>();
  for (const [id, fact] of events) {
    if (!fact.parentId) {
      if (!scenesByEvent.has(id)) scenesByEvent.set(id, []);
    } else {
      const list = scenesByEvent.get(fact.parentId) ?? [];
      list.push(id);
      scenesByEvent.set(fact.parentId, list);
    }
  }
  const order = sceneOrder(events);
  for (const list of scenesByEvent.values()) list.sort(order);
  const cards = new Map<string, Card>();
  const cardsByTrack = new Map<string, Card[]>();
  const add = (card: Card) => {
    cards.set(card.id, card);
    const list = cardsByTrack.get(card.track) ?? [];
    list.push(card);
    cardsByTrack.set(card.track, list);
  };
  let lo = Infinity;
  let hi = -Infinity;
  for (const [id, fact] of events) {
    lo = Math.min(lo, fact.start);
    hi = Math.max(hi, Math.max(fact.end, fact.start + 1) - 1);
    if (!fact.parentId) add(cardOf(events, id, fact, scenesByEvent.get(id) ?? []));
    else if (events.get(fact.parentId) && events.get(fact.parentId)!.track !== fact.track) {
      add({ ...cardOf(events, id, fact, []), event: fact.parentId });
    }
  }
  return { scenesByEvent, cards, cardsByTrack, bounds: lo === Infinity ? null : { start: lo, end: hi } };
}

export type Measure = (text: string, size: number, weight: number) => number;

/** Widths without a text measurer: ASCII 0.65 × size, others 1 × size. */
export const roughMeasure: Measure = (text, size) => {
  let width = 0;
  for (const ch of text.replace(/\s+/g, " ")) width += ch.charCodeAt(0) < 128 ? 0.65 * size : size;
  return width;
};

/** A measurer with the cache of the 2048 latest widths. */
export function cachedMeasure(raw: Measure): Measure {
  const cache = new Map<string, number>();
  return (text, size, weight) => {
    const key = `${size}/${weight}/${text}`;
    const hit = cache.get(key);
    if (hit !== undefined) return hit;
    const width = Math.ceil(raw(text.replace(/\s+/g, " "), size, weight)) + 1;
    // Room for every title and caption of a big weave, so a redraw measures none again.
    if (cache.size >= 20000) cache.delete(cache.keys().next().value as string);
    cache.set(key, width);
    return width;
  };
}

/**
 * Widths from a canvas: a text's width is the sum of its characters' widths,
 * each measured once per font, so a big weave's thousands of titles cost a
 * few dozen measurements (kerning and ligatures move a sum by a fraction of a
 * pixel). The font is set only when it changes: setting it parses it.
 */
export function summedMeasure(context: { font: string; measureText(text: string): { width: number } }, family: string): Measure {
  const byFont = new Map<string, Map<string, number>>();
  let set = "";
  return (text, size, weight) => {
    const font = `${weight} ${size}px ${family}`;
    let widths = byFont.get(font);
    if (!widths) byFont.set(font, (widths = new Map()));
    let width = 0;
    for (const ch of text) {
      let w = widths.get(ch);
      if (w === undefined) {
        if (set !== font) context.font = set = font;
        widths.set(ch, (w = context.measureText(ch).width));
      }
      width += w;
    }
    return width;
  };
}

export const titleWidth = (m: Measure, text: string) => m(text, 14, 650);
export const captionWidth = (m: Measure, text: string) => (text === "" ? 0 : m(text, 11, 600) + 8);

export interface PlacedCard {
  card: Card;
  title: string;
  caption: string;
  x: number;
  width: number;
  clippedStart: boolean;
  clippedEnd: boolean;
  instant: boolean;
  row: number;
  joined: boolean;
  label: "inside" | "bubble" | "hidden";
  captionShown: boolean;
  bubbleLeft: number;
  bubbleWidth: number;
}

export interface LaneLayout {
  cards: PlacedCard[];
  rows: { top: number; height: number }[];
  height: number;
}

export const LANE = {
  firstRow: 10,
  rowBubbles: 57,
  rowPlain: 33,
  minHeight: 57,
  hidden: 28,
  minCard: 6,
  instant: 15,
  grip: 25,
  gap: 6,
  pad: 14,
  edge: 4,
} as const;

export interface LaneInput {
  g: Geometry;
  cards: readonly Card[];
  hidden: boolean;
  measure: Measure;
  /** The title and caption of a card. */
  label(card: Card): { title: string; caption: string };
}

function visible(card: Card, start: number, end: number): boolean {
  if (card.start === card.end) return card.start >= start && card.start <= end;
  return card.start < end && card.end > start;
}

export function layoutLane(input: LaneInput): LaneLayout {
  if (input.hidden) return { cards: [], rows: [], height: LANE.hidden };
  const { g, measure } = input;
  const wStart = g.window.start;
  const wEnd = wStart + g.window.span;
  const right = g.width;
  const placed: PlacedCard[] = [];
  for (const card of input.cards) {
    if (!visible(card, wStart, wEnd)) continue;
    const instant = card.start === card.end;
    const from = Math.max(card.start, wStart);
    const to = Math.min(card.end, wEnd);
    const x = g.x(from);
    const raw = instant ? LANE.instant : g.x(to) - x;
    const { title, caption } = input.label(card);
    placed.push({
      card,
      title,
      caption,
      x,
      width: Math.min(Math.max(LANE.minCard, raw), Math.max(0, right - x)),
      clippedStart: card.start < wStart,
      clippedEnd: card.end > wEnd,
      instant,
      row: 0,
      joined: false,
      label: "hidden",
      captionShown: false,
      bubbleLeft: 0,
      bubbleWidth: 0,
    });
  }
  placed.sort((a, b) => a.x - b.x || a.card.start - b.card.start);
  const rows: PlacedCard[][] = [];
  for (const p of placed) {
    const row = rows.findIndex((r) => {
      const last = r[r.length - 1];
      return last.card.occupiedEnd <= p.card.start && p.x >= last.x + Math.min(last.width, 2);
    });
    if (row < 0) {
      p.row = rows.length;
      rows.push([p]);
      continue;
    }
    const last = rows[row][rows[row].length - 1];
    const lastRight = last.x + last.width;
    last.width = Math.min(last.width, p.x - last.x);
    p.joined = !last.instant && !p.instant && last.card.end === p.card.start && Math.abs(lastRight - p.x) < 0.01;
    p.row = row;
    rows[row].push(p);
  }
  const heights = rows.map((r) => placeLabels(r, right, measure));
  let top = LANE.firstRow;
  const out = heights.map((height) => {
    const row = { top, height };
    top += height;
    return row;
  });
  return { cards: placed, rows: out, height: Math.max(LANE.minHeight, top + 17) };
}

/** Places the names of one row; answers the row's height. */
function placeLabels(row: PlacedCard[], laneWidth: number, measure: Measure): number {
  const bubbles: { p: PlacedCard; anchor: number; w: number; cap: number; left: number }[] = [];
  for (const p of row) {
    const tw = titleWidth(measure, p.title);
    const cw = captionWidth(measure, p.caption);
    if (!p.instant && tw <= p.width - LANE.grip) {
      p.label = "inside";
      p.captionShown = cw > 0 && tw + LANE.gap + cw <= p.width - LANE.grip;
      continue;
    }
    bubbles.push({ p, anchor: p.x + p.width / 2, w: tw + LANE.pad, cap: cw, left: 0 });
  }
  bubbles.sort((a, b) => a.anchor - b.anchor);
  const shown: typeof bubbles = [];
  let prevRight = -Infinity;
  for (const b of bubbles) {
    const left = Math.max(LANE.edge, prevRight + LANE.gap, b.anchor + LANE.gap - b.w);
    if (left > b.anchor - LANE.gap || left + b.w > laneWidth - LANE.edge) continue;
    b.left = left;
    prevRight = left + b.w;
    shown.push(b);
  }
  for (let i = shown.length - 1; i >= 0; i--) {
    const b = shown[i];
    const limit = i + 1 < shown.length ? shown[i + 1].left - LANE.gap - b.w : laneWidth - LANE.edge - b.w;
    b.left = Math.max(b.left, Math.min(b.anchor - b.w / 2, limit));
  }
  for (let i = 0; i < shown.length; i++) {
    const b = shown[i];
    const lo = i > 0 ? shown[i - 1].left + shown[i - 1].w + LANE.gap : LANE.edge;
    const hi = i + 1 < shown.length ? shown[i + 1].left - LANE.gap : laneWidth - LANE.edge;
    const grown = b.w + LANE.gap + b.cap;
    if (b.cap > 0 && grown <= hi - lo) {
      b.w = grown;
      b.left = Math.min(Math.max(b.anchor - grown / 2, lo), hi - grown);
      b.p.captionShown = true;
    }
    b.p.label = "bubble";
    b.p.bubbleLeft = b.left;
    b.p.bubbleWidth = b.w;
  }
  return shown.length > 0 ? LANE.rowBubbles : LANE.rowPlain;
}
