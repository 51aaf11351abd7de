// The inspiration page's rules that need no React: scopes and their labels,
// the range text, what a card shows, the empty list's message and the tags field.
import type { InspirationCatalog, InspirationItem, InspirationQuery, InspirationScope } from "../../bridge/wireInspiration";

export const PAGE_SIZE = 60;
export const SEARCH_DELAY_MS = 140;
export const SAVE_DELAY_MS = 650;
export const SAVE_MAX_WAIT_MS = 2000;
export const CARD_DRAG_TYPE = "application/x-quillstead-inspiration";

export const KIND_LABELS: Record<string, string> = { text: "文字", image: "图片", file: "文件", note: "随手记", link: "链接" };

export const SCOPES: { scope: InspirationScope; label: string; needsBook?: boolean }[] = [
  { scope: "all", label: "全部" },
  { scope: "inbox", label: "收件箱" },
  { scope: "current", label: "本书和收件箱", needsBook: true },
  { scope: "unused", label: "未使用" },
  { scope: "used", label: "已用" },
  { scope: "starred", label: "星标" },
  { scope: "trash", label: "回收站" },
];

export interface Filters {
  scope: InspirationScope;
  bookUid: string;
  kind: string;
  tag: string;
}

export function initialScope(initialId: number | null, hasBook: boolean): InspirationScope {
  if (initialId !== null) return "all";
  return hasBook ? "current" : "inbox";
}

/** The book an item belongs to, as the page names it. */
export function bookLabel(catalog: InspirationCatalog | null, uid: string | null): string {
  if (uid === null || uid === "") return "收件箱";
  const book = catalog?.currentBook?.uid === uid ? catalog.currentBook : catalog?.books.find((b) => b.uid === uid);
  return book && book.title.trim() !== "" ? "《" + book.title + "》" : "已分配作品";
}

/** The choices of "分给作品": the inbox, the catalogue's books, and the item's own book when the catalogue lacks it. */
export function bookChoices(catalog: InspirationCatalog | null, uid: string | null): [string, string][] {
  const books: [string, string][] = (catalog?.books ?? []).map((b) => [b.uid, b.title.trim() || "未命名"]);
  if (uid && !books.some(([known]) => known === uid)) books.push([uid, bookLabel(catalog, uid)]);
  return [["", "收件箱"], ...books];
}

export function scopeLabel(scope: InspirationScope): string {
  return SCOPES.find((s) => s.scope === scope)?.label ?? "";
}

export function rangeText(filters: Filters, catalog: InspirationCatalog | null): string {
  const parts = [filters.scope === "book" ? bookLabel(catalog, filters.bookUid) : scopeLabel(filters.scope)];
  if (filters.tag) parts.push("#" + filters.tag);
  if (filters.kind) parts.push(KIND_LABELS[filters.kind] ?? filters.kind);
  return parts.join(" · ");
}

export function listQuery(filters: Filters, text: string, offset = 0): InspirationQuery {
  const query: InspirationQuery = { scope: filters.scope, bookUid: filters.bookUid, kind: filters.kind, tag: filters.tag, text, limit: PAGE_SIZE };
  if (offset > 0) query.offset = offset;
  return query;
}

/** The question whether anything exists outside an empty scope; none is asked for "all" and the trash. */
export function elsewhereQuery(filters: Filters, text: string): InspirationQuery | null {
  if (filters.scope === "all" || filters.scope === "trash") return null;
  return { ...listQuery(filters, text), scope: "all", bookUid: "", limit: 1 };
}

const SCREENSHOT_TITLES = new Set(["图片", "截图", "区域截图", "屏幕截图"]);

/** The card's main text; empty for a picture with nothing to say about it. */
export function mainText(item: InspirationItem): string {
  const body = item.body.trim();
  if (body) return body;
  const note = item.note.trim();
  if (note) return note;
  if (item.kind !== "image") return KIND_LABELS[item.kind] ?? item.kind;
  const ocr = item.ocr.trim();
  if (ocr) return ocr;
  const title = item.source.title.trim();
  return SCREENSHOT_TITLES.has(title) ? "" : title;
}

const two = (n: number) => String(n).padStart(2, "0");

/** A capture time: month and day, hour and minute, and the seconds when asked. */
export function captureTime(seconds: number, withSeconds = false): string {
  const d = new Date(seconds * 1000);
  const time = `${d.getMonth() + 1}月${d.getDate()}日 ${two(d.getHours())}:${two(d.getMinutes())}`;
  return withSeconds ? `${time}:${two(d.getSeconds())}` : time;
}

export function captureDate(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

export interface CardLines {
  main: string;
  meta: string;
  source: string | null;
  tags: string;
}

export function cardLines(item: InspirationItem, catalog: InspirationCatalog | null): CardLines {
  const main = mainText(item);
  const meta = [KIND_LABELS[item.kind] ?? item.kind, bookLabel(catalog, item.bookUid)];
  if (item.starred) meta.push("★");
  if (item.uses.length > 0) meta.push("已用");
  const tags = item.tags.map((t) => "#" + t).join("  ");
  if (!main) {
    const who = item.source.app.trim() || "截图";
    return { main: who + " · " + captureTime(item.createdAt, true), meta: meta.join(" · "), source: null, tags };
  }
  const title = item.source.title.trim();
  const from = item.source.app.trim() || (title !== main ? title : "");
  return { main, meta: meta.join(" · "), source: [from, captureTime(item.createdAt)].filter(Boolean).join(" · "), tags };
}

export type EmptyNotice = { text: string; toAll: boolean };

export function emptyNotice(filters: Filters, search: string, elsewhere: boolean, range: string): EmptyNotice {
  if (search.trim() || filters.tag || filters.kind) return { text: "在「" + range + "」中没有找到符合条件的灵感。", toAll: false };
  if (filters.scope === "trash") return { text: "回收站是空的。", toAll: false };
  if (elsewhere) return { text: "「" + range + "」里还没有灵感。", toAll: true };
  return { text: "灵感库还是空的。点「记一条」写下第一个想法。", toAll: false };
}

/** The tags field: split at both commas, trimmed, one leading "#" dropped, empty parts left out. */
export function splitTags(text: string): string[] {
  return text
    .split(/[,，]/)
    .map((part) => part.trim().replace(/^#/, "").trim())
    .filter((part) => part !== "");
}

export function sourceLine(item: InspirationItem): string {
  const { app, title, url } = item.source;
  return [captureDate(item.createdAt), app, title, url].filter((part) => part.trim() !== "").join(" · ");
}

export type UsePlace = { view: "plan"; eventId: string; nodeId: string } | { view: "event"; eventId: string } | { view: "chapter"; chapterId: number } | null;

/** Where a use's target leads: a plan node or an event of the story weave, else a chapter. */
export function placeOfUse(target: string): UsePlace {
  const colon = target.indexOf(":");
  if (colon < 0) return null;
  const kind = target.slice(0, colon);
  const rest = target.slice(colon + 1);
  if (kind === "plan") {
    const last = rest.lastIndexOf(":");
    return last > 0 ? { view: "plan", eventId: rest.slice(0, last), nodeId: rest.slice(last + 1) } : null;
  }
  if (kind === "event") return rest ? { view: "event", eventId: rest } : null;
  const chapterId = Number(rest);
  return rest !== "" && Number.isInteger(chapterId) ? { view: "chapter", chapterId } : null;
}

export { assetUrl } from "../../bridge/wireInspiration";
