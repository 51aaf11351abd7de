import "./factTrack.css";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { ChangePoint } from "./timelineModel";
import { trackBars, trackMarkers, type Bar, type Marker, type TrackView } from "./trackLayout";
import type { Track } from "./timelineModel";
import { chapterAt } from "./windowModel";
import { dragLabel, lowestDrop } from "./factEdits";
import { factKeyAction } from "./factKeys";
import { edgeScroller, edgeScrollSpeed } from "./trackPlaces";
import { DRAG_PX, onEscape, useCursorDrag } from "./useCursorDrag";

export interface TrackActions {
  /** A marker or bar was chosen: open its editor at the pointer. */
  onPick: (point: ChangePoint | null, bar: Bar | null, x: number, y: number) => void;
  /** A new fact on this lane, from its ＋. */
  onAdd: (x: number, y: number) => void;
  onCursor: (n: number) => void;
  /** A marker was dropped on chapter n. */
  onDrop: (point: ChangePoint, n: number) => void;
  onZoomTo: (a: number, b: number) => void;
  /** The delete key on a focused marker or bar. */
  onDelete: (point: ChangePoint | null, bar: Bar | null) => void;
  /** A click on an empty place of the track, at chapter n. */
  onEmpty: (n: number, x: number, y: number) => void;
  /** A cluster of several changes at one chapter: choose one. */
  onChoose: (points: ChangePoint[], x: number, y: number) => void;
  /** A drag near an edge moves the window by some chapters. */
  onPan: (chapters: number) => void;
}

const pct = (f: number) => `${(f * 100).toFixed(3)}%`;

/** One drawn track: its bars and markers inside the visible window; markers drag along it. */
export function FactTrack({ track, laneKey, view, actions }: { track: Track; laneKey: string; view: TrackView; actions: TrackActions }) {
  const box = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<{ marker: Marker; n: number; x: number } | null>(null);
  // A drag outlives renders while the window scrolls under it; it reads the latest view.
  const latest = useRef(view);
  useEffect(() => {
    latest.current = view;
  });
  const bars = trackBars(track, laneKey, view);
  const markers = trackMarkers(track, laneKey, view);

  const fraction = (clientX: number) => {
    const r = box.current?.getBoundingClientRect();
    return r && r.width > 0 ? (clientX - r.left) / r.width : 0;
  };

  const pressMarker = (e: ReactPointerEvent, marker: Marker) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const point = marker.points[0];
    const draggable = marker.points.length === 1 && ("segment" in point.ref || "plan" in point.ref);
    const isPlan = "plan" in point.ref;
    const startX = e.clientX;
    let moved = false;
    let cancelled = false;
    const target = e.currentTarget as HTMLElement;
    target.setPointerCapture?.(e.pointerId);
    const at = (clientX: number) => chapterAt(fraction(clientX), latest.current.window, latest.current.axis, lowestDrop(isPlan));
    let lastX = startX;
    const scroller = edgeScroller(actions.onPan, () => setDrag({ marker, n: at(lastX), x: fraction(lastX) }));
    const move = (ev: PointerEvent) => {
      if (!draggable || cancelled) return;
      if (!moved && Math.abs(ev.clientX - startX) < DRAG_PX) return;
      moved = true;
      lastX = ev.clientX;
      const r = box.current?.getBoundingClientRect();
      scroller.update(r ? edgeScrollSpeed(ev.clientX - r.left, r.width, latest.current.window.count) : 0);
      setDrag({ marker, n: at(ev.clientX), x: fraction(ev.clientX) });
    };
    const end = (ev: PointerEvent) => {
      scroller.stop();
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", end);
      target.removeEventListener("pointercancel", cancel);
      window.removeEventListener("keydown", escape, true);
      window.removeEventListener("blur", cancel);
      setDrag(null);
      if (cancelled) return;
      if (moved) actions.onDrop(point, at(ev.clientX));
      else if (marker.range && marker.range[0] !== marker.range[1]) actions.onZoomTo(marker.range[0], marker.range[1]);
      else if (marker.points.length > 1) actions.onChoose(marker.points, ev.clientX, ev.clientY);
      else actions.onPick(point, null, ev.clientX, ev.clientY);
    };
    const cancel = () => {
      cancelled = true;
      end(new PointerEvent("pointerup"));
    };
    const escape = onEscape(cancel);
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", end);
    target.addEventListener("pointercancel", cancel);
    window.addEventListener("keydown", escape, true);
    window.addEventListener("blur", cancel);
  };

  // Dragging anywhere else on the track moves the cursor.
  const pressTrack = useCursorDrag(view.window, view.axis, actions.onCursor, actions.onPan);

  return (
    <div
      className="fact-track"
      ref={box}
      onPointerDown={pressTrack}
      onClick={(e) => {
        if (e.target === e.currentTarget) actions.onEmpty(chapterAt(fraction(e.clientX), view.window, view.axis), e.clientX, e.clientY);
      }}
    >
      {bars.map((b, i) => (
        <button
          type="button"
          key={`b${i}`}
          className={`fact-bar fact-bar-${b.kind}${b.current ? " is-current" : ""}${b.compact ? " is-compact" : ""}`}
          style={
            {
              left: pct(Math.max(0, b.left)),
              width: b.kind === "end" || b.compact ? undefined : pct(Math.min(1, b.right) - Math.max(0, b.left)),
              ...(b.color ? { "--fact-tint": b.color } : {}),
            } as React.CSSProperties
          }
          title={b.title}
          tabIndex={b.kind === "thin" ? -1 : 0}
          onClick={(e) => {
            e.stopPropagation();
            actions.onPick(null, b, e.clientX, e.clientY);
          }}
          onKeyDown={(e) => {
            if (factKeyAction(e.nativeEvent, false) !== "deleteStorySegment") return;
            e.preventDefault();
            actions.onDelete(null, b);
          }}
        >
          {b.kind !== "thin" && <span className="fact-bar-text">{b.label}</span>}
        </button>
      ))}
      {markers.map((m, i) => (
        <button
          type="button"
          key={`m${i}`}
          className={`fact-marker fact-marker-${m.kind}${m.points.length > 1 ? " is-cluster" : ""}`}
          style={{ left: pct(m.x) }}
          title={m.title}
          aria-label={m.title}
          data-at={m.at}
          onPointerDown={(e) => pressMarker(e, m)}
          onKeyDown={(e) => {
            if (m.points.length === 1 && factKeyAction(e.nativeEvent, false) === "deleteStorySegment") {
              e.preventDefault();
              actions.onDelete(m.points[0], null);
            } else if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              actions.onPick(m.points[0], null, r.left, r.bottom);
            }
          }}
        >
          {m.glyph}
        </button>
      ))}
      {drag && (
        <span className="fact-drag-label" style={{ left: pct(drag.x) }} role="status">
          {dragLabel(drag.n, view.frontier, "plan" in drag.marker.points[0].ref, view.units)}
        </span>
      )}
    </div>
  );
}
