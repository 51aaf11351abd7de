// The time axis's pointer drags of bars and edges, run through the page's
// drag machine: a press remembers a candidate, the machine's threshold starts
// the drag (capturing the pointer, as one operation), each move previews the
// target, release applies, and Escape, a cancelled pointer, lost capture or a
// lost focus put everything back. The state is the zone's own.
import { ghostPlace, ghostText, move, press, release, sideScroll } from "../gestures/drag";
import { applyGroupShift, groupDelta, groupMembers, laneTarget, movingSet } from "./drops";
import { applyProjected, edgeFrame, edgeLabel, restoreEdgeDrag, startEdgeDrag } from "./edges";
import { readingName } from "./events";
import { dropOnLane, inBlankTail, indicator, laneUnder, showLaneTarget, stripLeft } from "./laneDrop";
import { shiftTiming } from "./moves";
import { rangeText } from "./time";
import { panByPixels } from "./zoom";
import type { WorldDrag } from "./presses";
import type { WorldZone } from "./zone";

/** One drag of the time axis, from the press to its end. */
export function dragRunning(z: WorldZone): boolean {
  return z.drag?.state.phase === "dragging";
}

function ghost(z: WorldZone, d: WorldDrag, over: "lane" | "none"): void {
  const el = z.page.el("weave-drag-ghost");
  if (d.edge) return;
  const kind = z.page.model.events.get(d.id)?.parentId ? "scene" : "fact";
  const text = ghostText(kind, readingName(z.page.model.events, d.id), over, d.group ? { count: d.group.count } : null);
  el.querySelector(".weave-ghost-caption")!.textContent = text.caption;
  el.querySelector(".weave-ghost-name")!.textContent = text.name;
  el.hidden = false;
  const at = ghostPlace(d.last, { w: el.offsetWidth, h: el.offsetHeight }, { w: innerWidth, h: innerHeight });
  Object.assign(el.style, { left: `${at.x}px`, top: `${at.y}px` });
}

export function pointerDown(z: WorldZone, e: PointerEvent): void {
  if (e.button !== 0 || z.page.busy() || z.drag) return;
  const target = e.target as HTMLElement;
  const bar = target.closest<HTMLElement>(".sw-bar, .sw-bubble");
  if (!bar) return;
  const edge = (target.closest<HTMLElement>("[data-edge]")?.dataset.edge as "start" | "end" | undefined) ?? null;
  // Selected text (a name just typed) would start the browser's own drag and cancel the pointer.
  window.getSelection()?.removeAllRanges();
  const id = bar.dataset.fact!;
  const m = z.page.model;
  const sel = m.view.selection;
  const selected = sel?.type === "fact" && sel.ids.includes(id);
  const kind = edge ? "edge" : m.events.get(id)?.parentId ? "scene" : "fact";
  z.drag = {
    state: press({ kind, id, selected, selectedCount: selected ? sel.ids.length : 0, horizontal: edge !== null, x: e.clientX, y: e.clientY }),
    id,
    edge,
    pointer: e.pointerId,
    before: { selection: sel, view: { window: m.view.worldView, level: m.view.factZoom } },
    last: { x: e.clientX, y: e.clientY },
    panned: 0,
    frame: 0,
  };
}

function begin(z: WorldZone, d: WorldDrag, group: boolean): void {
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  try {
    z.root.setPointerCapture?.(d.pointer);
  } catch {
    // a pointer the browser does not know (a synthetic one) is followed on the document
  }
  z.page.setDragging(true);
  d.op = z.page.startOperation();
  const index = z.cache.indexOf(m.events);
  z.page.setDragHold({ events: new Map(m.events) });
  if (d.edge) {
    // The window is frozen for the drag and the projection of its start kept.
    m.view.worldView = { ...g.window };
    z.dragProjection = g.projection;
    d.edgeDrag = startEdgeDrag(g, index, m.events, d.id, d.edge) ?? undefined;
    return;
  }
  const range = index.cards.get(d.id) ?? m.events.get(d.id)!;
  const pressX = d.state.phase === "dragging" ? d.state.candidate.x : d.last.x;
  d.grab = Math.min(range.end, Math.max(range.start, g.minuteAt(pressX - stripLeft(z))));
  if (group) {
    const sel = m.view.selection!;
    d.group = { moving: movingSet(index, m.events, sel.ids).moving, delta: null, count: sel.ids.length };
  } else {
    const sel = m.view.selection;
    if (!sel || sel.type !== "fact" || sel.ids.length !== 1 || sel.ids[0] !== d.id)
      z.page.select({ scope: "world", type: "fact", ids: [d.id], primary: d.id }, { announce: false, inspect: false });
  }
}

