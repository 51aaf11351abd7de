import { useEffect, useMemo, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { EntityCard, RenameHit } from "../../../bridge/wireLore";
import { worldCardApi, type BoardCard, type CardEditRequest } from "../../../bridge/wireWorld";
import { offersKeepOld, submitEdit, weaveEventsNaming } from "../cardEdit";

const PREVIEW_DELAY_MS = 160;

interface Preview {
  to: string;
  hits: RenameHit[];
  events: string[];
}

/**
 * The name and notes of a card, edited from the board. A new name is
 * previewed against the chapters and the story weave before it is sent.
 */
export function CardEditor(props: {
  bookPath: string;
  cardId: number;
  stamp: string;
  cards: readonly BoardCard[];
  typed: string | undefined;
  busy: boolean;
  onType: (name: string | null) => void;
  onSubmit: (edit: CardEditRequest, startedName: string) => Promise<boolean>;
}) {
  const { bookPath, cardId, stamp, cards, typed, busy, onType, onSubmit } = props;
  const [entity, setEntity] = useState<EntityCard | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [notes, setNotes] = useState("");
  const [preview, setPreview] = useState<Preview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [keepOld, setKeepOld] = useState(true);

  // The card is read again whenever the board's cards change.
  useEffect(() => {
    let current = true;
    api.getEntity(bookPath, cardId).then(
      (card) => {
        if (!current) return;
        setEntity(card);
        setNotes(card.notes);
        setReadError(null);
      },
      (failure) => current && setReadError(errorText(failure)),
    );
    return () => {
      current = false;
    };
  }, [bookPath, cardId, stamp]);

  const name = typed ?? entity?.name ?? "";
  const trimmed = name.trim();
  const renaming = entity !== null && trimmed !== "" && trimmed !== entity.name;

  useEffect(() => {
    setPreview(null);
    setPreviewError(null);
    setPicked(new Set());
    if (!entity || !renaming) return;
    let current = true;
    const timer = setTimeout(() => {
      // An unread weave is said, but does not hold up the rename of the text.
      const facts = worldCardApi.weaveFacts(bookPath).catch((failure: unknown) => {
        if (current) setPreviewError(errorText(failure));
        return [];
      });
      Promise.all([api.renamePreview(bookPath, entity.id, entity.name, trimmed), facts]).then(
        ([found, events]) => {
          if (!current) return;
          setPreview({ to: trimmed, hits: found.hits, events: weaveEventsNaming(events, entity.name).map((f) => f.title) });
        },
        (failure) => current && setPreviewError(errorText(failure)),
      );
    }, PREVIEW_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [bookPath, entity, renaming, trimmed]);

  const sameName = useMemo(() => renaming && cards.some((c) => c.id !== cardId && c.name === trimmed), [renaming, cards, cardId, trimmed]);

  if (readError) return <p role="alert">{readError}</p>;
  if (!entity) return <p className="world-side-wait">正在读设定…</p>;

  const ready = renaming && preview !== null && preview.to === trimmed && !busy;
  const submit = async () => {
    const picks = preview ? preview.hits.filter((_, i) => picked.has(i)) : [];
    if (await onSubmit(submitEdit(entity, name, notes, keepOld, renaming ? picks : []), entity.name)) onType(null);
  };
  const putBack = () => {
    onType(null);
    setPicked(new Set());
  };

  return (
    <div className="world-card-edit">
      <input
        aria-label="名字"
        maxLength={80}
        value={name}
        onChange={(e) => onType(e.target.value === entity.name ? null : e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing && ready) void submit();
        }}
      />
      <label className="world-card-notes">
        说明
        <textarea
          value={notes}
          rows={3}
          onChange={(e) => setNotes(e.target.value)}
          onBlur={() => {
            if (!renaming && notes !== entity.notes && !busy) void onSubmit(submitEdit(entity, entity.name, notes, false, []), entity.name);
          }}
        />
      </label>
      {renaming && (
        <div className="world-rename" role="group" aria-label="改名">
          <p>当前名字「{entity.name}」。取消后保留这个名字。</p>
          {sameName && <p>另有同名设定。</p>}
          <p>设定、地图和下一次续写会一起变</p>
          {previewError && <p role="alert">{previewError}</p>}
          {preview && preview.to === trimmed && (
            <>
              <p>
                正文 {preview.hits.length} 处默认不变。故事脉络 {preview.events.length} 件事请手动核对。{preview.events.join("、")}
              </p>
              {offersKeepOld(entity.name) && (
                <label>
                  <input type="checkbox" checked={keepOld} onChange={(e) => setKeepOld(e.target.checked)} />
                  旧名字留作别名
                </label>
              )}
              {preview.hits.length > 0 && (
                <fieldset>
                  <legend>正文也换掉 · 已选 {picked.size} 处</legend>
                  {preview.hits.map((hit, i) => (
                    <label key={`${hit.chapterId}:${hit.start}`}>
                      <input
                        type="checkbox"
                        checked={picked.has(i)}
                        onChange={() => {
                          const next = new Set(picked);
                          if (!next.delete(i)) next.add(i);
                          setPicked(next);
                        }}
                      />
                      {hit.chapterTitle} · {hit.before}
                      <b>{entity.name}</b>
                      {hit.after}
                    </label>
                  ))}
                </fieldset>
              )}
            </>
          )}
          <button type="button" disabled={!ready} onClick={() => void submit()}>
            就改成这个
          </button>
          <button type="button" onClick={putBack}>
            取消
          </button>
        </div>
      )}
    </div>
  );
}
