// The map's small parts: a person's card, a pair's line and the lines' labels,
// each redrawn only when what it shows changes.
import { memo, type JSX, type PointerEvent as ReactPointerEvent } from "react";
import type { RelationCastEntry } from "../../../bridge/wireRelations";
import { CARD_H, CARD_W, type Box } from "./geometry";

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
export const MapCard = memo(function MapCard({ person, x, y, focused, label, role, onDown, onHover, onPick }: CardProps) {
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

interface LineProps {
  pairKey: string;
  /** The two names, read out when the line has the keyboard focus. */
  name: string;
  d: string;
  selected: boolean;
  arrow: "start" | "end" | null;
  /** The line draws its own stroke; else a run of plain strokes beside it holds it. */
  stroke: boolean;
  onPick: (key: string) => void;
  onHover: (key: string | null) => void;
  onFocusLine: (key: string | null) => void;
}

// A line redraws only when its route, selection or focus changes.
export const MapLine = memo(function MapLine({ pairKey, name, d, selected, arrow, stroke, onPick, onHover, onFocusLine }: LineProps) {
  const marker = "url(#relmap-arrow)";
  return (
    <g
      className={"relmap-line" + (selected ? " is-selected" : "")}
      onClick={() => onPick(pairKey)}
      onPointerDown={(e) => e.stopPropagation()}
      onPointerEnter={() => onHover(pairKey)}
      onPointerLeave={() => onHover(null)}
      onFocus={() => (onHover(pairKey), onFocusLine(pairKey))}
      onBlur={() => (onHover(null), onFocusLine(null))}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), onPick(pairKey))}
      data-pair={pairKey}
      role="button"
      tabIndex={0}
      aria-label={name}
      aria-pressed={selected}
    >
      {stroke && <path className="relmap-stroke" d={d} markerEnd={arrow === "end" ? marker : undefined} markerStart={arrow === "start" ? marker : undefined} />}
      <path className="relmap-hit" d={d} />
    </g>
  );
});

const PILL = 11;

/** The words a label shows: those past its box's room end in an ellipsis. */
export function labelText(text: string, w: number): string {
  const chars = [...text];
  const room = Math.floor((w - 38) / 13);
  return chars.length <= room ? text : chars.slice(0, Math.max(1, room - 1)).join("") + "…";
}

// The lines' labels in the map's own drawing: every pill's edge and fill is one
// path each (a round-capped stroke as tall as the box), each text one node.
export const MapLabels = memo(function MapLabels({ labels }: { labels: ReadonlyMap<string, { box: Box; text: string }> }) {
  let pills = "";
  const texts: JSX.Element[] = [];
  for (const [key, { box, text }] of labels) {
    pills += `M${box.x - box.w / 2 + PILL} ${box.y}H${box.x + box.w / 2 - PILL}`;
    texts.push(
      <text key={key} className="relmap-label" data-label={key} x={box.x} y={box.y}>
        {labelText(text, box.w)}
      </text>,
    );
  }
  return (
    <g className="relmap-labels">
      {pills && <path className="relmap-label-edge" d={pills} />}
      {pills && <path className="relmap-label-fill" d={pills} />}
      {texts}
    </g>
  );
});
