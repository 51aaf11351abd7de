import type { BookSummary, Draft } from "../bridge/wire";
import { useAppStore } from "../store/appStore";
import type { Page } from "../store/pages";
import { currentPage, type Tab } from "../store/tabs";

// A book with a novel draft and a screenplay draft, for the store's tests.
export const book: BookSummary = { path: "/books/长河.dirad", title: "长河", draftId: 1 };
export const drafts: Draft[] = [
  { id: 1, kind: "novel", title: "小说" },
  { id: 2, kind: "script", title: "剧本" },
];

export const s = () => useAppStore.getState();
export const pages = () => s().tabs.map((t) => currentPage(t));
export const tab = (id: string, page: Page, extra: Partial<Tab> = {}): Tab => ({ id, history: { entries: [page], index: 0 }, ...extra });
export const write = (draftScope = 1, chapterId?: number): Page =>
  chapterId === undefined ? { view: "write", draftScope } : { view: "write", draftScope, chapter: { chapterId } };

/** Opens the book with the novel draft current. */
export function openFixtureBook(): void {
  s().setBook(book);
  s().setDraftState({ drafts, currentDraftId: 1 });
}
