// The zoom and pan commands of the time axis as planners over a geometry:
// each answers the next view; the zone applies it as a view edit.
import { fromProjected, largestSpan, setWindow, type AxisView, type Geometry, type Level, type Span, type Window } from "./axis";

const clamp = (value: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, value));

export interface ZoomContext {
  g: Geometry;
  view: AxisView;
  fit: Span;
  /** The anchored event's effective range, if any. */
  anchor?: Span | null;
}

function projectedView(c: ZoomContext, projStart: number, projSpan: number, level?: Level): AxisView {
  const window = fromProjected(c.g.projection, projStart, projSpan);
  return setWindow(window, c.g.home, largestSpan(c.fit), level);
}

/** Zooms by a factor keeping the point at `fraction` of the active area fixed. */
export function zoomBy(c: ZoomContext, factor: number, fraction = 0.5): AxisView {
  const span = c.g.projSpan * factor;
  return projectedView(c, c.g.projStart + (c.g.projSpan - span) * clamp(fraction, 0, 1), span);
}

export function canZoomIn(c: ZoomContext): boolean {
  return c.g.window.span > 1;
}

export function canZoomOut(c: ZoomContext): boolean {
  return c.g.window.span < largestSpan(c.fit);
}

/** "＋": the next level while below the finest, then by 0.62. */
export function zoomIn(c: ZoomContext): AxisView {
  if (c.view.level >= 2) return zoomBy(c, 0.62);
  const homeProj = c.g.projection.forward(c.g.home.end) - c.g.projection.forward(c.g.home.start);
  const level = (c.view.level + 1) as Level;
  const span = level === 1 ? 0.4 * homeProj : Math.min(0.8 * 1440, 0.13 * homeProj);
  const { projection, window } = c.g;
  const anchor = c.anchor;
  let centre: number;
  if (anchor && anchor.start <= window.start + window.span && anchor.end >= window.start) {
    centre = (projection.forward(anchor.start) + projection.forward(anchor.end)) / 2;
  } else {
    centre = c.g.projStart + (c.view.window ? 0.5 : 0.35) * c.g.projSpan;
  }
  return projectedView(c, centre - span / 2, span, level);
}

/** "−". */
export function zoomOut(c: ZoomContext): AxisView {
  return zoomBy(c, 1.6);
}

/** "看全部": the fit window, or none when it is the home window. */
export function zoomFit(c: ZoomContext): AxisView {
  const { home } = c.g;
  if (c.fit.start === home.start && c.fit.end === home.end) return { window: null, level: 0 };
  return setWindow({ start: c.fit.start, span: c.fit.end - c.fit.start }, home, largestSpan(c.fit), 0);
}

export function isFitShown(c: ZoomContext): boolean {
  const w = c.g.window;
  return w.start === c.fit.start && w.start + w.span === c.fit.end;
}

/** A double click on a bar: 1.35 × its projected span, at least 240 minutes, centred. */
export function zoomToRange(c: ZoomContext, range: Span): AxisView {
  const p = c.g.projection;
  const a = p.forward(range.start);
  const b = p.forward(range.end);
  const span = Math.max(240, 1.35 * (b - a));
  return projectedView(c, (a + b) / 2 - span / 2, span, c.view.level === 0 ? 1 : 2);
}

const wheelUnit = (mode: number) => (mode === 1 ? 16 : mode === 2 ? 120 : 1);

/** A wheel over the lanes: a pan when horizontal or with Shift, else a zoom around the pointer. */
export function wheel(c: ZoomContext, e: { deltaX: number; deltaY: number; deltaMode: number; shiftKey: boolean }, pointerX: number): AxisView {
  const unit = wheelUnit(e.deltaMode);
  const horizontal = e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY);
  if (horizontal) {
    const delta = (e.shiftKey && Math.abs(e.deltaX) <= Math.abs(e.deltaY) ? e.deltaY : e.deltaX) * unit;
    return panByPixels(c, delta);
  }
  const factor = Math.exp(clamp(e.deltaY * unit, -280, 280) * 0.00235);
  const fraction = (pointerX - c.g.inset) / Math.max(1, c.g.activeEnd - c.g.inset);
  return zoomBy(c, factor, fraction);
}

/** A pan by a number of pixels' worth of time (later for positive ones), at the same level. */
export function panByPixels(c: ZoomContext, pixels: number): AxisView {
  return projectedView(c, c.g.projStart + pixels / c.g.scale, c.g.projSpan, c.view.level);
}

/** The arrow keys on the scroller: 20 % of the projected span. */
export function panByKey(c: ZoomContext, direction: -1 | 1): AxisView {
  return projectedView(c, c.g.projStart + direction * 0.2 * c.g.projSpan, c.g.projSpan, c.view.level);
}

export interface SliderState {
  hidden: boolean;
  value: number;
  lo: number;
  travel: number;
}

/** The pan slider 0…10000 over the fit window and the current window. */
export function slider(c: ZoomContext): SliderState {
  const p = c.g.projection;
  const lo = Math.min(p.forward(c.fit.start), c.g.projStart);
  const hi = Math.max(p.forward(c.fit.end), c.g.projStart + c.g.projSpan);
  const travel = hi - lo - c.g.projSpan;
  const hidden = travel * c.g.scale < 1;
  return { hidden, lo, travel, value: hidden ? 0 : Math.round(((c.g.projStart - lo) / travel) * 10000) };
}

export function fromSlider(c: ZoomContext, state: SliderState, value: number): AxisView {
  return projectedView(c, state.lo + (clamp(value, 0, 10000) / 10000) * state.travel, c.g.projSpan, c.view.level);
}

export type { Window };
