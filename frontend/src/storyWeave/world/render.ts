// The world zone as HTML text: ruler, lanes with their bars and labels. The
// layouts are computed per lane and kept until the events change, so a drag
// re-lays only the lanes it touches. Bars stand at their x plus the zone's
// pan shift inside a layer moved back by it: when only the view pans, a bar
// that kept its place and size keeps its text, and so its element.
import type { TimeFold, Track, WorkingFact } from "../model/types";
import { TRACK_TONES } from "../model/types";
import { rulerTicks, type Geometry } from "./axis";
import { coverage, coverageText, eventColor, readingName, trackName, type Events } from "./events";
import { foldMarkerText } from "./folds";
import { buildIndex, layoutLane, type Card, type LaneLayout, type Measure, type PlacedCard, type TimelineIndex } from "./lanes";
import { gapMarks, toldMarks } from "./marks";
import { dayText, rangeText } from "./time";

export const esc = (text: string): string => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const px = (n: number) => `${Math.round(n * 100) / 100}px`;

export interface WorldData {
  tracks: readonly Track[];
  events: Events;
  counts: ReadonlyMap<string, number>;
  folds: readonly TimeFold[];
}

/** The zone's cached layouts: the index until the events change, lane layouts until their lane does. */
export class WorldCache {
  index: TimelineIndex | null = null;
  private lanes = new Map<string, LaneDrawing & { key: string }>();
  /** Each card's texts by what they are drawn from, kept while the events stay: a pan rebuilds only the bars it moves. */
  readonly bars = new Map<string, BarMemo>();

  dropAll(): void {
    this.index = null;
    this.lanes.clear();
    this.bars.clear();
  }

  /** Drops the index and the layouts of the given lines only. */
  dropLanes(tracks: Iterable<string>): void {
    this.index = null;
    this.bars.clear();
    for (const t of tracks) this.lanes.delete(t);
  }

  indexOf(events: Events): TimelineIndex {
    return (this.index ??= buildIndex(events));
  }

  lane(track: Track, key: string, make: () => LaneDrawing): LaneDrawing {
    const hit = this.lanes.get(track.id);
    if (hit && hit.key === key) return hit;
    const next = { key, ...make() };
    this.lanes.set(track.id, next);
    return next;
  }
}

function cardLabel(data: WorldData, index: TimelineIndex, card: Card): { title: string; caption: string } {
  const cov = coverage(data.events, card.id === card.event ? (index.scenesByEvent.get(card.id) ?? []) : [], data.counts, card.id);
  return { title: readingName(data.events, card.id), caption: cov.type === "repeated" ? `×${cov.uses}` : "" };
}

