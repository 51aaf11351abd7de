import { useState } from "react";
import type { Draft, RenameHit } from "../../bridge/api";
import {
  RENAME_PAGE,
  chapterUnit,
  hitGroups,
  hitKey,
  isTicked,
  moreHitsText,
  renameHeading,
  renameSummary,
  tickAllLabel,
  tickedCount,
  toggleAllTicks,
  toggleTick,
  type Ticks,
} from "./renames";
import "./renamePanel.css";

/** The hits of one filter read so far (the first of them, in book order) and how many the filter has. */
export interface HitList {
  hits: RenameHit[];
  matched: number;
}

/** One preview as the page holds it: the totals of the book and a list per filter (null: every draft). */
export interface RenameOffer {
  /** Which preview this is: a new one, even of the same names, starts afresh. */
  request: number;
  cardId: number;
  from: string;
  to: string;
  total: number;
  chapters: number;
  lists: ReadonlyMap<number | null, HitList>;
}

export interface RenamePanelProps {
  offer: RenameOffer;
  drafts: readonly Draft[];
  ticks: Ticks;
  onTicks: (ticks: Ticks) => void;
  /** The page reads more hits of the filter until `count` are there (or all are). */
  onNeedHits: (draftId: number | null, count: number) => void;
  applying: boolean;
  onApply: () => void;
  onClose: () => void;
}

/**
 * "影响预览": the places where the old name still stands, grouped by chapter,
 * each with a tick box; only the first few hundred of the filter are built,
 * and "还有 n 处，再显示一些" builds more.
 */
export function RenamePanel({ offer, drafts, ticks, onTicks, onNeedHits, applying, onApply, onClose }: RenamePanelProps) {
  const [draft, setDraft] = useState<number | null>(null);
  const [limit, setLimit] = useState(RENAME_PAGE);
  const several = drafts.length > 1;
  const list = offer.lists.get(draft);
  const shown = list?.hits ?? [];
  const groups = hitGroups(shown, limit, several);
  const visible = Math.min(limit, shown.length);
  const left = (list?.matched ?? 0) - visible;
  const ticked = tickedCount(ticks, offer.total);
  const pickDraft = (value: string) => {
    const next = value === "" ? null : Number(value);
    setDraft(next);
    setLimit(RENAME_PAGE);
    onNeedHits(next, RENAME_PAGE);
  };
  const more = () => {
    setLimit(limit + RENAME_PAGE);
    onNeedHits(draft, limit + RENAME_PAGE);
  };
  return (
    <section className="lore-rename" aria-label="影响预览">
      <h3 className="lore-rename-title">{renameHeading(offer.from, offer.to)}</h3>
      <p className="lore-rename-summary">{renameSummary(offer.total, offer.chapters, offer.from, chapterUnit(drafts))}</p>
      <div className="lore-rename-tools">
        {several && (
          <select aria-label="按稿查看改名位置" value={draft ?? ""} onChange={(e) => pickDraft(e.target.value)}>
            <option value="">全部稿件</option>
            {drafts.map((d) => (
              <option key={d.id} value={d.id}>
                {d.title}
              </option>
            ))}
          </select>
        )}
        <button type="button" onClick={() => onTicks(toggleAllTicks(ticks, offer.total))}>
          {tickAllLabel(ticks, offer.total)}
        </button>
      </div>
      <div className="lore-rename-hits">
        {!list && <p className="lore-wait">正在读取…</p>}
        {groups.map((g, i) => (
          <div key={`${g.chapterId}:${i}`} className="lore-rename-chapter">
            {g.draftTitle !== null && <p className="lore-rename-draft">{g.draftTitle}</p>}
            <p className="lore-rename-chapter-title">{g.title}</p>
            {g.hits.map((hit) => {
              const key = hitKey(hit);
              return (
                <label key={key} className="lore-rename-hit">
                  <input type="checkbox" checked={isTicked(ticks, key)} onChange={() => onTicks(toggleTick(ticks, key))} />
                  <span className="lore-rename-context">
                    {hit.before}
                    <s>{offer.from}</s>
                    <ins>{offer.to}</ins>
                    {hit.after}
                  </span>
                </label>
              );
            })}
          </div>
        ))}
        {left > 0 && (
          <button type="button" className="lore-inline lore-rename-more" onClick={more}>
            {moreHitsText(left)}
          </button>
        )}
      </div>
      <div className="lore-rename-actions">
        <button type="button" className="button button-primary" disabled={ticked === 0 || applying} onClick={onApply}>
          {applying ? "正在改…" : `改这 ${ticked} 处`}
        </button>
        <button type="button" onClick={onClose}>
          正文先不改
        </button>
      </div>
      <p className="lore-hint">改错了也没关系，改完可以撤销。</p>
    </section>
  );
}
