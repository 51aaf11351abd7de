import { useMemo, useState } from "react";
import type { BoardCard } from "../../../bridge/wireWorld";
import { type WorldDocument, tieKey, tiesInForce } from "../model/document";
import { type Draft, type DraftTarget, MAX_ANSWER, answerQuestion, changeStillFits, draftOutcome, isStale, recomputed } from "../model/draft";
import { operationKey, toggleStep } from "../model/steps";
import { changeEffects } from "../model/effects";
import { KIND_LABELS, tieDescription } from "../model/wording";
import { WorldAiButton } from "../ai/WorldAiButton";
import { readBranches, simulateInput } from "../ai/simulateAnswer";
import { laterErasChanged } from "./looks";

const SHOWN_LINES = 3;

/** What the draft panel asks of the page. */
export interface DraftActions {
  /** Saves the changed draft; the board stays as it is. */
  save: (draft: Draft) => void;
  /** Writes the draft into the board with the target chosen. */
  write: (draft: Draft) => void;
  drop: () => void;
  close: () => void;
  refuse: (text: string) => void;
}

/** The what-if draft: its change, what it would alter, the marked relations and writing it in. */
export function DraftPanel(props: {
  bookPath: string;
  doc: WorldDocument;
  draft: Draft;
  board: { stamp: string; revision: number };
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  preview: boolean;
  onPreview: (on: boolean) => void;
  actions: DraftActions;
}) {
  const { bookPath, doc, draft, board, cards, busy, preview, onPreview, actions } = props;
  const [all, setAll] = useState(false);
  const [writing, setWriting] = useState<DraftTarget | null>(null);
  const names = (id: number) => cards.get(id)?.name;
  const stale = isStale(draft, board);
  const base = doc.eras.find((e) => e.id === draft.baseEra);
  const outcome = useMemo(() => {
    try {
      return base ? draftOutcome(doc, draft) : null;
    } catch {
      return null;
    }
  }, [doc, draft, base]);

  const { wording: effectLines, others: otherLines } = outcome && base ? changeEffects(doc, outcome, base.id, names) : { wording: [], others: [] };
  const later = outcome && base && draft.target.mode === "update" ? laterErasChanged(doc, outcome, base.id, names) : [];
  const touched = new Set(draft.change.ops.map(operationKey));
  const markable = base ? tiesInForce(doc, base.id).filter((t) => !touched.has(tieKey(t))) : [];
  const isLast = doc.eras.at(-1)?.id === draft.baseEra;

  const toggleConstraint = (key: string, text: string) => {
    const has = draft.constraints.some((c) => c.id === key);
    const constraints = has ? draft.constraints.filter((c) => c.id !== key) : [...draft.constraints, { id: key, text }];
    actions.save({ ...draft, constraints, branches: [], picked: [] });
  };
  const tick = (step: string) => {
    try {
      actions.save({ ...draft, picked: toggleStep(draft.branches, draft.picked, step) });
    } catch (failure) {
      actions.refuse(failure instanceof Error ? failure.message : String(failure));
    }
  };

  return (
    <section className="world-side-panel world-draft" aria-label="推演">
      <h3>{draft.title}</h3>
      <p className="world-hint">正在预演，正式设定没变 · 从「{base?.title ?? "?"}」起</p>
      {stale && (
        <div role="alert" className="world-draft-stale">
          <p>起点变了，确认前先重算。</p>
          {changeStillFits(doc, draft, (id) => cards.has(id)) ? (
            <button type="button" disabled={busy} onClick={() => actions.save(recomputed(draft, board))}>
              清空旧走法，重新核对影响
            </button>
          ) : (
            <p>原来的时代、设定或关系已经不存在，收起后重新预演。</p>
          )}
        </div>
      )}
      <div className="world-place-buttons">
        <button type="button" aria-pressed={preview} onClick={() => onPreview(true)}>
          看预演
        </button>
        <button type="button" aria-pressed={!preview} onClick={() => onPreview(false)}>
          看原图
        </button>
      </div>
      <h4>别处会读到 · {effectLines.length} 处</h4>
      <ul>
        {(all ? effectLines : effectLines.slice(0, SHOWN_LINES)).map((line) => (
          <li key={line}>{line}</li>
        ))}
        {otherLines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      {effectLines.length > SHOWN_LINES && (
        <button type="button" onClick={() => setAll(!all)}>
          {all ? "收起" : "查看全部"}
        </button>
      )}
      {later.length > 0 && <p>还会影响后来的 {later.join("、")}</p>}
      <h4>不能变的事 · {draft.constraints.length}</h4>
      <ul>
        {markable.map((t) => {
          const key = tieKey(t);
          const text = `${KIND_LABELS[t.kind]} · ${tieDescription(t, names)}`;
          return (
            <li key={t.id}>
              <label>
                <input type="checkbox" checked={draft.constraints.some((c) => c.id === key)} disabled={busy} onChange={() => toggleConstraint(key, text)} />
                {text}
              </label>
            </li>
          );
        })}
      </ul>
      <WorldAiButton
        bookPath={bookPath}
        request={() => ({ task: "simulate", input: simulateInput(doc, draft, cards) })}
        activity="推几种走法"
        disabled={busy || stale || !base}
        onAnswer={(answer) => actions.save({ ...draft, branches: readBranches(answer, doc, draft, cards), picked: [] })}
      >
        推几种走法
      </WorldAiButton>
      {draft.branches.length > 0 && (
        <div className="world-branches">
          <p>逐条勾选，可以混着挑。会自动带上需要的步骤。</p>
          {draft.branches.map((b) => (
            <fieldset key={b.id}>
              <legend>{b.title}</legend>
              {b.gist && <p>{b.gist}</p>}
              {b.steps.map((s) => (
                <label key={s.id}>
                  <input type="checkbox" checked={draft.picked.includes(s.id)} disabled={busy} onChange={() => tick(s.id)} />
                  {s.text}
                  {s.leap && <small> · {s.leap}</small>}
                </label>
              ))}
              {b.questions.map((q) => (
                <label key={q.id} className="world-question">
                  {q.text}
                  <input
                    key={`${q.id}:${q.answer ?? ""}`}
                    defaultValue={q.answer ?? ""}
                    maxLength={MAX_ANSWER}
                    disabled={busy}
                    onBlur={(e) => {
                      const next = answerQuestion(draft, b.id, q.id, e.target.value);
                      if (next) actions.save(next);
                    }}
                  />
                </label>
              ))}
            </fieldset>
          ))}
        </div>
      )}
      {writing === null ? (
        <div className="world-place-buttons">
          <button type="button" disabled={busy || stale} onClick={() => setWriting(draft.target)}>
            就这样定…
          </button>
          <button type="button" onClick={actions.close}>
            先放着
          </button>
          <button type="button" disabled={busy} onClick={actions.drop}>
            只是看看
          </button>
        </div>
      ) : (
        <div className="world-draft-write" role="group" aria-label="记到哪里">
          <h4>记到哪里</h4>
          <label>
            <input type="radio" checked={writing.mode === "update"} onChange={() => setWriting({ mode: "update" })} />
            更新当前时代，留下旧样子
          </label>
          {isLast && (
            <label>
              <input type="radio" checked={writing.mode === "new"} onChange={() => setWriting({ mode: "new", title: "新时代", weaveFactId: null })} />
              另记一个新时代
            </label>
          )}
          {writing.mode === "new" && (
            <input
              aria-label="新时代名称"
              maxLength={40}
              value={writing.title}
              onChange={(e) => setWriting({ mode: "new", title: e.target.value, weaveFactId: null })}
            />
          )}
          <div className="world-place-buttons">
            <button
              type="button"
              disabled={busy || stale || (writing.mode === "new" && !writing.title.trim())}
              onClick={() => actions.write({ ...draft, target: writing.mode === "new" ? { ...writing, title: writing.title.trim() } : writing })}
            >
              确认写入
            </button>
            <button type="button" onClick={() => setWriting(null)}>
              再看看
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
