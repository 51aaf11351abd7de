import { memo, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { RelationCastEntry } from "../../bridge/wireRelations";
import { clampToRegion, type Faction } from "./map/factionLayout";
import { drawLines, placePathLabel, type DrawnLine, type LineStyle } from "./map/mapLines";
import { InputMemo } from "./map/memo";
import { HoverStore } from "./map/hover";
import { MapPreview, type MapPreviewData } from "./map/MapPreview";
import { fitView, panBy, wheelZoomFactor, zoomAround, ZOOM_STEP, type MapView } from "./map/mapView";
import { CARD_H, CARD_W, cardDetail, layoutMap, type Box, type CardDetail, type Layout, type LayoutKind, type LinePair, type Point } from "./mapLayout";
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

const identityText = (p: MapPair) => [...new Set(p.identities.map((s) => s.kind))].join(" · ");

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

interface CardProps {
  person: RelationCastEntry;
  x: number;
  y: number;
  focused: boolean;
  label: string;
  role: string | null;
  onDown: (key: string, e: ReactPointerEvent) => void;
  onHover: (key: string | null) => void;
  onPick: (key: string) => void;
}

// Cards redraw only when their own place or face changes. A card is a box of
// fixed size moved by a transform, so moving it lays out nothing.
const MapCard = memo(function MapCard({ person, x, y, focused, label, role, onDown, onHover, onPick }: CardProps) {
  return (
    <div
      className={"relmap-card" + (focused ? " is-focused" : "")}
      style={{ transform: `translate(${x - CARD_W / 2}px, ${y - CARD_H / 2}px)` }}
      onPointerDown={(e) => onDown(person.key, e)}
      onPointerEnter={() => onHover(person.key)}
      onPointerLeave={() => onHover(null)}
      onFocus={() => onHover(person.key)}
      onBlur={() => onHover(null)}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), onPick(person.key))}
      data-person={person.key}
      role="button"
      tabIndex={0}
      aria-label={person.name}
    >
      <span className="relmap-name">{label}</span>
      {role && <span className="relmap-role">{role}</span>}
    </div>
  );
});

const worldTransform = (v: MapView) => `translate(${v.x} ${v.y}) scale(${v.scale})`;
const layerTransform = (v: MapView) => `translate(${v.x}px, ${v.y}px) scale(${v.scale})`;

const layouts = new InputMemo<Layout>(8);
const routes = new WeakMap<Layout, InputMemo<DrawnLine[]>>();

interface LineProps {
  pairKey: string;
  /** The two names, read out when the line has the keyboard focus. */
  name: string;
  d: string;
  selected: boolean;
  arrow: "start" | "end" | null;
  onPick: (key: string) => void;
  onHover: (key: string | null) => void;
}

// A line redraws only when its route or selection changes.
const MapLine = memo(function MapLine({ pairKey, name, d, selected, arrow, onPick, onHover }: LineProps) {
  const marker = "url(#relmap-arrow)";
  return (
    <g
      className={"relmap-line" + (selected ? " is-selected" : "")}
      onClick={() => onPick(pairKey)}
      onPointerDown={(e) => e.stopPropagation()}
      onPointerEnter={() => onHover(pairKey)}
      onPointerLeave={() => onHover(null)}
      onFocus={() => onHover(pairKey)}
      onBlur={() => onHover(null)}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), onPick(pairKey))}
      data-pair={pairKey}
      role="button"
      tabIndex={0}
      aria-label={name}
      aria-pressed={selected}
    >
      <path className="relmap-stroke" d={d} markerEnd={arrow === "end" ? marker : undefined} markerStart={arrow === "start" ? marker : undefined} />
      <path className="relmap-hit" d={d} />
    </g>
  );
});

interface LabelProps {
  box: Box;
  text: string;
}

// A label is a box of fixed size moved by a transform, like a card; it lets the pointer through to its line.
const MapLabel = memo(function MapLabel({ box, text }: LabelProps) {
  return (
    <div className="relmap-label" style={{ width: box.w, height: box.h, transform: `translate(${box.x - box.w / 2}px, ${box.y - box.h / 2}px)` }}>
      {text}
    </div>
  );
});

type Gesture =
  | { kind: "card"; key: string; x: number; y: number; origin: Point; moved: boolean; pointer: number }
  | { kind: "pan"; x: number; y: number; moved: boolean; pointer: number }
  | { kind: "pinch"; distance: number };

