// One record dropped onto a lane of the time axis: the lane under the
// pointer, the indicator of where the record would land, and the drop. The
// bars' own drags and scenes dragged in from the inspector share them.
import { applyLaneDrop, laneTarget, type LaneTarget } from "./drops";
import { trackName } from "./events";
import { shiftTiming } from "./moves";
import { rangeText } from "./time";
import { attr, type WorldZone } from "./zone";

/** A lane's story line and its band, from the lanes' area top. */
export interface LaneBand {
  track: string;
  top: number;
  height: number;
}

/** The screen x where the lanes' time area begins. */
export function stripLeft(z: WorldZone): number {
  const strip = z.root.querySelector<HTMLElement>(".sw-lane-strip") ?? z.part("ruler");
  return strip.getBoundingClientRect().left;
}

/** The drop indicator at x of the time area, over a lane's height (from the lanes' area top). */
export function indicator(z: WorldZone, x: number | null, label: string, top = 0, height = 0): void {
  let el = z.root.querySelector<HTMLElement>(".sw-drop-indicator");
  if (x === null) return el?.remove();
  const area = z.part("lanes").parentElement!;
  if (!el) {
    el = document.createElement("div");
    el.className = "sw-drop-indicator";
    area.append(el);
  }
  // The area starts at the rail; the time area's x starts where the strips do.
  const left = x + stripLeft(z) - area.getBoundingClientRect().left;
  Object.assign(el.style, { left: `${left}px`, top: `${top}px`, height: `${height}px` });
  el.textContent = label;
}

/** The shown lane whose band holds the screen y, whatever the x. */
export function laneUnder(z: WorldZone, clientY: number): LaneBand | null {
  const areaTop = z.part("lanes").parentElement!.getBoundingClientRect().top;
  for (const strip of z.root.querySelectorAll<HTMLElement>(".sw-lane-strip")) {
    const r = strip.getBoundingClientRect();
    if (clientY >= r.top && clientY < r.bottom) return { track: strip.dataset.strip!, top: r.top - areaTop, height: r.height };
  }
  return null;
}

/** Whether screen x lies in the blank tail past the axis's end. */
export function inBlankTail(z: WorldZone, clientX: number): boolean {
  const g = z.g ?? z.geometry();
  return g.tail && clientX - stripLeft(z) >= g.activeEnd;
}

/** The lane under a screen point inside the scroller's view and its time area, not in the blank tail. */
export function visibleLaneAt(z: WorldZone, clientX: number, clientY: number): LaneBand | null {
  const view = z.part("scroller").getBoundingClientRect();
  if (clientY < view.top || clientY >= view.bottom || clientX < stripLeft(z) || clientX >= view.right) return null;
  return inBlankTail(z, clientX) ? null : laneUnder(z, clientY);
}

/** The indicator for a target: at its new start across the lane, with the line's name and the shifted range. */
export function showLaneTarget(z: WorldZone, target: LaneTarget | null, lane: LaneBand): void {
  if (!target) return indicator(z, null, "");
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  const index = z.cache.indexOf(m.events);
  const track = m.tracks.find((t) => t.id === lane.track);
  const shifted = shiftTiming(index.cards.get(target.id) ?? m.events.get(target.id)!, target.delta);
  indicator(z, g.x(target.start), `${trackName(track?.title ?? "")} · ${rangeText(shifted)}`, lane.top, lane.height);
}

/**
 * Where a record lands when its grab minute follows the pointer's minute onto
 * the lane under the pointer; shows the indicator. Null off a visible lane.
 */
export function laneTargetAt(z: WorldZone, id: string, grab: number, clientX: number, clientY: number): LaneTarget | null {
  const lane = visibleLaneAt(z, clientX, clientY);
  if (!lane) {
    indicator(z, null, "");
    return null;
  }
  const m = z.page.model;
  const g = z.g ?? z.geometry();
  const travel = g.minuteAt(clientX - stripLeft(z)) - grab;
  const target = laneTarget(g, z.cache.indexOf(m.events), m.events, { id, track: lane.track, grab, travel, direction: travel > 0 ? 1 : travel < 0 ? -1 : 0 });
  showLaneTarget(z, target, lane);
  return target;
}

/** Applies a lane drop: shifts the record, selects it, redraws, focuses its bar and reports. The caller records the operation. */
export function dropOnLane(z: WorldZone, target: LaneTarget): void {
  const m = z.page.model;
  applyLaneDrop(m.events, z.cache.indexOf(m.events), target);
  // A drop never opens a closed inspector; an open one shows the moved record.
  const open = !z.page.el("weave-inspector").hidden;
  z.page.select({ scope: "world", type: "fact", ids: [target.id], primary: target.id }, open ? {} : { inspect: false });
  z.page.redraw();
  const track = m.tracks.find((t) => t.id === target.track);
  z.page.report(`已移到${trackName(track?.title ?? "")} · ${rangeText(m.events.get(target.id)!)}。`);
  z.root.querySelector<HTMLElement>(`.sw-bar[data-fact="${attr(target.id)}"]`)?.focus();
}
