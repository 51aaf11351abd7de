// The map's view: the fit of the people placed, the user's zoom and pan
// written straight to the two layers' transforms, and the wheel's zoom.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import type { RelationCastEntry } from "../../../bridge/wireRelations";
import { cardDetail, type Layout, type LayoutKind } from "../mapLayout";
import type { Point } from "./geometry";
import { fitView, wheelZoomFactor, zoomAround, type MapView } from "./mapView";

export const worldTransform = (v: MapView) => `translate(${v.x} ${v.y}) scale(${v.scale})`;
export const layerTransform = (v: MapView) => `translate(${v.x}px, ${v.y}px) scale(${v.scale})`;

export function useMapView(visible: RelationCastEntry[], placed: Layout, layout: LayoutKind, width: number, height: number, crowded: boolean) {
  const svg = useRef<SVGSVGElement>(null);
  const world = useRef<SVGGElement>(null);
  const cardLayer = useRef<HTMLDivElement>(null);
  // The fit follows the people placed, not a drag in progress.
  const fit = useMemo(() => {
    const pts: Point[] = [];
    for (const p of visible) {
      const q = placed.positions.get(p.key);
      if (q) pts.push(q);
    }
    return fitView(pts, width, height);
  }, [visible, placed, width, height]);
  // A zoom or a pan moves the map's two layers by one transform each, drawing
  // no card or line again; only a change of the cards' detail redraws them.
  const viewKey = `${layout}|${width}|${height}|${visible.length}`;
  const userView = useRef<{ key: string; view: MapView } | null>(null);
  const view = userView.current && userView.current.key === viewKey ? userView.current.view : fit;
  const faceOf = (scale: number) => cardDetail(scale) + (crowded && scale >= 0.185 && scale < 0.3 ? "|short" : "");
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const now = useRef({ view, fit: fit.scale, viewKey, face: "" });
  now.current = { view, fit: fit.scale, viewKey, face: faceOf(view.scale) };
  const faceOfRef = useRef(faceOf);
  faceOfRef.current = faceOf;
  const setView = useRef((next: MapView) => {
    const at = now.current;
    if (next === at.view) return;
    userView.current = { key: at.viewKey, view: next };
    at.view = next;
    world.current?.setAttribute("transform", worldTransform(next));
    if (cardLayer.current) cardLayer.current.style.transform = layerTransform(next);
    svg.current?.setAttribute("data-scale", next.scale.toFixed(3));
    if (faceOfRef.current(next.scale) !== at.face) redraw();
  }).current;
  // A view dropped for a new fit may leave the DOM with a zoom React never drew; put the drawn one back.
  useLayoutEffect(() => {
    const drawn = worldTransform(view);
    if (world.current && world.current.getAttribute("transform") !== drawn) {
      world.current.setAttribute("transform", drawn);
      if (cardLayer.current) cardLayer.current.style.transform = layerTransform(view);
      svg.current?.setAttribute("data-scale", view.scale.toFixed(3));
    }
  });
  // The map's place on the screen, read once per gesture or wheel burst rather than on every move.
  const placeAt = useRef<{ rect: DOMRect | null; at: number }>({ rect: null, at: -Infinity });
  const mapRect = (time: number, fresh: boolean) => {
    const held = placeAt.current;
    if (fresh || !held.rect || time - held.at > 250) placeAt.current = { rect: svg.current?.getBoundingClientRect() ?? null, at: time };
    return placeAt.current.rect;
  };
  const mapRectRef = useRef(mapRect);
  mapRectRef.current = mapRect;

  const stage = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = mapRectRef.current(e.timeStamp, false);
      const at = now.current;
      setView(zoomAround(at.view, wheelZoomFactor(e.deltaY, e.deltaMode, e.ctrlKey), { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) }, at.fit));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [setView]);
  return { svg, world, cardLayer, stage, fit, view, setView, now, mapRect };
}
