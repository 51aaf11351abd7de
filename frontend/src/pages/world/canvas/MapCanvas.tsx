import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { BoardCard, Point, WorldDocument } from "../../../bridge/wireWorld";
import { usePaintedBackground } from "../background/terrain";
import { viewToward } from "../eras/changeMarks";
import { drawBoard, drawPanFrame, panOutgrown, takePanSnapshot, type PanSnapshot, type View } from "../mapDraw";
import { MapMark } from "./MapMark";

const ZOOM_MIN = 0.05;
const ZOOM_MAX = 8;

export interface MapCanvasProps {
  doc: WorldDocument;
  eraId: string;
  cards: ReadonlyMap<number, BoardCard>;
  picture: CanvasImageSource | null;
  pictureError: string | null;
  sketch: { points: readonly Point[]; closed: boolean } | null;
  picked: number | null;
  dark: boolean;
  onClick: (at: Point) => void;
  onDoubleClick: (at: Point) => void;
  /** The vertex a press in select mode takes hold of, if any. */
  grabVertex: ((at: Point, k: number) => { feature: string; index: number } | null) | null;
  onVertexMoved: (feature: string, index: number, to: Point) => void;
  /** A spot to ring over the map, such as where a listed difference stands; the view moves to it near the edge. */
  mark: Point | null;
  /** A card opened from the list: the view moves to its spot, unringed. */
  goTo: { at: Point } | null;
  /** What changed from the era before, ringed for a while after stepping to an era. */
  changeMarks: readonly Point[] | null;
  /** Props the model suggests placing, at the points of their places. */
  suggestions: readonly { at: Point; label: string; ticked: boolean; stack: number }[] | null;
  supply: ReadonlyMap<number, string> | null;
  viewOut: { current: View };
}

