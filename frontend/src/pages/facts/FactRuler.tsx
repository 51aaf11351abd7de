import "./factRuler.css";
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { TrackView } from "./trackLayout";
import { edgeScroller, edgeScrollSpeed } from "./trackPlaces";
import { centreOn, chapterAt, ticks, xOf, type ChapterWindow } from "./windowModel";

const pct = (f: number) => `${(f * 100).toFixed(3)}%`;

/** The chapter ruler with the cursor, and the whole-book strip while zoomed in. */
export function FactRuler({
  view,
  onCursor,
  onWindow,
  onPan,
  positions,
}: {
  view: TrackView;
  onCursor: (n: number) => void;
  onWindow: (w: ChapterWindow) => void;
  /** A cursor dragged near an edge moves the window by some chapters. */
  onPan: (chapters: number) => void;
  positions: number[];
}) {
  const { window: win, axis, cursor, units } = view;
  const box = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  // A drag outlives renders while the window scrolls under it; it reads the latest view.
  const latest = useRef({ view, onCursor });
  useEffect(() => {
    latest.current = { view, onCursor };
  });
  const at = (clientX: number) => {
    const r = box.current?.getBoundingClientRect();
    const v = latest.current.view;
    return chapterAt(r && r.width > 0 ? (clientX - r.left) / r.width : 0, v.window, v.axis);
  };
  const press = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    const el = e.currentTarget as HTMLElement;
    el.setPointerCapture?.(e.pointerId);
    onCursor(at(e.clientX));
    let lastX = e.clientX;
    const scroller = edgeScroller(onPan, () => latest.current.onCursor(at(lastX)));
    const move = (ev: PointerEvent) => {
      lastX = ev.clientX;
      const r = box.current?.getBoundingClientRect();
      scroller.update(r ? edgeScrollSpeed(ev.clientX - r.left, r.width, latest.current.view.window.count) : 0);
      latest.current.onCursor(at(ev.clientX));
    };
    const up = () => {
      scroller.stop();
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  const key = (e: ReactKeyboardEvent) => {
    const next = { ArrowLeft: cursor - 1, ArrowRight: cursor + 1, ArrowDown: cursor - 1, ArrowUp: cursor + 1, Home: 1, End: axis }[e.key];
    if (next === undefined) return;
    e.preventDefault();
    onCursor(Math.min(axis, Math.max(1, next)));
  };
  const zoomed = win.count < axis;
  const stripKey = (e: ReactKeyboardEvent) => {
    const quarter = Math.max(1, Math.round(win.count / 4));
    const first = { ArrowLeft: win.first - quarter, ArrowRight: win.first + quarter, Home: 1, End: axis }[e.key];
    if (first === undefined) return;
    e.preventDefault();
    onWindow({ first, count: win.count });
  };
  const stripPress = (e: ReactPointerEvent) => {
    const r = strip.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    const n = Math.round(((e.clientX - r.left) / r.width) * axis + 0.5);
    onWindow(centreOn(n, win, axis));
  };
  return (
    <>
      {zoomed && (
        <div className="fact-lane fact-strip-row">
          <div className="fact-lane-label">全书</div>
          <div
            className="fact-strip"
            ref={strip}
            role="slider"
            tabIndex={0}
            aria-label="全书定位"
            aria-valuemin={1}
            aria-valuemax={axis + 1 - win.count}
            aria-valuenow={win.first}
            aria-valuetext={`从第 ${win.first} ${units.unit}看起`}
            onPointerDown={stripPress}
            onKeyDown={stripKey}
          >
            {positions.map((p) => (
              <i key={p} className="fact-strip-tick" style={{ left: pct((p - 0.5) / axis) }} />
            ))}
            <span className="fact-strip-thumb" style={{ left: pct((win.first - 1) / axis), width: pct(win.count / axis) }} />
            <span className="fact-strip-cursor" style={{ left: pct((cursor - 0.5) / axis) }} />
          </div>
        </div>
      )}
      <div className="fact-lane fact-ruler-row">
        <div className="fact-lane-label">{units.entries}</div>
        <div
          className="fact-ruler-track"
          ref={box}
          role="slider"
          tabIndex={0}
          aria-label={`${units.entries}游标`}
          aria-valuemin={1}
          aria-valuemax={axis}
          aria-valuenow={cursor}
          aria-valuetext={`第 ${cursor} ${units.unit}`}
          onPointerDown={press}
          onKeyDown={key}
        >
          {ticks(win, view.widthPx).map((n) => (
            <span key={n} className="fact-tick" style={{ left: pct(xOf(n, win)) }}>
              {n}
            </span>
          ))}
          {cursor >= win.first && cursor < win.first + win.count && (
            <span className="fact-cursor-head" style={{ left: pct(xOf(cursor, win)) }}>
              第 {cursor} {units.unit}
            </span>
          )}
        </div>
        {cursor < win.first && (
          <button
            type="button"
            className="fact-dock is-left"
            aria-label={`回到第 ${cursor} ${units.unit}游标`}
            onClick={() => onWindow(centreOn(cursor, win, axis))}
          >
            ‹ 第 {cursor} {units.unit}
          </button>
        )}
        {cursor >= win.first + win.count && (
          <button
            type="button"
            className="fact-dock is-right"
            aria-label={`回到第 ${cursor} ${units.unit}游标`}
            onClick={() => onWindow(centreOn(cursor, win, axis))}
          >
            第 {cursor} {units.unit} ›
          </button>
        )}
      </div>
    </>
  );
}
