// The world zone as HTML text: ruler, lanes with their bars and labels. The
// layouts are computed per lane and kept until the events change, so a drag
// re-lays only the lanes it touches.
import type { TimeFold, Track, WorkingFact } from "../model/types";
import { TRACK_TONES } from "../model/types";
import { rulerTicks, type Geometry } from "./axis";
import { coverage, coverageText, eventColor, readingName, trackName, type Events } from "./events";
import { foldHintText, foldMarkerText } from "./folds";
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

  dropAll(): void {
    this.index = null;
    this.lanes.clear();
  }

  /** Drops the index and the layouts of the given lines only. */
  dropLanes(tracks: Iterable<string>): void {
    this.index = null;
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

function barHtml(data: WorldData, index: TimelineIndex, g: Geometry, p: PlacedCard, top: number): string {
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
  let html = `<div class="${classes}" data-fact="${esc(card.id)}" data-select-only role="button" tabindex="-1" aria-label="${name}" title="${hint}" style="left:${px(p.x)};top:${px(top)};width:${px(p.width)};--bar:${color}">${inner}</div>`;
  if (p.label === "bubble") {
    const caption = p.captionShown ? `<span class="sw-bar-caption">${esc(p.caption)}</span>` : "";
    html += `<div class="sw-bubble" data-fact="${esc(card.id)}" data-part="title" title="双击改名" style="left:${px(p.bubbleLeft)};top:${px(top + 27)};width:${px(p.bubbleWidth)};--bar:${color}">${name}${caption}</div>`;
  }
  return html;
}

/** A lane's drawing: the whole text, and its frame and bar pieces apart so a lane can be patched. */
export interface LaneDrawing {
  layout: LaneLayout;
  html: string;
  frame: string;
  pieces: string[];
}

export interface LaneRender extends LaneDrawing {
  track: Track;
}

export function renderLane(data: WorldData, index: TimelineIndex, g: Geometry, track: Track, measure: Measure): LaneDrawing {
  const layout = layoutLane({ g, cards: index.cardsByTrack.get(track.id) ?? [], hidden: track.hidden, measure, label: (c) => cardLabel(data, index, c) });
  const name = esc(trackName(track.title));
  const pieces = layout.cards.map((p) => barHtml(data, index, g, p, layout.rows[p.row].top));
  const head =
    `<div class="sw-lane-head">` +
    `<button type="button" class="sw-track-title" data-action="track-title" aria-label="修改故事线名称 · ${name}">${name}</button>` +
    `<button type="button" class="sw-track-toggle" data-action="track-toggle" aria-label="${track.hidden ? "显示" : "隐藏"}${name}" aria-pressed="${!track.hidden}">${track.hidden ? "显示" : "隐藏"}</button>` +
    `<button type="button" class="sw-track-manage" data-action="track-manage" data-select-only aria-label="管理故事线 · ${name}">⋯</button></div>`;
  const strip = (bars: string) =>
    track.hidden
      ? ""
      : `<div class="sw-lane-strip" data-strip="${esc(track.id)}" tabindex="-1" role="button" aria-label="在${name}新建事件" title="双击新建事件">${bars}</div>`;
  const lane = (bars: string) =>
    `<div class="sw-lane tone-${track.color % TRACK_TONES}${track.hidden ? " hidden-lane" : ""}" data-track="${esc(track.id)}" style="height:${layout.height}px">${head}${strip(bars)}</div>`;
  return { layout, html: lane(pieces.join("")), frame: lane(""), pieces };
}

/** A key that changes whenever a lane's drawing would. */
export function laneKey(g: Geometry, track: Track): string {
  return `${g.width}|${g.window.start}|${g.window.span}|${g.projSpan}|${track.title}|${track.color}|${track.hidden}`;
}

export function renderLanes(data: WorldData, cache: WorldCache, g: Geometry, measure: Measure): { html: string; lanes: LaneRender[] } {
  const index = cache.indexOf(data.events);
  const lanes: LaneRender[] = [];
  let html = "";
  for (const track of data.tracks) {
    const lane = cache.lane(track, laneKey(g, track), () => renderLane(data, index, g, track, measure));
    lanes.push({ track, ...lane });
    html += lane.html;
  }
  return { html, lanes };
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
    html += `<button type="button" class="sw-fold-marker${f.collapsed ? " collapsed" : ""}" data-fold="${i}" style="left:${px(left)}" title="${esc(foldHintText(f))}">${esc(foldMarkerText(f))}</button>`;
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
