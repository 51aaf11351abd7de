import { useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { clampToRegion } from "./map/factionLayout";
import { lineLabels } from "./map/lineLabels";
import { type LineStyle } from "./map/mapLines";
import { HoverStore } from "./map/hover";
import { MapCard, MapLabels, MapLine } from "./map/MapParts";
import { MapPreview, type MapPreviewData } from "./map/MapPreview";
import { panBy, zoomAround, ZOOM_STEP } from "./map/mapView";
import { useLineRoutes } from "./map/useLineRoutes";
import { useMapPlacement } from "./map/useMapPlacement";
import { layerTransform, useMapView, worldTransform } from "./map/useMapView";
import { CARD_H, CARD_W, cardDetail, type CardDetail, type LayoutKind, type LinePair, type Point } from "./mapLayout";
import type { MapPair } from "./relationModel";

export interface RelationMapProps extends MapPreviewData {
  /** Lines at the latest chapter: the automatic layout places by these so nobody moves on a filter. */
  allLines: LinePair[];
  layout: LayoutKind;
  lineStyle: LineStyle;
  manual: Map<string, Point>;
  width: number;
  height: number;
  compact: 0 | 1 | 2;
  onPickPerson: (key: string) => void;
  onMoved: (key: string, at: Point, sx: number) => void;
}

/** The person a pair's directed kinds name in their first role, when they agree on one. */
function arrowTo(p: MapPair): string | null {
  const named = new Set(p.identities.flatMap((s) => (s.firstKey === null ? [] : [s.firstKey])));
  return named.size === 1 ? [...named][0] : null;
}

function shortName(name: string, detail: CardDetail, crowded: boolean, scale: number): string {
  if (detail === "dot") return "";
  if (crowded && scale >= 0.185 && scale < 0.3) return [...name].slice(-2).join("");
  return name;
}

type Gesture =
  | { kind: "card"; key: string; x: number; y: number; origin: Point; moved: boolean; pointer: number }
  | { kind: "pan"; x: number; y: number; moved: boolean; pointer: number }
  | { kind: "pinch"; distance: number };

/** The people as name cards and one line per pair that holds an identity; zoom, pan and previews. */
export function RelationMap(props: RelationMapProps) {
  const { people, shown, layout, width, height, factions, lineStyle } = props;
  const { shownKeys, placed } = useMapPlacement(props);

  const [drag, setDrag] = useState<{ key: string; at: Point } | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const [hover] = useState(() => new HoverStore());

  const visible = useMemo(() => people.filter((p) => shownKeys.has(p.key) || p.key === props.focusKey), [people, shownKeys, props.focusKey]);
  const at = useMemo(() => {
    if (!drag) return placed.positions;
    const m = new Map(placed.positions);
    m.set(drag.key, drag.at);
    return m;
  }, [placed, drag]);
  const visibleAt = useMemo(() => {
    const m = new Map<string, Point>();
    for (const p of visible) {
      const q = at.get(p.key);
      if (q) m.set(p.key, q);
    }
    return m;
  }, [visible, at]);

  const crowded = visible.length > 8;
  const { svg, world, cardLayer, stage, fit, view, setView, now, mapRect } = useMapView(visible, placed, layout, width, height, crowded);

  const scale = view.scale;
  const detail = cardDetail(scale);
  const sx = placed.width / 1260;
  const canvas = useMemo(() => {
    let [maxX, maxY] = [placed.width, 0];
    for (const p of placed.positions.values()) [maxX, maxY] = [Math.max(maxX, p.x + CARD_W / 2 + 6), Math.max(maxY, p.y + CARD_H / 2 + 40)];
    return { width: maxX, height: maxY };
  }, [placed]);

  const lineInputs = useMemo(() => shown.map((p) => ({ key: p.pair.key, a: p.pair.a.key, b: p.pair.b.key })), [shown]);
  const geometry = useLineRoutes(lineInputs, visibleAt, lineStyle, canvas, drag !== null, placed);
  const labels = useMemo(
    () => lineLabels(geometry, shown, visibleAt, canvas, props.selectedPair, props.focusKey),
    [geometry, shown, visibleAt, canvas, props.selectedPair, props.focusKey],
  );

  const local = (e: { clientX: number; clientY: number; timeStamp: number }, fresh = false): Point => {
    const r = mapRect(e.timeStamp, fresh);
    return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
  };
  const onCardDown = useRef((key: string, e: ReactPointerEvent) => void [key, e]);
  onCardDown.current = (key, e) => {
    const origin = placed.positions.get(key);
    if (!origin || e.button !== 0) return;
    e.stopPropagation();
    pointers.current.set(e.pointerId, local(e, true));
    stage.current?.setPointerCapture?.(e.pointerId);
    gesture.current = { kind: "card", key, x: e.clientX, y: e.clientY, origin, moved: false, pointer: e.pointerId };
  };
  const cardDown = useMemo(() => (key: string, e: ReactPointerEvent) => onCardDown.current(key, e), []);
  const hoverPerson = useMemo(() => (key: string | null) => hover.set(key === null ? null : { kind: "person", key }), [hover]);
  const pickPerson = useRef(props.onPickPerson);
  pickPerson.current = props.onPickPerson;
  const pick = useMemo(() => (key: string) => pickPerson.current(key), []);
  const pickPairRef = useRef(props.onPickPair);
  pickPairRef.current = props.onPickPair;
  const pickPair = useMemo(() => (key: string) => pickPairRef.current(key), []);
  const hoverPair = useMemo(() => (key: string | null) => hover.set(key === null ? null : { kind: "pair", key }), [hover]);

  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.pointerType === "mouse" && e.button !== 0) return;
    pointers.current.set(e.pointerId, local(e, true));
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (pointers.current.size === 2) {
      const [p, q] = [...pointers.current.values()];
      gesture.current = { kind: "pinch", distance: Math.hypot(p.x - q.x, p.y - q.y) };
    } else gesture.current = { kind: "pan", x: e.clientX, y: e.clientY, moved: false, pointer: e.pointerId };
  };
  const move = (e: ReactPointerEvent) => {
    if (pointers.current.has(e.pointerId)) pointers.current.set(e.pointerId, local(e));
    const g = gesture.current;
    if (!g) return;
    if (g.kind === "pinch") {
      const [p, q] = [...pointers.current.values()];
      if (!p || !q) return;
      const distance = Math.hypot(p.x - q.x, p.y - q.y);
      if (g.distance > 0 && distance > 0) setView(zoomAround(now.current.view, distance / g.distance, { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 }, fit.scale));
      g.distance = distance;
      return;
    }
    if (e.pointerId !== g.pointer) return;
    if (!g.moved && Math.hypot(e.clientX - g.x, e.clientY - g.y) < 5) return;
    if (g.kind === "pan") {
      if (!g.moved) stage.current?.classList.add("is-panning");
      setView(panBy(now.current.view, e.clientX - g.x, e.clientY - g.y));
      [g.x, g.y, g.moved] = [e.clientX, e.clientY, true];
      return;
    }
    g.moved = true;
    const s = now.current.view.scale;
    let next = { x: Math.max(0, g.origin.x + (e.clientX - g.x) / s), y: Math.max(0, g.origin.y + (e.clientY - g.y) / s) };
    const region = placed.regions?.[placed.regionOf?.get(g.key) ?? -1];
    if (region) next = clampToRegion(next, region, CARD_W, CARD_H);
    setDrag({ key: g.key, at: next });
  };
  const up = (e: ReactPointerEvent) => {
    pointers.current.delete(e.pointerId);
    const g = gesture.current;
    if (g?.kind === "pinch") {
      if (pointers.current.size === 0) gesture.current = null;
      return;
    }
    if (!g || e.pointerId !== g.pointer) return;
    gesture.current = null;
    stage.current?.classList.remove("is-panning");
    if (g.kind === "card") {
      if (g.moved && drag) props.onMoved(g.key, drag.at, sx);
      else props.onPickPerson(g.key);
      setDrag(null);
    }
  };
  const cancel = (e: ReactPointerEvent) => {
    pointers.current.delete(e.pointerId);
    gesture.current = null;
    stage.current?.classList.remove("is-panning");
    setDrag(null);
  };

  const zoomBy = (factor: number) => setView(zoomAround(now.current.view, factor, { x: width / 2, y: height / 2 }, now.current.fit));
  // Lines with no arrow, selection or focus share paths: each run of them between two lines
  // that draw their own stroke is one node to style and paint, in the order the lines are drawn.
  const [focusedLine, setFocusedLine] = useState<string | null>(null);
  const { arrows, names } = useMemo(() => {
    const byKey = new Map(shown.map((p) => [p.pair.key, p]));
    const pairs = geometry.map((line) => byKey.get(line.key)!);
    return {
      arrows: pairs.map((p) => {
        const target = arrowTo(p);
        return target === p.pair.b.key ? "end" : target === p.pair.a.key ? "start" : null;
      }),
      names: pairs.map((p) => p.pair.a.name + " · " + p.pair.b.name),
    };
  }, [geometry, shown]);
  const { ownStroke, runBefore, lastRun } = useMemo(() => {
    const own = geometry.map((line, i) => arrows[i] !== null || line.key === props.selectedPair || line.key === focusedLine);
    const before: string[] = [];
    let run = "";
    geometry.forEach((line, i) => {
      if (!own[i]) run += line.d;
      else [before[i], run] = [run, ""];
    });
    return { ownStroke: own, runBefore: before, lastRun: run };
  }, [geometry, arrows, props.selectedPair, focusedLine]);
  const strokeRun = (key: string, d: string | undefined) => (d ? <path key={key} className="relmap-stroke relmap-strokes" d={d} /> : null);
  return (
    <div className="relmap-wrap">
      <div
        ref={stage}
        className="relmap-stage"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={cancel}
        onLostPointerCapture={(e) => gesture.current && "pointer" in gesture.current && gesture.current.pointer === e.pointerId && cancel(e)}
      >
        <svg ref={svg} className="relmap" width={width} height={height} role="img" aria-label="角色关系图" data-scale={scale.toFixed(3)}>
          <defs>
            <marker id="relmap-arrow" viewBox="0 0 10 10" refX={9} refY={5} markerWidth={7} markerHeight={7} orient="auto-start-reverse">
              <path d="M0 0L10 5L0 10z" className="relmap-arrowhead" />
            </marker>
          </defs>
          <g ref={world} className="relmap-world" transform={worldTransform(view)}>
            {placed.regions?.map((r) => (
              <g key={r.id ?? "none"} className={"relmap-region" + (r.id === null ? " is-unassigned" : "")}>
                <title>仅可在所属分区内拖动</title>
                <rect x={r.x} y={r.y} width={r.w} height={r.h} rx={16} />
                <text x={r.x + 16} y={r.y + 30}>
                  {r.name}
                </text>
              </g>
            ))}
            {geometry.flatMap((line, i) => {
              const selected = props.selectedPair === line.key;
              return [
                strokeRun("run:" + line.key, runBefore[i]),
                <MapLine
                  key={line.key}
                  pairKey={line.key}
                  name={names[i]}
                  d={line.d}
                  selected={selected}
                  arrow={arrows[i]}
                  stroke={ownStroke[i]}
                  onPick={pickPair}
                  onHover={hoverPair}
                  onFocusLine={setFocusedLine}
                />,
              ];
            })}
            {strokeRun("run:", lastRun)}
            <MapLabels labels={labels} />
          </g>
        </svg>
        <div ref={cardLayer} className="relmap-cards" style={{ transform: layerTransform(view) }}>
          {visible.map((person) => {
            const p = visibleAt.get(person.key);
            if (!p) return null;
            return (
              <MapCard
                key={person.key}
                person={person}
                x={p.x}
                y={p.y}
                focused={props.focusKey === person.key}
                label={shortName(person.name, detail, crowded, scale)}
                role={detail === "full" && person.storyRole ? person.storyRole : null}
                onDown={cardDown}
                onHover={hoverPerson}
                onPick={pick}
              />
            );
          })}
        </div>
      </div>
      <div className="relmap-zoom" role="group" aria-label="缩放">
        <button type="button" aria-label="放大" title="放大" onClick={() => zoomBy(ZOOM_STEP)}>
          ＋
        </button>
        <button type="button" aria-label="缩小" title="缩小" onClick={() => zoomBy(1 / ZOOM_STEP)}>
          －
        </button>
      </div>
      <p className="relmap-hint">
        拖动画布平移，滚轮缩放
        {crowded && scale >= 0.185 && scale < 0.3 && " · 显示末两字 · 放大看全名"}
        {placed.moved.length > 0 && " · 手动位置有重合，已临时错开"}
      </p>
      <MapPreview
        hover={hover}
        people={people}
        shown={shown}
        factions={factions}
        factionsKnown={props.factionsKnown}
        onWantFactions={props.onWantFactions}
        selectedPair={props.selectedPair}
        focusKey={props.focusKey}
        ordinal={props.ordinal}
        unit={props.unit}
        chapters={props.chapters}
        historyPending={props.historyPending}
        onPickPair={props.onPickPair}
        onOpenPair={props.onOpenPair}
        onEditPair={props.onEditPair}
        onOpenCard={props.onOpenCard}
      />
    </div>
  );
}