function barHtml(data: WorldData, index: TimelineIndex, g: Geometry, p: PlacedCard, top: number, shift: number): string {
  const { card } = p;
  const color = eventColor(data.events, card.id);
  const name = esc(p.title);
  const cov = coverage(data.events, card.id === card.event ? (index.scenesByEvent.get(card.id) ?? []) : [], data.counts, card.id);
  const classes = [
    "sw-bar",
    `cov-${cov.type}`,
    p.instant ? "instant" : "",
    p.joined ? "joined" : "",
    p.clippedStart ? "clip-start" : "",
    p.clippedEnd ? "clip-end" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const hint = `${name} · ${esc(rangeText(card))} · ${esc(coverageText(cov))}${cov.extra > 0 ? ` · 已被重复添加至故事讲述轴${cov.extra}次` : ""}`;
  let inner = "";
  if (p.label === "inside") inner += `<span class="sw-bar-title" data-part="title" title="双击改名">${name}</span>`;
  if (p.label === "inside" && p.captionShown) inner += `<span class="sw-bar-caption">${esc(p.caption)}</span>`;
  const wStart = g.window.start;
  const wEnd = wStart + g.window.span;
  const told = (id: string) => (data.counts.get(id) ?? 0) + (data.counts.get(card.event) ?? 0) > 0;
  const span = (from: number, to: number) => {
    const left = Math.max(0, g.x(Math.max(from, wStart)) - p.x);
    return { left, width: Math.max(2, g.x(Math.min(to, wEnd)) - p.x - left) };
  };
  if (card.id === card.event && card.scenes.length > 0) {
    const marks = toldMarks(card, card.scenes, data.events, told);
    for (const t of marks.stretches) {
      const { left, width } = span(t.start, t.end);
      inner += `<span class="sw-told" style="left:${px(left)};width:${px(width)}"></span>`;
    }
    for (const m of marks.instants) if (m >= wStart && m <= wEnd) inner += `<span class="sw-told instant" style="left:${px(g.x(m) - p.x)}"></span>`;
    for (const gap of gapMarks(Math.max(card.start, wStart), Math.min(card.end, wEnd), index.scenesByEvent.get(card.id) ?? [], data.events)) {
      const { left, width } = span(gap.start, gap.end);
      inner += `<span class="sw-gap" style="left:${px(left)};width:${px(width)}"></span>`;
    }
  }
  for (const s of card.scenes) {
    const f = data.events.get(s)!;
    if (f.end < wStart || f.start > wEnd) continue;
    const { left, width } = span(f.start, f.end);
    inner += `<span class="sw-scene" data-scene="${esc(s)}" style="left:${px(left)};width:${px(width)}" aria-label="子事件 · ${esc(readingName(data.events, s))} · ${esc(rangeText(f))}"></span>`;
    if (g.x(f.end) - g.x(f.start) < 8) {
      const size = Math.min(8, p.width);
      const centre = (g.x(f.start) + g.x(f.end)) / 2 - p.x;
      const at = Math.min(Math.max(0, centre - size / 2), p.width - size);
      inner += `<span class="sw-marker ${told(s) ? "filled" : "hollow"}" data-scene="${esc(s)}" style="left:${px(at)};width:${px(size)}"></span>`;
    }
  }
  if (!p.clippedStart && p.width >= 22)
    inner += `<span class="sw-edge start" data-edge="start" role="button" tabindex="-1" aria-label="调整开始 ${name}" title="拖动开始边缘"></span>`;
  if (!p.clippedEnd)
    inner += `<span class="sw-edge end${p.width < 22 ? " quiet" : ""}" data-edge="end" role="button" tabindex="-1" aria-label="调整结束 ${name}" title="拖动结束边缘"></span>`;
  return `<div class="${classes}" data-fact="${esc(card.id)}" data-select-only role="button" tabindex="-1" aria-label="${name}" title="${hint}" style="left:${px(p.x + shift)};top:${px(top)};width:${px(p.width)};--bar:${color}">${inner}</div>`;
}

function bubbleHtml(data: WorldData, p: PlacedCard, top: number, shift: number): string {
  const caption = p.captionShown ? `<span class="sw-bar-caption">${esc(p.caption)}</span>` : "";
  return `<div class="sw-bubble" data-fact="${esc(p.card.id)}" data-part="title" title="双击改名" style="left:${px(p.bubbleLeft + shift)};top:${px(top + 27)};width:${px(p.bubbleWidth)};--bar:${eventColor(data.events, p.card.id)}">${esc(p.title)}${caption}</div>`;
}

/**
 * A lane's drawing: its frame (the lane with an empty bars' layer; its
 * height is the layout's) and its pieces, each bar and each bubble apart
 * (bubbles move as their neighbours come and go), so a lane can be patched.
 */
export interface LaneDrawing {
  layout: LaneLayout;
  frame: string;
  pieces: string[];
}

const EMPTY_LAYER = '<div class="sw-lane-bars"></div>';

/** The whole text of a lane. */
export function laneHtml(d: LaneDrawing): string {
  return d.pieces.length === 0 ? d.frame : d.frame.replace(EMPTY_LAYER, `<div class="sw-lane-bars">${d.pieces.join("")}</div>`);
}

/** A card's texts with what they were drawn from, kept while the events stay. */
export interface BarMemo {
  bar: { key: string; html: string };
  bubble?: { key: string; html: string };
}

export interface LaneRender extends LaneDrawing {
  track: Track;
}

/** What a bar's text is drawn from; a bar clipped by the window also depends on where the window lies. */
function barKey(g: Geometry, p: PlacedCard, top: number, shift: number): string {
  const clipped = p.clippedStart || p.clippedEnd ? `${g.window.start}|${g.window.span}` : "";
  return `${px(p.x + shift)}|${top}|${px(p.width)}|${p.label}|${p.captionShown}|${p.caption}|${p.title}|${p.instant}|${p.joined}|${g.scale}|${g.projSpan}|${clipped}`;
}

function bubbleKey(p: PlacedCard, top: number, shift: number): string {
  return `${px(p.bubbleLeft + shift)}|${top}|${p.bubbleWidth}|${p.captionShown}|${p.caption}|${p.title}`;
}

export function renderLane(
  data: WorldData,
  index: TimelineIndex,
  g: Geometry,
  track: Track,
  measure: Measure,
  shift = 0,
  memo = new Map<string, BarMemo>(),
): LaneDrawing {
  const { layout, frame } = laneFrame(data, index, g, track, measure);
  const pieces: string[] = [];
  for (const p of layout.cards) {
    const top = layout.rows[p.row].top;
    const kept = memo.get(p.card.id);
    const key = barKey(g, p, top, shift);
    const bar = kept?.bar.key === key ? kept.bar : { key, html: barHtml(data, index, g, p, top, shift) };
    pieces.push(bar.html);
    let bubble: BarMemo["bubble"];
    if (p.label === "bubble") {
      const key = bubbleKey(p, top, shift);
      bubble = kept?.bubble?.key === key ? kept.bubble : { key, html: bubbleHtml(data, p, top, shift) };
      pieces.push(bubble.html);
    }
    memo.set(p.card.id, { bar, bubble });
  }
  return { layout, frame, pieces };
}

/** A lane's layout and frame without its pieces: enough to place the lane at its height. */
export function laneFrame(data: WorldData, index: TimelineIndex, g: Geometry, track: Track, measure: Measure): LaneDrawing {
  const layout = layoutLane({ g, cards: index.cardsByTrack.get(track.id) ?? [], hidden: track.hidden, measure, label: (c) => cardLabel(data, index, c) });
  const name = esc(trackName(track.title));
  const head =
    `<div class="sw-lane-head">` +
    `<button type="button" class="sw-track-title" data-action="track-title" aria-label="修改故事线名称 · ${name}">${name}</button>` +
    `<button type="button" class="sw-track-toggle" data-action="track-toggle" aria-label="${track.hidden ? "显示" : "隐藏"}${name}" aria-pressed="${!track.hidden}">${track.hidden ? "显示" : "隐藏"}</button>` +
    `<button type="button" class="sw-track-manage" data-action="track-manage" data-select-only aria-label="管理故事线 · ${name}">⋯</button></div>`;
  const strip = track.hidden
    ? ""
    : `<div class="sw-lane-strip" data-strip="${esc(track.id)}" tabindex="-1" role="button" aria-label="在${name}新建事件" title="双击新建事件">${EMPTY_LAYER}</div>`;
  const frame = `<div class="sw-lane tone-${track.color % TRACK_TONES}${track.hidden ? " hidden-lane" : ""}" data-track="${esc(track.id)}">${head}${strip}</div>`;
  return { layout, frame, pieces: [] };
}

/** A key that changes whenever a lane's drawing would. */
export function laneKey(g: Geometry, track: Track, shift = 0): string {
  return `${g.width}|${g.window.start}|${g.window.span}|${g.projSpan}|${shift}|${track.title}|${track.color}|${track.hidden}`;
}

/** A lane left out of a drawing: it keeps what it shows. */
export interface SkippedLane {
  track: Track;
  skipped: true;
}

/** The lanes' drawings, those `skip` answers true for left out. */
export function renderLanes(
  data: WorldData,
  cache: WorldCache,
  g: Geometry,
  measure: Measure,
  shift = 0,
  skip: (track: Track) => boolean = () => false,
): (LaneRender | SkippedLane)[] {
  const index = cache.indexOf(data.events);
  return data.tracks.map((track) =>
    skip(track)
      ? { track, skipped: true as const }
      : { track, ...cache.lane(track, laneKey(g, track, shift), () => renderLane(data, index, g, track, measure, shift, cache.bars)) },
  );
}

export function renderGrid(g: Geometry, folds: readonly TimeFold[]): string {
  let html = "";
  for (const t of rulerTicks(g, folds)) html += `<span class="sw-grid${t.major ? " major" : ""}" style="left:${px(t.x)}"></span>`;
  for (const b of g.projection.bands) {
    const from = Math.max(b.start, g.window.start);
    const to = Math.min(b.end, g.window.start + g.window.span);
    if (to <= from) continue;
    html += `<span class="sw-fold-band" style="left:${px(g.x(from))};width:${px(Math.max(1, g.x(to) - g.x(from)))}"></span>`;
  }
  if (g.tail) html += `<span class="sw-tail" style="left:${px(g.activeEnd)}"></span>`;
  return html;
}

export function renderRuler(g: Geometry, folds: readonly TimeFold[], selection: { start: number; end: number } | null): string {
  let html = "";
  for (const t of rulerTicks(g, folds)) {
    html += `<span class="sw-tick${t.major ? " major" : ""}${t.edge ? ` edge-${t.edge}` : ""}" data-minute="${t.minute}" style="left:${px(t.x)}">${t.label ? `<span class="sw-tick-label">${esc(t.label)}</span>` : ""}</span>`;
  }
  const wEnd = g.window.start + g.window.span;
  folds.forEach((f, i) => {
    if (f.end < g.window.start || f.start > wEnd) return;
    const left = g.x(Math.max(f.start, g.window.start));
    html += `<button type="button" class="sw-fold-marker${f.collapsed ? " collapsed" : ""}" data-fold="${i}" style="left:${px(left)}">${esc(foldMarkerText(f))}</button>`;
  });
  if (selection) {
    const a = g.x(selection.start);
    html += `<span class="sw-ruler-range" style="left:${px(a)};width:${px(Math.max(1, g.x(selection.end) - a))}"></span>`;
  }
  const home = g.home;
  html += `<button type="button" class="sw-endpoint start" data-action="axis-start" title="修改时间轴起点">起点 ${dayText(home.start)}</button>`;
  html += `<button type="button" class="sw-endpoint end" data-action="axis-end" title="修改时间轴终点">终点 ${dayText(home.end - 1)}</button>`;
  return html;
}

export type { WorkingFact };
