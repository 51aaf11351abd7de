import { type RelationsRead } from "../../../bridge/wireRelations";
import { Dialog } from "../../../shell/Dialog";
import { ProblemLine } from "../LevelField";
import { AFFINITY_LABELS, undatedGroups } from "../relationModel";
import type { Space } from "./useRelationSpace";
import { PendingTools } from "./PendingTools";
import "./evidenceLists.css";

/** The queue of evidence set aside for the author, and the records that have no chapter. */
export function ReviewQueue({ space, read }: { space: Space; read: RelationsRead }) {
  const { setOverlay, axis, unit, busy, review, problem } = space;
  return (
    <Dialog label="要你定" className="reldialog relqueue" onCancel={() => setOverlay(null)}>
      <h2>要你定</h2>
      {read.pending.length === 0 && <p>没有待处理的依据。</p>}
      <ul>
        {read.pending.map((item) => (
          <li key={item.evidence.id} className={item.ignored ? "is-ignored" : ""}>
            <p>
              {item.to}是{item.from}的{item.label} · 第 {axis.byId.get(item.evidence.chapterId)?.ordinal ?? "?"} {unit}
            </p>
            <blockquote>{item.evidence.quote}</blockquote>
            <p className="relqueue-reason">{item.reason}</p>
            {item.ignored ? (
              <button type="button" disabled={busy !== null} onClick={() => void review(item, "restore")}>
                恢复
              </button>
            ) : (
              <>
                <button type="button" disabled={busy !== null} onClick={() => void review(item, "ignore")}>
                  忽略
                </button>
                {item.adoptable && (
                  <button type="button" disabled={busy !== null} onClick={() => void review(item, "adopt")}>
                    采用
                  </button>
                )}
                <PendingTools space={space} read={read} item={item} />
              </>
            )}
          </li>
        ))}
      </ul>
      {undatedGroups(read.undated).map((g) => (
        <section key={g.title} className="relqueue-undated">
          <h3>
            {g.title} <small>{g.note}</small>
          </h3>
          <ul>
            {g.entries.map((u, i) => (
              <li key={i}>
                {(u.factOrdinal ?? u.planOrdinal) !== undefined ? `第 ${u.factOrdinal ?? u.planOrdinal} ${unit} · ` : ""}
                {u.to ? `${u.to.name}是${u.from.name}的${u.label}` : `${u.from.name} ${u.label}${u.affinity ? " " + AFFINITY_LABELS[u.affinity] : ""}`}
              </li>
            ))}
          </ul>
        </section>
      ))}
      <ProblemLine text={problem} />
      <div className="reldialog-actions">
        <button type="button" onClick={() => setOverlay(null)}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}