/** The map on a canvas: drag to pan, wheel to zoom, a click (under 4 pixels of travel) goes to the tool. */
export function MapCanvas(props: MapCanvasProps) {
  const {
    doc,
    eraId,
    cards,
    picture,
    pictureError,
    sketch,
    picked,
    dark,
    onClick,
    onDoubleClick,
    grabVertex,
    onVertexMoved,
    mark,
    goTo,
    changeMarks,
    suggestions,
    supply,
    viewOut,
  } = props;
  const [moving, setMoving] = useState<{ feature: string; index: number; to: Point } | null>(null);
  const panning = useRef<PanSnapshot | null>(null);
  // The view during a pan: frames are drawn straight from the pointer events, the state catches up on release.
  const panView = useRef<View | null>(null);
  const { painted, apart, whole } = usePaintedBackground(doc, eraId, dark);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [view, setView] = useState<View | null>(null);
  const drag = useRef<{ id: number; x: number; y: number; vx: number; vy: number; moved: boolean; vertex: { feature: string; index: number } | null } | null>(
    null,
  );

  // Where the canvas stood at its last measure, and how far a change of the
  // page's own layout (not of the window) has since moved its top-left corner.
  const placedAt = useRef<{ left: number; top: number; windowW: number; windowH: number } | null>(null);
  const layoutShift = useRef<{ dx: number; dy: number } | null>(null);
  // The spot last clicked on the map: a panel that opens for it (a place just placed) must not hide it.
  const lastClick = useRef<Point | null>(null);
  // Measured before the browser paints, so the map's first drawing does not wait a turn for its size.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const measure = () => {
      const box = canvas.getBoundingClientRect();
      const before = placedAt.current;
      const shown = box.width > 0 && box.height > 0;
      placedAt.current = shown ? { left: box.left, top: box.top, windowW: window.innerWidth, windowH: window.innerHeight } : null;
      layoutShift.current =
        shown && before && before.windowW === window.innerWidth && before.windowH === window.innerHeight
          ? { dx: box.left - before.left, dy: box.top - before.top }
          : null;
      setSize({ w: canvas.clientWidth, h: canvas.clientHeight });
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(canvas);
    return () => observer?.disconnect();
  }, []);

  // The whole map fits at first, when the window changes size and when the map
  // does. A panel or bar of the page that opens or closes (a card's panel after
  // a place is placed, the tool's hint) only moves the canvas's edges: the map
  // keeps its scale and its place on the screen.
  const { width, height } = doc.map;
  const fitted = useRef({ width, height });
  useLayoutEffect(() => {
    if (!size.w || !size.h) return;
    const shift = layoutShift.current;
    layoutShift.current = null;
    const sameMap = fitted.current.width === width && fitted.current.height === height;
    fitted.current = { width, height };
    const k = Math.min(size.w / width, size.h / height) * 0.96;
    const whole = { k, x: (size.w - width * k) / 2, y: (size.h - height * k) / 2 };
    setView((v) =>
      v && shift && sameMap ? nudgeToward({ k: v.k, x: v.x - shift.dx, y: v.y - shift.dy }, { w: size.w, h: size.h }, lastClick.current) : whole,
    );
  }, [size.w, size.h, width, height]);

  const shown = view ?? { k: 1, x: 0, y: 0 };
  viewOut.current = shown;
  const viewNow = useRef(shown);
  viewNow.current = shown;
  // Each mark and each opened card moves the view once: a later resize fits the
  // map again rather than going back to a spot that was brought into view before.
  const movedFor = useRef<{ mark: Point | null; goTo: { at: Point } | null }>({ mark: null, goTo: null });
  useEffect(() => {
    if (!mark || !size.w || movedFor.current.mark === mark) return;
    movedFor.current.mark = mark;
    const toward = viewToward(viewNow.current, size, mark);
    if (toward) setView(toward);
  }, [mark, size]);
  useEffect(() => {
    if (!goTo || !size.w || movedFor.current.goTo === goTo) return;
    movedFor.current.goTo = goTo;
    const toward = viewToward(viewNow.current, size, goTo.at);
    if (toward) setView(toward);
  }, [goTo, size]);

  // What every drawing of the board shares; the sketch and the view are the drawing's own.
  const drawn = { doc, eraId, cards, picture, pictureError, painted, terrainApart: apart, picked, dark, supplyLabels: supply };
  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || !size.w) return;
    const ratio = window.devicePixelRatio || 1;
    // Resizing the backing store clears and reallocates it: only when the size changed.
    const w = Math.round(size.w * ratio);
    const h = Math.round(size.h * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const snapshot = panning.current;
    if (snapshot && snapshot.view.k === shown.k) {
      drawPanFrame(ctx, snapshot, panView.current ?? shown, ratio, dark);
      return;
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const moved = moving && doc.features.find((f) => f.id === moving.feature);
    const shownSketch = moved ? { points: moved.points.map((p, i) => (i === moving.index ? moving.to : p)), closed: moved.shape === "area" } : sketch;
    drawBoard(ctx, size.w, size.h, { ...drawn, sketch: shownSketch, view: shown });
  });

  const toMap = (e: { clientX: number; clientY: number }): Point => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return [(e.clientX - rect.left - shown.x) / shown.k, (e.clientY - rect.top - shown.y) / shown.k];
  };

  const down = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const vertex = grabVertex ? grabVertex(toMap(e), shown.k) : null;
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, vx: shown.x, vy: shown.y, moved: false, vertex };
  };
  const move = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < 4) return;
    const ratio = window.devicePixelRatio || 1;
    const snap = (at: View) => takePanSnapshot({ ...drawn, sketch, view: at }, size.w, size.h, ratio);
    // The board is drawn once around the view; the pan then only shifts that drawing.
    if (!d.moved && !d.vertex) panning.current = snap(shown);
    d.moved = true;
    if (d.vertex) {
      const [x, y] = toMap(e);
      setMoving({ ...d.vertex, to: [clampTo(x, width), clampTo(y, height)] });
      return;
    }
    const next = { k: shown.k, x: d.vx + dx, y: d.vy + dy };
    const ctx = canvasRef.current?.getContext("2d");
    if (!panning.current || !ctx) {
      setView(next);
      return;
    }
    if (panOutgrown(panning.current, next)) panning.current = snap(next) ?? panning.current;
    panView.current = next;
    viewOut.current = next;
    drawPanFrame(ctx, panning.current, next, ratio, dark);
  };
  const endPan = () => {
    panning.current = null;
    const last = panView.current;
    panView.current = null;
    // The settled view is drawn whole again.
    setView((v) => last ?? (v ? { ...v } : v));
  };
  const up = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    drag.current = null;
    if (panning.current) endPan();
    if (d && d.id === e.pointerId && d.vertex && d.moved && moving) {
      setMoving(null);
      onVertexMoved(moving.feature, moving.index, moving.to);
      return;
    }
    if (!d || d.id !== e.pointerId || d.moved) return;
    const at = toMap(e);
    if (at[0] < 0 || at[1] < 0 || at[0] > width || at[1] > height) return;
    lastClick.current = at;
    onClick([Math.round(at[0] * 10) / 10, Math.round(at[1] * 10) / 10]);
  };
  const wheel = (e: React.WheelEvent<HTMLCanvasElement>) => {
    const rect = canvasRef.current!.getBoundingClientRect();
    const cx = e.clientX - rect.left;
    const cy = e.clientY - rect.top;
    const k = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, shown.k * Math.exp(-e.deltaY / 500)));
    setView({ k, x: cx - ((cx - shown.x) * k) / shown.k, y: cy - ((cy - shown.y) * k) / shown.k });
  };

  const fit = () => {
    const k = Math.min(size.w / width, size.h / height) * 0.96;
    return { k, x: (size.w - width * k) / 2, y: (size.h - height * k) / 2 };
  };
  // Zooming by the buttons keeps the middle of the view where it is.
  const zoomBy = (factor: number) => {
    const k = Math.min(ZOOM_MAX, Math.max(Math.min(0.4, fit().k), shown.k * factor));
    const cx = size.w / 2;
    const cy = size.h / 2;
    setView({ k, x: cx - ((cx - shown.x) * k) / shown.k, y: cy - ((cy - shown.y) * k) / shown.k });
  };

  return (
    <div className="world-map-wrap">
      <canvas
        ref={canvasRef}
        className="world-map"
        role="img"
        aria-label="地图"
        data-zoom={shown.k.toFixed(3)}
        data-origin={`${shown.x.toFixed(1)},${shown.y.toFixed(1)}`}
        data-width={width}
        data-height={height}
        data-painting={whole ? "whole" : "partial"}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => {
          drag.current = null;
          endPan();
          setMoving(null);
        }}
        onDoubleClick={(e) => {
          const at = toMap(e);
          onDoubleClick([Math.round(at[0] * 10) / 10, Math.round(at[1] * 10) / 10]);
        }}
        onWheel={wheel}
      />
      {mark && <MapMark at={mark} view={shown} />}
      {changeMarks?.map((at) => (
        <MapMark key={`${at[0]},${at[1]}`} at={at} view={shown} change />
      ))}
      {suggestions?.map((s, i) => (
        <span
          key={i}
          className={s.ticked ? "world-prop-hint is-ticked" : "world-prop-hint"}
          style={{ left: shown.x + s.at[0] * shown.k, top: shown.y + s.at[1] * shown.k, ["--stack" as string]: s.stack }}
          aria-hidden="true"
        >
          {s.ticked ? "✓ " : "○ "}
          {s.label}
        </span>
      ))}
      <div className="world-zoom" role="group" aria-label="缩放" data-toast-clear>
        <button type="button" aria-label="缩小" onClick={() => zoomBy(1 / 1.25)}>
          −
        </button>
        <button type="button" onClick={() => size.w && setView(fit())}>
          全图
        </button>
        <button type="button" aria-label="放大" onClick={() => zoomBy(1.25)}>
          ＋
        </button>
      </div>
    </div>
  );
}

/** `view` moved just far enough that `at` stands at least `margin` pixels inside the canvas. */
function nudgeToward(view: View, size: { w: number; h: number }, at: Point | null, margin = 48): View {
  if (!at) return view;
  const into = (screen: number, length: number) => (screen < margin ? margin - screen : screen > length - margin ? length - margin - screen : 0);
  const dx = into(view.x + at[0] * view.k, size.w);
  const dy = into(view.y + at[1] * view.k, size.h);
  return dx || dy ? { k: view.k, x: view.x + dx, y: view.y + dy } : view;
}

const clampTo = (value: number, limit: number) => Math.round(Math.min(limit, Math.max(0, value)) * 10) / 10;
