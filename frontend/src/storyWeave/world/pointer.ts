// The zone's own pointer drags of edges and bars, until they run through the
// page's drag machine: a press remembers a candidate, 5 px of movement start
// the drag as one operation, each frame previews, release applies, Escape or
// a lost pointer restores.
import type { OperationStart } from "../page/context";
import { applyGroupShift, applyLaneDrop, groupDelta, groupMembers, laneTarget, movingSet, type LaneTarget } from "./drops";
import { applyProjected, edgeFrame, edgeLabel, restoreEdgeDrag, startEdgeDrag, type EdgeDrag } from "./edges";
import { trackName } from "./events";
import { rangeText } from "./time";
import { shiftTiming } from "./moves";
import type { WorldZone } from "./zone";

interface Press {
  id: string;
  edge: "start" | "end" | null;
  x: number;
  y: number;
  pointer: number;
  started: boolean;
  op?: OperationStart;
  edgeDrag?: EdgeDrag;
  frozen?: { window: { start: number; span: number } | null; level: 0 | 1 | 2 };
  grab?: number;
  target?: LaneTarget | null;
  group?: { moving: Set<string>; delta: number | null; count: number };
}

let press: Press | null = null;

export function dragRunning(): boolean {
  return press?.started === true;
}

function indicator(z: WorldZone, x: number | null, label: string, top = 0, height = 0): void {
  let el = z.root.querySelector<HTMLElement>(".sw-drop-indicator");
  if (x === null) return el?.remove();
  if (!el) {
    el = document.createElement("div");
    el.className = "sw-drop-indicator";
    z.part("lanes").parentElement!.append(el);
  }
  Object.assign(el.style, { left: `${x}px`, top: `${top}px`, height: `${height}px` });
  el.textContent = label;
}

function laneUnder(z: WorldZone, clientY: number): { track: string; top: number; height: number } | null {
  for (const strip of z.root.querySelectorAll<HTMLElement>(".sw-lane-strip")) {
    const r = strip.getBoundingClientRect();
    if (clientY >= r.top && clientY < r.bottom) return { track: strip.dataset.strip!, top: strip.offsetTop, height: r.height };
  }
  return null;
}

/** The screen x where the lanes' time area begins. */
export function stripLeft(z: WorldZone): number {
  const strip = z.root.querySelector<HTMLElement>(".sw-lane-strip") ?? z.part("ruler");
  return strip.getBoundingClientRect().left;
}

export function pointerDown(z: WorldZone, e: PointerEvent): void {
  if (e.button !== 0 || z.page.busy()) return;
  const target = e.target as HTMLElement;
  const bar = target.closest<HTMLElement>(".sw-bar, .sw-bubble");
  if (!bar) return;
  const edge = target.closest<HTMLElement>("[data-edge]")?.dataset.edge as "start" | "end" | undefined;
  // Selected text (a name just typed) would start the browser's own drag and cancel the pointer.
  window.getSelection()?.removeAllRanges();
  press = { id: bar.dataset.fact!, edge: edge ?? null, x: e.clientX, y: e.clientY, pointer: e.pointerId, started: false };
}

function begin(z: WorldZone, p: Press): void {
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  p.started = true;
  z.page.setDragging(true);
  p.op = z.page.startOperation();
  p.frozen = { window: m.view.worldView, level: m.view.factZoom };
  const index = z.cache.indexOf(m.events);
  z.page.setDragHold({ events: new Map(m.events) });
  if (p.edge) {
    m.view.worldView = { ...g.window };
    z.dragProjection = g.projection;
    p.edgeDrag = startEdgeDrag(g, index, m.events, p.id, p.edge) ?? undefined;
    return;
  }
  const sel = m.view.selection;
  const card = index.cards.get(p.id);
  const range = card ?? m.events.get(p.id)!;
  const x0 = p.x - stripLeft(z);
  p.grab = Math.min(range.end, Math.max(range.start, g.minuteAt(x0)));
  if (sel && sel.type === "fact" && sel.ids.includes(p.id) && sel.ids.length > 1) {
    const { moving } = movingSet(index, m.events, sel.ids);
    p.group = { moving, delta: null, count: sel.ids.length };
  } else if (!sel || sel.type !== "fact" || !sel.ids.includes(p.id)) {
    z.page.select({ scope: "world", type: "fact", ids: [p.id], primary: p.id });
  }
}

