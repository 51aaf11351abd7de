import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { api, type CatalogueChapter, type ChapterDeleteChoice, type SettingImpactItem } from "../../bridge/api";
import { Dialog } from "../../shell/Dialog";
import { useAppStore } from "../../store/appStore";
import "../../drafts/draftDialogs.css";
import "./deleteDecision.css";

/**
 * Before chapters are deleted the page asks which dated settings rest on
 * them; when some do, the author removes them, moves them to another chapter
 * or cancels. The answer is what the delete commands take.
 */

export interface DeleteWords {
  unit: "章" | "集";
  entries: "章节" | "剧集";
}

export const deleteWords = (screenplay: boolean): DeleteWords => (screenplay ? { unit: "集", entries: "剧集" } : { unit: "章", entries: "章节" });

/** Relation links are never removed by a deletion, only lose the deleted date. */
export const isRelationLink = (item: SettingImpactItem) =>
  (item.kind === "link" || item.kind === "linkEnd") && (item.key === "关系" || item.key === "角色关系");

export function itemLine(item: SettingImpactItem, unit: string): string {
  const where = item.kind === "plan" ? `计划${unit}` : item.kind.endsWith("End") ? `结束${unit}` : `开始${unit}`;
  return `${item.name} · ${item.key}：${item.value} · ${where}`;
}

export interface DialogTexts {
  title: string;
  intro: string;
  relationNote: string | null;
  removeLabel: string;
  moveLabel: string;
}

export function dialogTexts(items: SettingImpactItem[], words: DeleteWords): DialogTexts {
  const relations = items.some(isRelationLink);
  const others = items.some((i) => !isRelationLink(i));
  const e = words.entries;
  return {
    title: `删除${e}会影响这些设定`,
    intro: `这些资料的开始、结束或计划落在所选${e}。撤销删除时会一并还原。`,
    relationNote: relations ? `直接删除会保留人物关系，并清空落在被删${e}的起止位置。` + (others ? "其余受影响的设定项会删除。" : "") : null,
    removeLabel: relations ? `确认删除${e}` : "确认删除，并删除这些设定项",
    moveLabel: `移动设定项并删除${e}`,
  };
}

/** null: delete nothing; undefined: nothing is affected; otherwise the choice to send. */
export type DecideAnswer = ChapterDeleteChoice | null | undefined;

interface OpenDialog {
  ids: number[];
  items: SettingImpactItem[];
  resolve: (answer: ChapterDeleteChoice | null) => void;
}

export interface ChapterDeleteDecision {
  decide: (ids: number[]) => Promise<DecideAnswer>;
  dialog: ReactNode;
}

/** One per page; `chapters` are the page's catalogue chapters in catalogue order. */
export function useChapterDeleteDecision(bookPath: string, chapters: CatalogueChapter[]): ChapterDeleteDecision {
  const screenplay = useAppStore((s) => s.drafts.find((d) => d.id === s.draftId)?.kind === "script");
  const words = deleteWords(screenplay);
  const generation = useRef(0);
  const openRef = useRef<OpenDialog | null>(null);
  const [open, setOpen] = useState<OpenDialog | null>(null);
  const [target, setTarget] = useState("");

  const close = useCallback((answer: ChapterDeleteChoice | null) => {
    const current = openRef.current;
    if (!current) return;
    openRef.current = null;
    setOpen(null);
    current.resolve(answer);
  }, []);

  // Leaving the page or the book cancels whatever was being asked.
  useEffect(() => {
    return () => {
      generation.current += 1;
      close(null);
    };
  }, [bookPath, close]);

  const decide = useCallback(
    async (ids: number[]): Promise<DecideAnswer> => {
      const noted = generation.current;
      const items = await api.chapterSettingImpact(bookPath, ids);
      if (generation.current !== noted) return null;
      if (!items || items.length === 0) return undefined;
      close(null);
      return new Promise<ChapterDeleteChoice | null>((resolve) => {
        const next = { ids, items, resolve };
        openRef.current = next;
        setTarget("");
        setOpen(next);
      });
    },
    [bookPath, close],
  );

  let dialog: ReactNode = null;
  if (open) {
    const texts = dialogTexts(open.items, words);
    const candidates = chapters.filter((c) => !open.ids.includes(c.id));
    dialog = (
      <Dialog label={texts.title} className="draft-dialog chapter-delete-dialog" onCancel={() => close(null)}>
        <h2>{texts.title}</h2>
        <p>{texts.intro}</p>
        {texts.relationNote && <p>{texts.relationNote}</p>}
        <ul className="chapter-delete-items">
          {open.items.map((item) => (
            <li key={`${item.kind}:${item.id}`}>{itemLine(item, words.unit)}</li>
          ))}
        </ul>
        <select aria-label={`移入${words.entries}`} value={target} onChange={(e) => setTarget(e.target.value)}>
          <option value="">{`选择目标${words.entries}`}</option>
          {candidates.map((c) => (
            <option key={c.id} value={String(c.id)}>
              {c.title}
            </option>
          ))}
        </select>
        <div className="draft-dialog-buttons">
          <button type="button" onClick={() => close(null)}>
            取消
          </button>
          <button type="button" className="button-danger" onClick={() => close({ items: open.items, target: null })}>
            {texts.removeLabel}
          </button>
          <button type="button" className="primary" disabled={target === ""} onClick={() => close({ items: open.items, target: Number(target) })}>
            {texts.moveLabel}
          </button>
        </div>
      </Dialog>
    );
  }
  return { decide, dialog };
}
