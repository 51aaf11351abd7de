import { type RelationPairState, type RelationsRead } from "../../../bridge/wireRelations";
import { EvidenceNote } from "../pair/EvidenceNotes";
import { ConflictChoice, readingOfChange } from "../pair/EvidenceReview";
import { chooseConflict, showQuote } from "../pair/PairDialogs";
import { keyframeDraft } from "../pair/KeyframeEditor";
import { impliedAffinity } from "../relationModel";
import type { Space } from "./useRelationSpace";
import { PendingTools } from "./PendingTools";
import "./evidenceLists.css";

/** The pair's evidence from the text and what waits for the author, each with its tools. */
export function PairEvidence({ space, read, pair: pairShown }: { space: Space; read: RelationsRead; pair: RelationPairState }) {
  const { events, axis, unit, setOverlay, bookPath, openPair, busy, act, review } = space;
  const eventOf = new Map(events.map((ev) => [`${ev.change.id}:${ev.e.id}`, ev]));
  const evidenceOfPair = pairShown.changes
    .flatMap((c) => c.evidence.map((e) => ({ change: c, e, event: eventOf.get(`${c.id}:${e.id}`) ?? null })))
    .sort((x, y) => (axis.byId.get(x.e.chapterId)?.ordinal ?? Infinity) - (axis.byId.get(y.e.chapterId)?.ordinal ?? Infinity));
  const pendingOfPair = read.pending.filter(
    (p) => (p.from === pairShown.a.name && p.to === pairShown.b.name) || (p.from === pairShown.b.name && p.to === pairShown.a.name),
  );
  return (
    <div className="relpair-lists" data-tour-id="pair.evidence">
      <section>
        <h3>原文 {evidenceOfPair.length}</h3>
        <ul>
          {evidenceOfPair.map(({ change, e, event }) => (
            <li key={`${change.id}:${e.id}`} data-evidence={e.id}>
              第 {axis.byId.get(e.chapterId)?.ordinal ?? "?"} {unit} · {change.label}
              <EvidenceNote change={change} e={e} event={event} />
              <blockquote>{e.quote}</blockquote>
              <button
                type="button"
                onClick={() =>
                  setOverlay({
                    kind: "keyframe",
                    ...keyframeDraft(
                      null,
                      axis.byId.get(e.chapterId)?.ordinal ?? 0,
                      change.affinity ?? impliedAffinity(change.label) ?? "",
                      change.label,
                      e.chapterId,
                    ),
                  })
                }
              >
                调整此{unit}状态
              </button>
              <button type="button" onClick={() => void showQuote(bookPath, { evidence: e })}>
                查看原文
              </button>
              <button type="button" onClick={() => openPair({ kind: "correct", subject: { evidence: e, reading: readingOfChange(change, e, pairShown) } })}>
                核对这条依据
              </button>
              {e.conflict && (
                <ConflictChoice
                  conflict={e.conflict}
                  busy={busy !== null}
                  onChoose={(useEvidence) => void chooseConflict(act, bookPath, e.id, e.conflict!, useEvidence)}
                />
              )}
            </li>
          ))}
          {pendingOfPair.map((item) => (
            <li key={`p${item.evidence.id}`} className="relpair-pending">
              {item.label} · {item.reason}
              <blockquote>{item.evidence.quote}</blockquote>
              <button type="button" disabled={busy !== null} onClick={() => void review(item, item.ignored ? "restore" : "ignore")}>
                {item.ignored ? "恢复" : "忽略"}
              </button>
              {item.adoptable && !item.ignored && (
                <button type="button" disabled={busy !== null} onClick={() => void review(item, "adopt")}>
                  采用
                </button>
              )}
              {!item.ignored && <PendingTools space={space} read={read} item={item} />}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
