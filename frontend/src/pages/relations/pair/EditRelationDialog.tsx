import { useEffect, useMemo, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { EntitySummary } from "../../../bridge/wireLore";
import type { Affinity, LinkRow, RelationCastEntry, RelationChapter, RelationPairState, RelationPersonRef } from "../../../bridge/wireRelations";

import { Dialog } from "../../../shell/Dialog";
import "./pair.css";
import { AFFINITIES, AFFINITY_LABELS, impliedAffinity } from "../relationModel";
import {
  editTarget,
  formOf,
  formProblem,
  linkLine,
  openingRemoveLabel,
  openingSaveLabel,
  pairOfChoices,
  personChoices,
  saveRequest,
  scopeNotes,
  type EditForm,
  type PersonChoice,
  type SaveRequest,
} from "./editModel";

export interface EditRelationDialogProps {
  bookPath: string;
  unit: string;
  /** The pair to edit; null lets the author choose two people. */
  pair: RelationPairState | null;
  people: RelationCastEntry[];
  /** Every pair of the book; null while they are read. */
  pairs: RelationPairState[] | null;
  chapter: Pick<RelationChapter, "id" | "ordinal"> | null;
  focusedEntityId: number | null;
  busy: boolean;
  problem: string | null;
  onProblem: (text: string | null) => void;
  onSave: (actors: [RelationPersonRef, RelationPersonRef], request: SaveRequest) => Promise<boolean>;
  onDelete: (actors: [RelationPersonRef, RelationPersonRef], chapterId: number | null, expectedLinks: LinkRow[] | undefined) => Promise<boolean>;
  onOpenPair: (pairKey: string) => void;
  onClose: () => void;
}

/** "编辑当前关系": the pair's keyframe at the chosen chapter, or its opening relation. */
export function EditRelationDialog(props: EditRelationDialogProps) {
  const { pair, unit, chapter } = props;
  const [cards, setCards] = useState<EntitySummary[] | null>(pair ? [] : null);
  const [cardsError, setCardsError] = useState<string | null>(null);
  const [firstKey, setFirstKey] = useState("");
  const [secondKey, setSecondKey] = useState("");

  useEffect(() => {
    if (pair) return;
    let live = true;
    api.listEntities(props.bookPath).then(
      (list) => live && setCards(list),
      (failure) => live && (setCards([]), setCardsError(errorText(failure))),
    );
    return () => {
      live = false;
    };
  }, [pair, props.bookPath]);

  // The chooser shows once the cards and the pairs it finds a chosen two in are read.
  const listed = cards !== null && props.pairs !== null;
  const choices = useMemo(() => personChoices(props.people, cards ?? []), [props.people, cards]);
  const first = choices.find((c) => c.key === firstKey) ?? null;
  const second = choices.find((c) => c.key === secondKey && c.key !== firstKey) ?? null;
  const chosen: [PersonChoice | RelationCastEntry, PersonChoice | RelationCastEntry, RelationPairState | null] | null = pair
    ? [pair.a, pair.b, pair]
    : first && second && props.pairs
      ? [first, second, pairOfChoices(props.pairs, first, second)]
      : null;
  const target = chosen ? editTarget(chosen[0], chosen[1], chosen[2], chapter?.id ?? null) : null;
  const shown = target ? (chapter ? target.atChapter : target.opening) : null;
  const shownKey = `${chosen?.[0].key ?? ""}|${chosen?.[1].key ?? ""}|${chapter?.id ?? "none"}`;
  const [form, setForm] = useState<EditForm>(() => formOf(shown));
  const [formKey, setFormKey] = useState(shownKey);
  if (formKey !== shownKey) {
    setFormKey(shownKey);
    setForm(formOf(shown));
  }

  const links = shown?.links?.length ? shown.links : null;
  const label = links ? (form.linkLabels[links[0].id] ?? links[0].label) : form.label;
  const save = async (chapterId: number | null) => {
    if (!target) return;
    const bad = formProblem(form, shown);
    if (bad) return props.onProblem(bad);
    if (await props.onSave(target.actors, saveRequest(target, form, shown, chapterId, props.focusedEntityId))) props.onClose();
  };
  const remove = async (chapterId: number | null) => {
    if (!target) return;
    const edit = chapterId === null ? target.opening : target.atChapter;
    if (await props.onDelete(target.actors, chapterId, edit?.links?.length ? edit.links : undefined)) props.onClose();
  };

  const names = chosen ? `${chosen[0].name}与${chosen[1].name}` : "";
  return (
    <Dialog label="编辑当前关系" className="reldialog reledit" onCancel={props.onClose}>
      <h2>编辑当前关系</h2>
      {!pair && (
        <div className="reledit-people">
          {!listed && <p>正在读取人物卡…</p>}
          {cardsError && <p className="relspace-problem">未能读取人物卡。{cardsError}</p>}
          {listed && choices.length < 2 ? (
            <p>有两个人物后才能补记关系。</p>
          ) : (
            listed && (
              <>
                <label>
                  人物一
                  <select value={firstKey} onChange={(e) => setFirstKey(e.target.value)}>
                    <option value="">选择人物</option>
                    {choices.map((c) => (
                      <option key={c.key} value={c.key}>
                        {c.label}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  人物二
                  <select value={secondKey} onChange={(e) => setSecondKey(e.target.value)}>
                    <option value="">选择人物</option>
                    {choices
                      .filter((c) => c.key !== firstKey)
                      .map((c) => (
                        <option key={c.key} value={c.key}>
                          {c.label}
                        </option>
                      ))}
                  </select>
                </label>
              </>
            )
          )}
        </div>
      )}
      {target && (
        <>
          <p className="reledit-context">
            {names} · {chapter ? `第 ${chapter.ordinal} ${unit}` : "全书关系"}
          </p>
          {links ? (
            links.map((link) => {
              const typed = form.linkLabels[link.id];
              const line = linkLine(link, target.names, typed);
              return (
                <label key={link.id} className="reledit-link">
                  {line.lead}
                  <input
                    aria-label={line.lead}
                    maxLength={96}
                    placeholder="未有依据"
                    value={typed ?? link.label}
                    onChange={(e) => setForm({ ...form, linkLabels: { ...form.linkLabels, [link.id]: e.target.value } })}
                  />
                  {line.inferred && <span className="reledit-inferred">AI 推断</span>}
                </label>
              );
            })
          ) : (
            <label>
              关系名称
              <input maxLength={96} placeholder="未有依据" value={form.label} onChange={(e) => setForm({ ...form, label: e.target.value })} />
            </label>
          )}
          <label>
            关系状态
            <select value={form.affinity} onChange={(e) => setForm({ ...form, affinity: e.target.value as Affinity | "" })}>
              <option value="">{impliedAffinity(label) ? "按关系名称判断" : "选择档位（选填）"}</option>
              {AFFINITIES.map((a) => (
                <option key={a} value={a}>
                  {AFFINITY_LABELS[a]}
                </option>
              ))}
            </select>
          </label>
          {scopeNotes(target, chapter !== null, unit).map((note) => (
            <p key={note} className="reledit-note">
              {note}
            </p>
          ))}
        </>
      )}
      {props.problem && (
        <p className="relspace-problem" role="alert">
          {props.problem}
        </p>
      )}
      <div className="reldialog-actions">
        {target && chapter && target.atChapter && (
          <button type="button" disabled={props.busy} onClick={() => void remove(chapter.id)}>
            移除本{unit}节点
          </button>
        )}
        {target?.opening && (
          <button type="button" disabled={props.busy} onClick={() => void remove(null)}>
            {openingRemoveLabel(target)}
          </button>
        )}
        {chosen?.[2] && (
          <button type="button" onClick={() => props.onOpenPair(chosen[2]!.key)}>
            查看双人依据
          </button>
        )}
        <button type="button" onClick={props.onClose}>
          取消
        </button>
        {target && (
          <button type="button" disabled={props.busy} onClick={() => void save(null)}>
            {openingSaveLabel(target)}
          </button>
        )}
        {target && chapter && (
          <button type="button" className="is-primary" disabled={props.busy} onClick={() => void save(chapter.id)}>
            保存本{unit}节点
          </button>
        )}
      </div>
    </Dialog>
  );
}
