// Checking one evidence: the correction dialog ("保存纠正", "忽略这条") and
// the conflict choice between what the book holds and what the text says.
import { useState } from "react";
import type {
  PendingRelationEvidence,
  RelationCastEntry,
  RelationChange,
  RelationConflict,
  RelationCorrection,
  RelationEvidence,
  RelationPairState,
  RelationValues,
} from "../../../bridge/wireRelations";
import { Dialog } from "../../../shell/Dialog";
import "./pair.css";
import { AFFINITY_LABELS, trimText } from "../relationModel";

/** An evidence with the reading the author corrects. */
export interface ReviewSubject {
  evidence: RelationEvidence;
  reading: RelationCorrection;
}

const ref = (name: string, people: readonly RelationCastEntry[]) => {
  const hit = people.filter((p) => p.name === name);
  return hit.length === 1 && hit[0].entityId !== null ? { name, entityId: hit[0].entityId } : { name };
};

/** The reading of a listed pending evidence; a person's card is named only when the name is unambiguous. */
export function readingOfPending(item: PendingRelationEvidence, people: readonly RelationCastEntry[]): RelationCorrection {
  return {
    from: ref(item.from, people),
    to: ref(item.to, people),
    label: item.label,
    kind: item.kind,
    direction: item.direction,
    ...(item.evidence.wordings ? { wordings: item.evidence.wordings } : {}),
  };
}

/** The reading of a pair's evidence: the change's direction says who is "from". */
export function readingOfChange(change: RelationChange, evidence: RelationEvidence, pair: RelationPairState): RelationCorrection {
  const person = (p: RelationCastEntry) => (p.entityId === null ? { name: p.name } : { name: p.name, entityId: p.entityId });
  const [from, to] = change.direction === "bToA" ? [pair.b, pair.a] : [pair.a, pair.b];
  const direction = change.direction === "aToB" || change.direction === "bToA" ? "forward" : change.direction;
  return {
    from: person(from),
    to: person(to),
    label: change.label,
    kind: change.kind,
    direction,
    ...(evidence.wordings ? { wordings: evidence.wordings } : {}),
  };
}

export interface CorrectionTyped {
  from: string;
  to: string;
  label: string;
}

/**
 * The change "保存纠正" sends: the reading with the trimmed typed texts. A
 * renamed person loses the card the reading named; the reading's wordings go
 * along only while persons and label stay, since they would say the old thing.
 */
export function correctedChange(reading: RelationCorrection, typed: CorrectionTyped): RelationCorrection {
  const from = trimText(typed.from);
  const to = trimText(typed.to);
  const label = trimText(typed.label);
  const keep = from === reading.from.name && to === reading.to.name && label === reading.label;
  const { wordings, ...rest } = reading;
  return {
    ...rest,
    from: from === reading.from.name ? reading.from : { name: from },
    to: to === reading.to.name ? reading.to : { name: to },
    label,
    ...(keep && wordings ? { wordings } : {}),
  };
}

export function CorrectDialog({
  subject,
  unit,
  ordinal,
  busy,
  problem,
  onCorrect,
  onIgnore,
  onQuote,
  onClose,
}: {
  subject: ReviewSubject;
  unit: string;
  ordinal: number | null;
  busy: boolean;
  problem: string | null;
  onCorrect: (change: RelationCorrection) => Promise<boolean>;
  onIgnore: () => Promise<boolean>;
  onQuote: () => void;
  onClose: () => void;
}) {
  const { reading, evidence } = subject;
  const [typed, setTyped] = useState<CorrectionTyped>({ from: reading.from.name, to: reading.to.name, label: reading.label });
  const done = (ok: boolean) => ok && onClose();
  return (
    <Dialog label="核对这条依据" className="reldialog relcorrect" onCancel={onClose}>
      <h2>核对这条依据</h2>
      <p className="relcorrect-place">{ordinal === null ? "" : `第 ${ordinal} ${unit}`}</p>
      <blockquote>{evidence.quote}</blockquote>
      <button type="button" className="relcorrect-quote" onClick={onQuote}>
        查看原文
      </button>
      <div className="relcorrect-fields">
        <label>
          人物一
          <input value={typed.from} onChange={(e) => setTyped({ ...typed, from: e.target.value })} />
        </label>
        <label>
          关系
          <input maxLength={96} value={typed.label} onChange={(e) => setTyped({ ...typed, label: e.target.value })} />
        </label>
        <label>
          人物二
          <input value={typed.to} onChange={(e) => setTyped({ ...typed, to: e.target.value })} />
        </label>
      </div>
      {problem && (
        <p className="relspace-problem" role="alert">
          {problem}
        </p>
      )}
      <div className="reldialog-actions">
        <button type="button" disabled={busy} onClick={() => void onIgnore().then(done)}>
          忽略这条
        </button>
        <button type="button" onClick={onClose}>
          取消
        </button>
        <button type="button" className="is-primary" disabled={busy} onClick={() => void onCorrect(correctedChange(reading, typed)).then(done)}>
          保存纠正
        </button>
      </div>
    </Dialog>
  );
}

/** "{b}是{a}的{label}" for each side that has a label, then the affinity. */
export function valuesText(conflict: RelationConflict, values: RelationValues): string {
  const [a, b] = conflict.actors;
  const sides = [
    values.wordings.from.label && `${b.name}是${a.name}的${values.wordings.from.label}`,
    values.wordings.to.label && `${a.name}是${b.name}的${values.wordings.to.label}`,
    values.affinity && AFFINITY_LABELS[values.affinity],
  ].filter(Boolean);
  return sides.length > 0 ? sides.join(" · ") : "还看不出关系";
}

/** The choice on a conflict: keep what the book holds, or take the evidence's values. */
export function ConflictChoice({ conflict, busy, onChoose }: { conflict: RelationConflict; busy: boolean; onChoose: (useEvidence: boolean) => void }) {
  return (
    <div className="relconflict" role="group" aria-label="关系冲突">
      <p>现在：{valuesText(conflict, conflict.current)}</p>
      <p>依据：{valuesText(conflict, conflict.proposed)}</p>
      <button type="button" disabled={busy} onClick={() => onChoose(false)}>
        保留现在的
      </button>
      <button type="button" disabled={busy} onClick={() => onChoose(true)}>
        采用依据
      </button>
    </div>
  );
}