/** The people as name cards and one line per pair that holds an identity; zoom, pan and previews. */
export function RelationMap(props: RelationMapProps) {
  const { people, shown, layout, manual, width, height, compact, factions, lineStyle } = props;
  const shownKeys = useMemo(() => {
    const keys = new Set<string>();
    for (const p of shown) keys.add(p.pair.a.key).add(p.pair.b.key);
    return keys;
  }, [shown]);
  // The faction layout takes the first faction of each person shown; it moves only when that changes.
  const firstFaction = useMemo(() => {
    const m = new Map<string, Faction>();
    for (const [k, fs] of factions) if (fs[0]) m.set(k, fs[0]);
    return m;
  }, [factions]);
  const shownLines = useMemo(() => shown.map((p): LinePair => [p.pair.a.key, p.pair.b.key]), [shown]);
  const placeKeys = useMemo(() => {
    const everyone = people.map((p) => p.key);
    return layout === "auto" ? everyone : everyone.filter((k) => shownKeys.has(k));
  }, [people, layout, shownKeys]);
  const placeKeysText = placeKeys.join("\n");
  const linesText = (layout === "auto" ? props.allLines : shownLines).map((l) => l.join("\n")).join("\n\n");
  const factionText = layout === "faction" ? [...firstFaction].map(([k, f]) => k + "=" + f.id + f.name).join(";") : "";
  // Layout by the texts of its inputs: a new but equal list, or a layout shown before, places nobody again.
  const manualText = useMemo(() => JSON.stringify([...manual]), [manual]);
  const placed = useMemo(
    () =>
      layouts.get([layout, compact, people.length, manualText, factionText, placeKeysText, linesText].join("\u0000"), () =>
        layoutMap({
          kind: layout,
          people: placeKeys,
          lines: layout === "auto" ? props.allLines : shownLines,
          compact,
          manual,
          allCount: people.length,
          factions: firstFaction,
        }),
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [layout, placeKeysText, linesText, factionText, manualText, compact, people.length],
  );

  const [drag, setDrag] = useState<{ key: string; at: Point } | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const [hover] = useState(() => new HoverStore());
  const svg = useRef<SVGSVGElement>(null);
  const world = useRef<SVGGElement>(null);
  const cardLayer = useRef<HTMLDivElement>(null);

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
  const crowded = visible.length > 8;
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

  const scale = view.scale;
  const detail = cardDetail(scale);
  const sx = placed.width / 1260;
  const canvas = useMemo(() => {
    let [maxX, maxY] = [placed.width, 0];
    for (const p of placed.positions.values()) [maxX, maxY] = [Math.max(maxX, p.x + CARD_W / 2 + 6), Math.max(maxY, p.y + CARD_H / 2 + 40)];
    return { width: maxX, height: maxY };
  }, [placed]);

  const lineInputs = useMemo(() => shown.map((p) => ({ key: p.pair.key, a: p.pair.a.key, b: p.pair.b.key })), [shown]);
  // Routes are kept per layout drawn; a drag routes afresh on each move.
  const geometry = useMemo(() => {
    const route = () => drawLines(lineInputs, visibleAt, lineStyle, canvas);
    if (drag) return route();
    let memo = routes.get(placed);
    if (!memo) routes.set(placed, (memo = new InputMemo(4)));
    return memo.get([lineStyle, canvas.width, canvas.height, [...visibleAt.keys()].join("\n"), lineInputs.map((l) => l.key).join("\n")].join("\u0000"), route);
  }, [lineInputs, visibleAt, lineStyle, canvas, drag, placed]);
  const labels = useMemo(() => {
    const cards = [...visibleAt.values()];
    const taken: Box[] = [];
    const out = new Map<string, { box: Box; text: string }>();
    const byKey = new Map(shown.map((p) => [p.pair.key, p]));
    for (const line of geometry) {
      const p = byKey.get(line.key)!;
      const wanted =
        props.selectedPair !== null
          ? p.pair.key === props.selectedPair
          : props.focusKey !== null
            ? p.pair.a.key === props.focusKey || p.pair.b.key === props.focusKey
            : true;
      if (!wanted) continue;
      const text = identityText(p);
      const box = placePathLabel(line.path, text, cards, taken, canvas);
      if (!box) continue;
      taken.push(box);
      out.set(line.key, { box, text });
    }
    return out;
  }, [geometry, shown, visibleAt, canvas, props.selectedPair, props.focusKey]);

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
  const byKey = useMemo(() => new Map(shown.map((p) => [p.pair.key, p])), [shown]);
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
            {geometry.map((line) => {
              const p = byKey.get(line.key)!;
              const target = arrowTo(p);
              return (
                <MapLine
                  key={line.key}
                  pairKey={line.key}
                  name={p.pair.a.name + " · " + p.pair.b.name}
                  d={line.d}
                  selected={props.selectedPair === line.key}
                  arrow={target === p.pair.b.key ? "end" : target === p.pair.a.key ? "start" : null}
                  onPick={pickPair}
                  onHover={hoverPair}
                />
              );
            })}
          </g>
        </svg>
        <div ref={cardLayer} className="relmap-cards" style={{ transform: layerTransform(view) }}>
          {[...labels].map(([key, label]) => (
            <MapLabel key={key} box={label.box} text={label.text} />
          ))}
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
        selectedPair={props.selectedPair}
        focusKey={props.focusKey}
        ordinal={props.ordinal}
        unit={props.unit}
        chapters={props.chapters}
        onPickPair={props.onPickPair}
        onOpenPair={props.onOpenPair}
        onEditPair={props.onEditPair}
        onOpenCard={props.onOpenCard}
      />
    </div>
  );
}
