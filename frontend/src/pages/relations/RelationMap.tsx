import { useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { RelationCastEntry } from "../../bridge/wireRelations";
import { CARD_H, CARD_W, cardDetail, edgeToEdge, fitScale, layoutMap, placeLabel, type Box, type LayoutKind, type LinePair, type Point } from "./mapLayout";
import type { MapPair } from "./relationModel";

export interface RelationMapProps {
  people: RelationCastEntry[];
  /** Lines at the latest chapter: the automatic layout places by these so nobody moves on a filter. */
  allLines: LinePair[];
  shown: MapPair[];
  layout: LayoutKind;
  manual: Map<string, Point>;
  width: number;
  height: number;
  compact: 0 | 1 | 2;
  selectedPair: string | null;
  focusKey: string | null;
  onPickPair: (key: string) => void;
  onPickPerson: (key: string) => void;
  onMoved: (key: string, at: Point, sx: number) => void;
}

const identityText = (p: MapPair) => [...new Set(p.identities.map((s) => s.kind))].join(" · ");

/** The people as name cards and one line per pair that holds an identity. */
export function RelationMap(props: RelationMapProps) {
  const { people, shown, layout, manual, width, height, compact } = props;
  const shownKeys = useMemo(() => {
    const keys = new Set<string>();
    for (const p of shown) keys.add(p.pair.a.key).add(p.pair.b.key);
    return keys;
  }, [shown]);
  const placed = useMemo(() => {
    const everyone = people.map((p) => p.key);
    const lines = layout === "auto" ? props.allLines : shown.map((p): LinePair => [p.pair.a.key, p.pair.b.key]);
    const keys = layout === "auto" ? everyone : everyone.filter((k) => shownKeys.has(k));
    return layoutMap({ kind: layout, people: keys, lines, compact, manual, allCount: everyone.length });
  }, [people, props.allLines, shown, shownKeys, layout, manual, compact]);
  const [drag, setDrag] = useState<{ key: string; at: Point } | null>(null);
  const dragStart = useRef<{ key: string; x: number; y: number; origin: Point; moved: boolean } | null>(null);
  const visible = people.filter((p) => shownKeys.has(p.key) || p.key === props.focusKey);
  const at = (key: string) => (drag?.key === key ? drag.at : placed.positions.get(key));
  const points = visible.map((p) => at(p.key)).filter((p): p is Point => p !== undefined);
  const scale = fitScale(points, width, height);
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const [minX, minY] = points.length > 0 ? [Math.min(...xs), Math.min(...ys)] : [0, 0];
  const spanX = (points.length > 0 ? Math.max(...xs) : 0) - minX + CARD_W;
  const spanY = (points.length > 0 ? Math.max(...ys) : 0) - minY + CARD_H;
  const offX = (width - spanX * scale) / 2 - (minX - CARD_W / 2) * scale;
  const offY = (height - spanY * scale) / 2 - (minY - CARD_H / 2) * scale;
  const detail = cardDetail(scale);
  const sx = placed.width / 1260;

  const down = (key: string, e: ReactPointerEvent) => {
    const origin = placed.positions.get(key);
    if (!origin || e.button !== 0) return;
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    dragStart.current = { key, x: e.clientX, y: e.clientY, origin, moved: false };
  };
  const move = (e: ReactPointerEvent) => {
    const d = dragStart.current;
    if (!d) return;
    const dx = (e.clientX - d.x) / scale;
    const dy = (e.clientY - d.y) / scale;
    if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 5) return;
    d.moved = true;
    setDrag({ key: d.key, at: { x: Math.max(0, d.origin.x + dx), y: Math.max(0, d.origin.y + dy) } });
  };
  const up = () => {
    const d = dragStart.current;
    dragStart.current = null;
    if (!d) return;
    if (d.moved && drag) props.onMoved(d.key, drag.at, sx);
    else props.onPickPerson(d.key);
    setDrag(null);
  };

  const labelled = (p: MapPair) =>
    props.selectedPair !== null
      ? p.pair.key === props.selectedPair
      : props.focusKey !== null
        ? p.pair.a.key === props.focusKey || p.pair.b.key === props.focusKey
        : true;
  const taken: Box[] = [];
  const canvas = { width: placed.width + CARD_W, height: Math.max(...ys, 0) + CARD_H * 2 };
  return (
    <svg
      className="relmap"
      width={width}
      height={height}
      role="img"
      aria-label="角色关系图"
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={() => ((dragStart.current = null), setDrag(null))}
    >
      <g transform={`translate(${offX} ${offY}) scale(${scale})`}>
        {shown.map((p) => {
          const a = at(p.pair.a.key);
          const b = at(p.pair.b.key);
          if (!a || !b) return null;
          const [from, to] = edgeToEdge(a, b);
          const text = identityText(p);
          const box = labelled(p) ? placeLabel(from, to, text, points, taken, canvas) : null;
          if (box) taken.push(box);
          const selected = props.selectedPair === p.pair.key;
          return (
            <g
              key={p.pair.key}
              className={"relmap-line" + (selected ? " is-selected" : "")}
              onClick={() => props.onPickPair(p.pair.key)}
              data-pair={p.pair.key}
            >
              <line x1={from.x} y1={from.y} x2={to.x} y2={to.y} />
              <line className="relmap-hit" x1={from.x} y1={from.y} x2={to.x} y2={to.y} />
              {box && (
                <g className="relmap-label">
                  <rect x={box.x - box.w / 2} y={box.y - box.h / 2} width={box.w} height={box.h} rx={11} />
                  <text x={box.x} y={box.y + 5} textAnchor="middle">
                    {text}
                  </text>
                </g>
              )}
            </g>
          );
        })}
        {visible.map((person) => {
          const p = at(person.key);
          if (!p) return null;
          const focused = props.focusKey === person.key;
          const name = detail === "dot" ? "" : person.name;
          return (
            <g
              key={person.key}
              className={"relmap-card" + (focused ? " is-focused" : "")}
              transform={`translate(${p.x - CARD_W / 2} ${p.y - CARD_H / 2})`}
              onPointerDown={(e) => down(person.key, e)}
              data-person={person.key}
              role="button"
              aria-label={person.name}
            >
              <rect width={CARD_W} height={CARD_H} rx={12} />
              <text x={CARD_W / 2} y={detail === "full" && person.storyRole ? 30 : 40} textAnchor="middle" className="relmap-name">
                {name}
              </text>
              {detail === "full" && person.storyRole && (
                <text x={CARD_W / 2} y={52} textAnchor="middle" className="relmap-role">
                  {person.storyRole}
                </text>
              )}
            </g>
          );
        })}
      </g>
    </svg>
  );
}