export function pointerMove(z: WorldZone, e: PointerEvent): void {
  const p = press;
  if (!p || e.pointerId !== p.pointer) return;
  // The pressed record went away under the press (an undo, another tool).
  if (!z.page.model.events.has(p.id)) {
    press = null;
    return;
  }
  const dx = e.clientX - p.x;
  if (!p.started) {
    const moved = p.edge ? Math.abs(dx) : Math.hypot(dx, e.clientY - p.y);
    if (moved < 5) return;
    begin(z, p);
  }
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  if (p.edgeDrag) {
    const next = edgeFrame(g, p.edgeDrag, dx);
    if (next) {
      applyProjected(m.events, p.id, next);
      z.cache.dropLanes([m.events.get(p.id)!.track, ...next.scenes.map((s) => m.events.get(s.id)!.track)]);
      z.draw();
    }
    indicator(z, g.x(p.edgeDrag.current), edgeLabel(p.edgeDrag, m.events));
    return;
  }
  const index = z.cache.indexOf(m.events);
  const travel = g.minuteAt(g.x(p.grab!) + dx) - p.grab!;
  if (p.group) {
    const delta = groupDelta(g, groupMembers(index, m.events, p.group.moving), p.grab!, travel);
    p.group.delta = delta;
    if (delta === null) return indicator(z, null, "");
    const card = index.cards.get(p.id) ?? m.events.get(p.id)!;
    const lane = laneUnder(z, e.clientY);
    indicator(z, g.x(p.grab! + delta), `整组平移 · ${rangeText(shiftTiming(card as never, delta))}`, lane?.top, lane?.height);
    return;
  }
  const lane = laneUnder(z, e.clientY);
  if (!lane || (g.tail && e.clientX - stripLeft(z) >= g.activeEnd)) {
    p.target = null;
    return indicator(z, null, "");
  }
  p.target = laneTarget(g, index, m.events, { id: p.id, track: lane.track, grab: p.grab!, travel, direction: dx > 0 ? 1 : dx < 0 ? -1 : 0 });
  if (!p.target) return indicator(z, null, "");
  const fact = m.events.get(p.id)!;
  const track = m.tracks.find((t) => t.id === lane.track);
  const shifted = shiftTiming(index.cards.get(p.id) ?? fact, p.target.delta);
  indicator(z, g.x(p.target.start), `${trackName(track?.title ?? "")} · ${rangeText(shifted)}`, lane.top, lane.height);
}

function end(z: WorldZone): Press | null {
  const p = press;
  press = null;
  indicator(z, null, "");
  if (!p?.started) return null;
  z.page.setDragHold(null);
  z.page.setDragging(false);
  z.dragProjection = null;
  if (p.frozen) {
    z.page.model.view.worldView = p.frozen.window;
    z.page.model.view.factZoom = p.frozen.level;
  }
  return p;
}

export function pointerUp(z: WorldZone, e: PointerEvent): void {
  if (!press || e.pointerId !== press.pointer) return;
  const p = end(z);
  if (!p) return;
  swallowClick(z);
  const m = z.page.model;
  if (p.edgeDrag) {
    const text = edgeLabel(p.edgeDrag, m.events);
    z.page.redraw();
    z.page.report(text);
  } else if (p.group && p.group.delta !== null) {
    applyGroupShift(m.events, p.group.moving, p.group.delta);
    z.page.redraw();
    z.page.report(`已平移 ${p.group.count} 个选中事件。`);
  } else if (p.target) {
    const index = z.cache.indexOf(m.events);
    applyLaneDrop(m.events, index, p.target);
    z.page.select({ scope: "world", type: "fact", ids: [p.id], primary: p.id });
    z.page.redraw();
    const track = m.tracks.find((t) => t.id === p.target!.track);
    z.page.report(`已移到${trackName(track?.title ?? "")} · ${rangeText(m.events.get(p.id)!)}。`);
  } else {
    z.page.redraw("world");
  }
  z.page.recordOperation(p.op!);
}

/** Escape, a cancelled pointer, lost capture or a lost focus: everything as before. */
export function cancelDrag(z: WorldZone): boolean {
  const p = end(z);
  if (!p) return false;
  if (p.edgeDrag) restoreEdgeDrag(z.page.model.events, p.edgeDrag);
  z.page.redraw();
  return true;
}

function swallowClick(z: WorldZone): void {
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  z.root.addEventListener("click", swallow, { capture: true, once: true });
  setTimeout(() => z.root.removeEventListener("click", swallow, { capture: true }), 0);
}
