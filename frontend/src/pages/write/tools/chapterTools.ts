import type { TitleChange } from "../../../bridge/api";
import { useAppStore } from "../../../store/appStore";

const store = () => useAppStore.getState();

/** A `createdAt` of the back end ("2026-05-01T08:30:00Z") as a moment, or null when it does not read. */
function moment(createdAt: string): Date | null {
  const at = new Date(createdAt);
  return Number.isNaN(at.getTime()) ? null : at;
}

/** The local date and time of a snapshot; the raw text when it is no time. */
export function snapshotTime(createdAt: string): string {
  const at = moment(createdAt);
  return at ? at.toLocaleString("zh-CN") : createdAt;
}

/** What the history calls a snapshot, by the writer that kept it. */
export function snapshotLabel(reason: string, createdAt: string): string {
  if (reason === "ai_continue") {
    const at = moment(createdAt);
    const clock = at ? at.toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit" }) : createdAt;
    return `AI 续写采纳前 · ${clock}`;
  }
  if (reason === "rename") return "改名前";
  return "自动保存";
}

export interface NumberingWords {
  title: string;
  unit: "章" | "集";
  item: "章节" | "剧集";
}

export const numberingWords = (screenplay: boolean): NumberingWords =>
  screenplay ? { title: "智能排列集数", unit: "集", item: "剧集" } : { title: "智能排列章节", unit: "章", item: "章节" };

export function numberingSummary(count: number, words: NumberingWords): string {
  return count === 0 ? `没有需要更新的${words.item}标题。` : `按全稿目录更新 ${count} 个标题的${words.unit}号。自定义标题保留原名和位置。`;
}

/** The catalogue titles after a renumbering (or its undo): the listed chapters take `after` (or `before`). */
export function retitled<T extends { id: number; title: string }>(chapters: T[], changes: TitleChange[], undo: boolean): T[] {
  const titles = new Map(changes.map((c) => [c.chapterId, undo ? c.before : c.after]));
  return chapters.map((c) => (titles.has(c.id) ? { ...c, title: titles.get(c.id)! } : c));
}

/**
 * The book, draft and page a renumbering was opened on. Its steps go on only
 * while the same book and draft are open; the page revision decides whether
 * the page that asked may take the new titles itself.
 */
export interface BookMark {
  bookPath: string;
  bookRevision: number;
  draftRevision: number;
  pageRevision: number;
}

export function markBook(): BookMark | null {
  const s = store();
  if (!s.book) return null;
  return { bookPath: s.book.path, bookRevision: s.bookRevision, draftRevision: s.draftRevision, pageRevision: s.pageRevision };
}

export function sameBook(mark: BookMark): boolean {
  const s = store();
  return s.book?.path === mark.bookPath && s.bookRevision === mark.bookRevision && s.draftRevision === mark.draftRevision;
}

export function samePage(mark: BookMark): boolean {
  const s = store();
  return sameBook(mark) && s.view === "write" && s.pageRevision === mark.pageRevision;
}