/** One frame of a drag: the edge's preview, or the target under the pointer. */
function frame(z: WorldZone, d: WorldDrag): void {
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  const start = d.state.phase === "dragging" ? d.state.candidate : null;
  if (!start) return;
  const dx = d.last.x - start.x + d.panned;
  if (d.edgeDrag) {
    const next = edgeFrame(g, d.edgeDrag, dx);
    if (next) {
      applyProjected(m.events, d.id, next);
      z.cache.dropLanes([m.events.get(d.id)!.track, ...next.scenes.map((s) => m.events.get(s.id)!.track)]);
      z.draw();
    }
    indicator(z, g.x(d.edgeDrag.current), edgeLabel(d.edgeDrag, m.events));
    return;
  }
  const index = z.cache.indexOf(m.events);
  // The grab point's travel: the pointer's movement plus what the drag panned.
  const travel = g.minuteAt(g.x(d.grab!) + dx) - d.grab!;
  const lane = laneUnder(z, d.last.y);
  ghost(z, d, lane ? "lane" : "none");
  if (d.group) {
    const delta = groupDelta(g, groupMembers(index, m.events, d.group.moving), d.grab!, travel);
    d.group.delta = delta;
    if (delta === null) return indicator(z, null, "");
    const card = index.cards.get(d.id) ?? m.events.get(d.id)!;
    indicator(z, g.x(d.grab! + delta), `整组平移 · ${rangeText(shiftTiming(card, delta))}`, lane?.top, lane?.height);
    return;
  }
  if (!lane || inBlankTail(z, d.last.x)) {
    d.target = null;
    return indicator(z, null, "");
  }
  d.target = laneTarget(g, index, m.events, { id: d.id, track: lane.track, grab: d.grab!, travel, direction: dx > 0 ? 1 : dx < 0 ? -1 : 0 });
  showLaneTarget(z, d.target, lane);
}

/**
 * Near the lanes' right edge or their rail, a moved bar pans the axis by
 * 10 px a frame; a frame that panned asks for another. Edge drags keep their
 * window frozen.
 */
function sidePan(z: WorldZone, d: WorldDrag): void {
  d.frame = 0;
  if (z.drag !== d || d.edge || !dragRunning(z)) return;
  const box = z.part("scroller").getBoundingClientRect();
  const lane = laneUnder(z, d.last.y);
  const step = lane ? sideScroll(d.last.x, stripLeft(z), box.right) : 0;
  if (step === 0) return;
  const before = z.g!.projStart;
  const next = panByPixels(z.zoomContext(), step);
  z.setView(next);
  const moved = (z.g!.projStart - before) * z.g!.scale;
  if (Math.abs(moved) < 0.01) return;
  d.panned += moved;
  frame(z, d);
  d.frame = requestAnimationFrame(() => sidePan(z, d));
}

export function pointerMove(z: WorldZone, e: PointerEvent): void {
  const d = z.drag;
  if (!d || e.pointerId !== d.pointer) return;
  // The pressed record went away under the press (an undo, another tool).
  if (!z.page.model.events.has(d.id)) {
    if (d.state.phase === "dragging") cancelDrag(z);
    z.drag = null;
    return;
  }
  d.last = { x: e.clientX, y: e.clientY };
  if (d.state.phase === "pressed") {
    const moved = move(d.state, e.clientX, e.clientY);
    d.state = moved.state;
    if (!moved.started) return;
    begin(z, d, d.state.phase === "dragging" && d.state.group);
  }
  frame(z, d);
  if (!d.frame && !d.edge) d.frame = requestAnimationFrame(() => sidePan(z, d));
}

/** Ends the drag's state; answers the drag when it had started. */
function end(z: WorldZone): WorldDrag | null {
  const d = z.drag;
  z.drag = null;
  if (!d) return null;
  if (d.frame) cancelAnimationFrame(d.frame);
  indicator(z, null, "");
  z.page.el("weave-drag-ghost").hidden = true;
  if (d.state.phase !== "dragging") return null;
  try {
    if (z.root.hasPointerCapture?.(d.pointer)) z.root.releasePointerCapture(d.pointer);
  } catch {
    // the pointer is gone already
  }
  z.page.setDragHold(null);
  z.page.setDragging(false);
  z.dragProjection = null;
  if (d.edge) {
    // The window returns to what it was before the drag.
    z.page.model.view.worldView = d.before.view.window;
    z.page.model.view.factZoom = d.before.view.level;
  }
  return d;
}

export function pointerUp(z: WorldZone, e: PointerEvent): void {
  const pending = z.drag;
  if (!pending || e.pointerId !== pending.pointer) return;
  const outcome = release(pending.state);
  const d = end(z);
  if (!d || outcome !== "drop") return;
  swallowClick(z);
  const m = z.page.model;
  if (d.edgeDrag) {
    const text = edgeLabel(d.edgeDrag, m.events);
    z.page.redraw();
    z.page.report(text);
  } else if (d.group && d.group.delta !== null) {
    applyGroupShift(m.events, d.group.moving, d.group.delta);
    z.page.redraw();
    z.page.report(`已平移 ${d.group.count} 个选中事件。`);
  } else if (d.target) {
    dropOnLane(z, d.target);
  } else {
    // Dropped nowhere: the selection from the press comes back with the inspector it left.
    if (m.view.selection !== d.before.selection) z.page.select(d.before.selection, { announce: false, inspect: false });
    z.page.redraw("world");
  }
  z.page.recordOperation(d.op!);
}

/** Escape, a cancelled pointer, lost capture or a lost focus: everything as before, nothing recorded. */
export function cancelDrag(z: WorldZone): boolean {
  const d = end(z);
  if (!d) return false;
  const m = z.page.model;
  if (d.edgeDrag) restoreEdgeDrag(m.events, d.edgeDrag);
  m.view.worldView = d.before.view.window;
  m.view.factZoom = d.before.view.level;
  if (m.view.selection !== d.before.selection) z.page.select(d.before.selection, { announce: false, inspect: false });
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
