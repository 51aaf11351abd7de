import { memo } from "react";
import type { EntitySummary, PendingCandidate } from "../../../bridge/api";
import { typeLabel, type TypeChoice } from "../loreList";
import { MergePicker } from "./MergePicker";
import type { ReviewController } from "./reviewController";
import { gainedNames, hierarchyText, type CandidateBook, type TreeRow } from "./reviewModel";
import "./reviewEntries.css";
import "./candidateEntry.css";

export interface CandidateEntryProps {
  book: CandidateBook;
  row: TreeRow;
  review: ReviewController;
  ticked: boolean;
  tickedConflicts: readonly string[];
  suggestion: PendingCandidate | null;
  types: readonly TypeChoice[];
  cards: readonly EntitySummary[];
  cardNames: ReadonlySet<string>;
  picking: boolean;
  busy: boolean;
}

/** One candidate: its tick box, what it would become, its sources and its actions. Ticking another leaves it be. */
export const CandidateEntry = memo(function CandidateEntry(props: CandidateEntryProps) {
  const { book, row, review, ticked, tickedConflicts, suggestion, types, cards, cardNames, picking, busy } = props;
  const c = row.candidate;
  const attached = book.decisions.attachments.get(c.id);
  const onCard = c.existing !== null || attached !== undefined;
  const e = book.effective(c);
  const data = book.mergedData(c);
  const aliases = book.aliasesToSend(c);
  const dataText = [
    ...data.fields.filter((f) => f.value.trim() !== "").map((f) => `${f.key}：${f.value}`),
    ...data.links.map((l) => (l.label.trim() === "" ? `${l.field}：${l.name}` : `${l.field}：${l.name}（${l.label}）`)),
  ].join("；");
  const typeOptions = types.some((t) => t.id === e.type) ? types : [...types, { id: e.type, label: typeLabel(e.type) }];
  return (
    <li className="review-entry candidate-entry" style={{ paddingLeft: `${row.depth * 20}px` }}>
      <div className="candidate-head">
        <label className="review-tick">
          <input type="checkbox" checked={ticked} onChange={() => review.toggleCandidate(c.id)} />
          <span className="review-entry-name">
            {row.depth > 0 && "└ "}
            {c.name}
          </span>
        </label>
        {onCard ? (
          <span className="candidate-aka">
            补到「{c.existing?.name ?? attached?.name}」{gainedNames(book, c).length > 0 && `：叫法 ${gainedNames(book, c).join("、")}`}
          </span>
        ) : (
          aliases.length > 0 && <span className="candidate-aka">也叫 {aliases.join("、")}</span>
        )}
        {(data.parent !== "" || row.children.length > 0) && (
          <button type="button" className="candidate-tree" title={hierarchyText(book, row, cardNames)}>
            层级
          </button>
        )}
        <span className="candidate-count">出现 {book.count(c)} 次</span>
        {!onCard && (
          <select className="candidate-type" aria-label="类型" value={e.type} onChange={(ev) => review.changeType(c.id, ev.target.value)}>
            {typeOptions.map((t) => (
              <option key={t.id} value={t.id}>
                {t.label}
              </option>
            ))}
          </select>
        )}
      </div>
      {!onCard && e.notes.trim() !== "" && <p className="review-line candidate-notes">{e.notes}</p>}
      {dataText !== "" && <p className="review-line">{dataText}</p>}
      {c.existing?.conflicts.map((k) => (
        <label key={k.key} className="review-line candidate-conflict">
          <input type="checkbox" checked={tickedConflicts.includes(k.key)} onChange={() => review.toggleConflict(c.id, k.key)} />
          <span>
            「{k.key}」改成「{k.new}」
          </span>
          <span className="candidate-hint">现在是「{k.old}」，不勾就不改</span>
        </label>
      ))}
      {row.depth === 0 && data.parent !== "" && <p className="review-line candidate-hint">上级：{data.parent}</p>}
      {suggestion && (
        <p className="review-line candidate-same">
          可能和「{suggestion.name}」是同一个
          <button type="button" onClick={() => review.merge(c.id, suggestion.id)}>
            并到「{suggestion.name}」
          </button>
        </p>
      )}
      <div className="review-line candidate-actions">
        {c.evidence.length > 0 && (
          <details className="review-quotes candidate-quotes">
            <summary>原文</summary>
            <dl>
              {c.evidence.map((q) => (
                <div key={`${q.chapterId}:${q.quote}`}>
                  <dt>{q.chapterTitle}</dt>
                  <dd>{q.quote}</dd>
                </div>
              ))}
            </dl>
          </details>
        )}
        {c.existing === null && (
          <button type="button" aria-expanded={picking} onClick={() => review.openPicker(picking ? null : c.id)}>
            并入…
          </button>
        )}
        <button type="button" className="candidate-delete" disabled={busy} onClick={() => void review.remove(c.id)}>
          删除
        </button>
      </div>
      {picking && (
        <MergePicker
          self={c.id}
          candidates={book.pending}
          cards={cards}
          onMerge={(target) => review.merge(c.id, target)}
          onAttach={(card) => review.attach(c.id, card)}
          onClose={() => review.openPicker(null)}
        />
      )}
    </li>
  );
});
