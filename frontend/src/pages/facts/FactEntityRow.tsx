import "./factTrack.css";
import type { PointerEvent as ReactPointerEvent } from "react";
import type { FactsRelations, TimelineEntity } from "../../bridge/wireFacts";
import { typeLabel } from "../lore/loreList";
import type { LaneRow } from "./cardLanes";
import { FactCardRows, type RelationPick } from "./FactCardRows";
import type { TrackActions } from "./FactTrack";
import type { ChangePoint } from "./timelineModel";
import type { TrackView } from "./trackLayout";
import { chapterAt } from "./windowModel";

export interface FactEntityRowProps {
  entity: TimelineEntity;
  points: ChangePoint[];
  isOpen: boolean;
  inline: boolean;
  view: TrackView;
  relations: FactsRelations | null;
  bookPath: string;
  draftId: number;
  kindOf: (id: number) => string | undefined;
  actions: (row: LaneRow) => TrackActions;
  dragCursor: (e: ReactPointerEvent<HTMLElement>) => void;
  onToggle: () => void;
  /** The summary track was clicked at chapter n. */
  onChoose: (n: number, x: number, y: number) => void;
  onAddKey: ((x: number, y: number) => void) | undefined;
  onRelation: RelationPick;
}

/** One card of the timeline: its head with the summary track and, when open, its rows. */
export function FactEntityRow(p: FactEntityRowProps) {
  const { entity, points, isOpen, inline, view, dragCursor } = p;
  return (
    <div className={`fact-card${isOpen ? " is-open" : ""}`} data-card={entity.id}>
      {!inline && (
        <div className="fact-lane fact-card-head">
          <button type="button" className="fact-card-toggle" aria-expanded={isOpen} onClick={p.onToggle}>
            {isOpen ? "▾" : "▸"} {entity.name} <small>{typeLabel(entity.kind)}</small>
          </button>
          <div
            className="fact-track fact-summary"
            onPointerDown={dragCursor}
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              p.onChoose(chapterAt(r.width > 0 ? (e.clientX - r.left) / r.width : 0, view.window, view.axis), e.clientX, e.clientY);
            }}
          >
            <SummaryMarks points={points} view={view} onPick={p.onChoose} />
          </div>
        </div>
      )}
      {isOpen && (
        <FactCardRows
          entity={entity}
          relations={p.relations}
          view={view}
          bookPath={p.bookPath}
          draftId={p.draftId}
          kindOf={p.kindOf}
          actions={p.actions}
          onAddKey={p.onAddKey}
          onRelation={p.onRelation}
          onCursorDrag={dragCursor}
        />
      )}
    </div>
  );
}

function SummaryMarks({ points, view, onPick }: { points: ChangePoint[]; view: TrackView; onPick: (n: number, x: number, y: number) => void }) {
  const ats = [...new Set(points.map((p) => p.at))].filter((a) => a >= view.window.first && a < view.window.first + view.window.count);
  return (
    <>
      {ats.map((at) => {
        const here = points.filter((p) => p.at === at);
        const kind = here.some((p) => p.kind === "ask") ? "ask" : here.every((p) => p.kind === "plan") ? "plan" : "fact";
        return (
          <button
            type="button"
            key={at}
            className={`fact-marker fact-marker-${kind}`}
            style={{ left: `${(((at + 0.5 - view.window.first) / view.window.count) * 100).toFixed(3)}%` }}
            title={`第 ${at} ${view.units.unit} · ${here.length} 处变化`}
            onClick={(e) => {
              e.stopPropagation();
              onPick(at, e.clientX, e.clientY);
            }}
          >
            {kind === "ask" ? "?" : ""}
          </button>
        );
      })}
    </>
  );
}
