import "./factSide.css";
import { useMemo, useState } from "react";
import type { FactsRelations, FactsTimeline } from "../../bridge/wireFacts";
import { cardPoints, inForce, isRelationLane, bareTitle, type Ordinals, type Units } from "./timelineModel";
import { relationRows } from "./cardLanes";

const SIDE_STEP = 50;

/** The state of a relation row at the cursor: the first unplanned mark at the latest place at or before it, unless stopped. */
export function relationStateAt(marks: readonly { at: number; stop: number | null; planned: boolean; label: string; stateLabel: string }[], cursor: number) {
  const unplanned = marks.filter((m) => !m.planned && m.at <= cursor);
  if (unplanned.length === 0) return null;
  const latest = Math.max(...unplanned.map((m) => m.at));
  const mark = unplanned.find((m) => m.at === latest)!;
  if (mark.stop !== null && mark.stop <= cursor) return null;
  return mark.stateLabel || mark.label || "未有依据";
}

/** The snapshot of the cursor's chapter: what changed there and what holds there. */
export function FactSide(props: {
  answer: FactsTimeline;
  relations: FactsRelations | null;
  cursor: number;
  frontier: number;
  units: Units;
  showPlans: boolean;
  ordinals: Ordinals;
  nameOf: (id: number) => string;
  onCursor: (n: number) => void;
}) {
  const { answer, cursor, frontier, units, showPlans, ordinals } = props;
  const [limit, setLimit] = useState(SIDE_STEP);
  const points = useMemo(
    () => answer.entities.flatMap((e) => cardPoints(e, frontier, showPlans, ordinals).map((p) => ({ ...p, name: e.name }))),
    [answer, frontier, showPlans, ordinals],
  );
  const here = points.filter((p) => p.at === cursor);
  const earlier = points.filter((p) => p.at < cursor && p.at > 0).reduce((m, p) => Math.max(m, p.at), 0);
  const chapter = answer.chapters[cursor - 1];
  // The rows do not depend on the cursor; only their state at it does.
  const rows = useMemo(
    () => new Map(answer.entities.map((e) => [e.id, relationRows(e, props.relations, props.nameOf, ordinals)])),
    [answer, props.relations, props.nameOf, ordinals],
  );
  const holding = useMemo(() => {
    const out: { id: number; name: string; items: { key: string; values: string }[] }[] = [];
    for (const e of answer.entities) {
      const items: { key: string; values: string }[] = [];
      for (const lane of e.lanes) {
        if (isRelationLane(e, lane)) continue;
        const values = inForce(lane, cursor).map((s) => s.value);
        if (values.length > 0) items.push({ key: lane.key, values: values.join("、") });
      }
      for (const row of rows.get(e.id) ?? []) {
        const state = relationStateAt(row.marks, cursor);
        if (state) items.push({ key: row.label, values: state });
      }
      if (items.length > 0) out.push({ id: e.id, name: e.name, items });
    }
    return out;
  }, [answer, cursor, rows]);

  return (
    <aside className="fact-side" aria-label={`${units.entries}快照`}>
      <h2>
        第 {cursor} {units.unit} <span>{cursor > frontier ? "还没写" : chapter ? bareTitle(chapter.title) : ""}</span>
      </h2>
      <h3>
        这一{units.unit}变了什么 <small>{here.length}</small>
      </h3>
      {here.length === 0 ? (
        <p className="fact-side-none">
          没有变化。
          {earlier > 0 && (
            <button type="button" className="fact-link" onClick={() => props.onCursor(earlier)}>
              上一次在第 {earlier} {units.unit}。
            </button>
          )}
        </p>
      ) : (
        <ul className="fact-side-list">
          {here.map((p, i) => (
            <li key={i} className={`is-${p.kind}`}>
              <strong>
                {p.name} · {p.key}
              </strong>
              <span>
                {p.kind === "ask" ? "要你定 · " : p.kind === "plan" ? "计划 · " : ""}
                {p.before !== null ? `${p.before} → ` : ""}
                {p.value || "未填写"}
              </span>
            </li>
          ))}
        </ul>
      )}
      <h3>到这一{units.unit}时</h3>
      {holding.slice(0, limit).map((c) => (
        <details key={c.id} className="fact-side-card" open>
          <summary>
            {c.name} <small>{c.items.length} 项</small>
          </summary>
          <dl>
            {c.items.map((item) => (
              <div key={item.key}>
                <dt>{item.key}</dt>
                <dd>{item.values}</dd>
              </div>
            ))}
          </dl>
        </details>
      ))}
      {holding.length > limit && (
        <button type="button" className="button" onClick={() => setLimit((n) => n + SIDE_STEP)}>
          显示更多
        </button>
      )}
    </aside>
  );
}
