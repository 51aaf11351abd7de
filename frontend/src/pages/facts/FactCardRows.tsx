import { useState, type PointerEvent as ReactPointerEvent } from "react";
import type { FactsRelations, TimelineEntity } from "../../bridge/wireFacts";
import { cardLanes, GROUP_OPEN_LIMIT, groupKey, readGroupOpen, writeGroupOpen, type LaneRow, type RelationRow } from "./cardLanes";
import { FactTrack, type TrackActions } from "./FactTrack";
import { LEVEL_NAMES } from "./relationReading";
import type { TrackView } from "./trackLayout";
import { chapterAt, xOf } from "./windowModel";
import type { Mark } from "./relationReading";

/** A relation row was clicked: on a bar (its mark) or on an empty place (the chapter there). */
export type RelationPick = (row: RelationRow, mark: Mark | null, at: number, x: number, y: number) => void;

type CursorPress = (e: ReactPointerEvent<HTMLElement>) => void;

const GLYPH: Record<string, string> = { hostile: "×", strained: "∿", neutral: "＝", friendly: "✓", close: "♥" };
const pct = (f: number) => `${(f * 100).toFixed(3)}%`;

function LaneLine({ row, view, actions }: { row: LaneRow; view: TrackView; actions: (row: LaneRow) => TrackActions }) {
  return (
    <div className="fact-lane" data-lane={row.lane.key}>
      <div className="fact-lane-label" title={row.label}>
        <span>{row.label}</span>
        {row.multi && <small>多项</small>}
        <button
          type="button"
          className="fact-lane-add"
          aria-label={`为「${row.label}」新增变化`}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            actions(row).onAdd(r.left, r.bottom);
          }}
        >
          ＋
        </button>
      </div>
      <FactTrack track={row.track} laneKey={row.lane.key} view={view} actions={actions(row)} />
    </div>
  );
}

function RelationLine({ row, view, onPick, onDrag }: { row: RelationRow; view: TrackView; onPick: RelationPick; onDrag: CursorPress }) {
  const end = view.frontier + 0.5;
  return (
    <div className="fact-lane fact-relation" data-lane={row.label}>
      <div className="fact-lane-label" title={row.label}>
        <span>{row.label}</span>
      </div>
      <div
        className="fact-track"
        onPointerDown={onDrag}
        onClick={(e) => {
          if (e.target !== e.currentTarget) return;
          const r = e.currentTarget.getBoundingClientRect();
          const n = chapterAt(r.width > 0 ? (e.clientX - r.left) / r.width : 0, view.window, view.axis);
          onPick(row, row.marks.find((m) => !m.planned && m.at === n) ?? null, n, e.clientX, e.clientY);
        }}
      >
        {row.marks.map((m, i) => {
          const next = row.marks.slice(i + 1).find((o) => o.at > m.at)?.at ?? view.axis + 0.5;
          const from = m.at === 0 ? 0.5 : m.at;
          const to = Math.min(m.stop ?? next, next, m.planned ? Infinity : end);
          const left = xOf(from, view.window);
          const right = xOf(Math.max(to, from), view.window);
          if (right < 0 || left > 1) return null;
          const label = m.stateLabel || m.label;
          return (
            <button
              type="button"
              key={i}
              data-at={m.at}
              onClick={(e) => onPick(row, m, m.at, e.clientX, e.clientY)}
              className={`fact-bar fact-bar-${m.planned ? "plan" : "fact"} fact-affinity-${m.affinity ?? "neutral"}`}
              style={{ left: pct(Math.max(0, left)), width: pct(Math.max(0.004, Math.min(1, right) - Math.max(0, left))) }}
              title={label ? `${label}${m.affinity ? ` · ${LEVEL_NAMES[m.affinity]}` : ""}` : "这一段缺少关系依据"}
            >
              <span className="fact-bar-text">
                {GLYPH[m.affinity ?? "neutral"]} {label || "未有依据"}
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

function Group({ title, count, storeKey, children }: { title: string; count: string; storeKey: string; children: React.ReactNode[] }) {
  const [open, setOpen] = useState(() => readGroupOpen(storeKey));
  if (children.length === 0) return null;
  if (children.length <= GROUP_OPEN_LIMIT)
    return (
      <div className="fact-group" aria-label={title}>
        {children}
      </div>
    );
  return (
    <div className="fact-group" aria-label={title}>
      <button
        type="button"
        className="fact-fold"
        aria-expanded={open}
        onClick={() => {
          writeGroupOpen(storeKey, !open);
          setOpen(!open);
        }}
      >
        {open ? "▾" : "▸"} {count}
      </button>
      {open && children}
    </div>
  );
}

/** The lanes of one opened card: changed lanes, the faction and relation groups, then what never changed. */
export function FactCardRows(props: {
  entity: TimelineEntity;
  relations: FactsRelations | null;
  view: TrackView;
  bookPath: string;
  draftId: number;
  kindOf: (id: number) => string | undefined;
  actions: (row: LaneRow) => TrackActions;
  /** Absent inline, where no new key is offered. */
  onAddKey?: (x: number, y: number) => void;
  onRelation: RelationPick;
  /** A press on a relation row, which the cursor can be dragged from. */
  onCursorDrag: CursorPress;
}) {
  const { entity, view, actions } = props;
  const lanes = cardLanes(entity, props.relations, props.kindOf, view.nameOf, view.ordinals);
  const [stillOpen, setStillOpen] = useState(false);
  return (
    <div className="fact-card-lanes">
      {lanes.changed.map((row) => (
        <LaneLine key={row.id} row={row} view={view} actions={actions} />
      ))}
      <Group title="势力" count={`${lanes.factions.length} 个势力`} storeKey={groupKey(props.bookPath, props.draftId, entity.id, "factions")}>
        {lanes.factions.map((row) => (
          <LaneLine key={row.id} row={row} view={view} actions={actions} />
        ))}
      </Group>
      <Group title="角色关系" count={`${lanes.relations.length} 条关系`} storeKey={groupKey(props.bookPath, props.draftId, entity.id, "relations")}>
        {lanes.relations.map((row) => (
          <RelationLine key={row.id} row={row} view={view} onPick={props.onRelation} onDrag={props.onCursorDrag} />
        ))}
      </Group>
      {lanes.still.length > 0 && (
        <div className="fact-still">
          <button type="button" className="fact-fold" aria-expanded={stillOpen} onClick={() => setStillOpen(!stillOpen)}>
            {stillOpen ? "▾" : "▸"} {lanes.still.length} 项资料一直没变
            {!stillOpen && <span className="fact-fold-names">{lanes.still.map((s) => s.name).join("、")}</span>}
          </button>
          {stillOpen &&
            lanes.still.map((s) =>
              s.lane ? (
                <LaneLine key={s.lane.id} row={s.lane} view={view} actions={actions} />
              ) : (
                s.relation && <RelationLine key={s.relation.id} row={s.relation} view={view} onPick={props.onRelation} onDrag={props.onCursorDrag} />
              ),
            )}
        </div>
      )}
      {props.onAddKey && (
        <button
          type="button"
          className="button fact-add-key"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            props.onAddKey?.(r.left, r.bottom);
          }}
        >
          ＋ 资料项
        </button>
      )}
      {entity.otherCount > 0 && <p className="fact-other">其他稿 {entity.otherCount} 项</p>}
    </div>
  );
}
