import type { ModuleSwitches } from "../modules";
import { isModuleOn } from "../modules";
import { isGlobalPage, moduleOf, type History, type Page } from "./pages";

export interface Tab {
  id: string;
  history: History;
  pinned?: boolean;
  pageGeneration?: number;
}

export const TABS_KEY_PREFIX = "quillstead:tabs:";

export function pageAvailable(prefs: ModuleSwitches | null, page: Page): boolean {
  const module = moduleOf(page);
  return !module || isModuleOn(prefs, module);
}

export function currentPage(tab: Tab | undefined): Page | undefined {
  return tab?.history.entries[tab.history.index];
}

let tabCounter = 0;
/** "tab-", the time in milliseconds, "-", a running number. */
export function newTabId(): string {
  tabCounter += 1;
  return `tab-${Date.now()}-${tabCounter}`;
}

export function newTab(page: Page): Tab {
  return { id: newTabId(), history: { entries: [page], index: 0 } };
}

/** The draft a tab's page belongs to; none for a page of the whole book. */
export function tabDraft(tab: Tab): number | undefined {
  const page = currentPage(tab);
  return page && !isGlobalPage(page) ? page.draftScope : undefined;
}

export function withActiveTab(tabs: Tab[], activeTabId: string | null, change: (tab: Tab) => Tab): Tab[] {
  return tabs.map((tab) => (tab.id === activeTabId ? change(tab) : tab));
}

/** A page of a draft remembers which draft it was made in. */
export function giveScope(page: Page, draftId: number): Page {
  return page.draftScope === undefined && !isGlobalPage(page) ? { ...page, draftScope: draftId } : page;
}

export function storedTabsExist(bookPath: string): boolean {
  try {
    return localStorage.getItem(TABS_KEY_PREFIX + bookPath) !== null;
  } catch {
    return false;
  }
}

/** The tab record kept per book: written as the tabs change, read back on the next open. */
export function storeTabs(bookPath: string, tabs: Tab[], activeTabId: string | null): void {
  try {
    const value = { tabs: tabs.map(({ id, history, pinned }) => ({ id, history, pinned })), activeTabId };
    localStorage.setItem(TABS_KEY_PREFIX + bookPath, JSON.stringify(value));
  } catch {
    // Storage full or off: the tabs just are not remembered.
  }
}
