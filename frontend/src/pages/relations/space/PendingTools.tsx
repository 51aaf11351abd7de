import { type PendingRelationEvidence, type RelationsRead } from "../../../bridge/wireRelations";
import { ConflictChoice, readingOfPending } from "../pair/EvidenceReview";
import { chooseConflict, showQuote } from "../pair/PairDialogs";
import type { Space } from "./useRelationSpace";

/** A set-aside evidence's tools: its source, its check, and its conflict's choice. */
export function PendingTools({ space, read, item }: { space: Space; read: RelationsRead; item: PendingRelationEvidence }) {
  const { bookPath, openPair, busy, act } = space;
  return (
    <>
      <button type="button" onClick={() => void showQuote(bookPath, item)}>
        查看原文
      </button>
      <button type="button" onClick={() => openPair({ kind: "correct", subject: { evidence: item.evidence, reading: readingOfPending(item, read.people) } })}>
        核对这条依据
      </button>
      {item.evidence.conflict && (
        <ConflictChoice
          conflict={item.evidence.conflict}
          busy={busy !== null}
          onChoose={(useEvidence) => void chooseConflict(act, bookPath, item.evidence.id, item.evidence.conflict!, useEvidence)}
        />
      )}
    </>
  );
}
