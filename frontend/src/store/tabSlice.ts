import type { BookSummary, Prefs } from "../bridge/wire";
import type { Handovers } from "./handovers";
import { historyStep, isGlobalPage, visitHistory, type History, type Page } from "./pages";
import type { Slice } from "./slice";
import { currentPage, giveScope, newTab, pageAvailable, withActiveTab, type Tab } from "./tabs";

export type TabSaveState = "idle" | "pending" | "saving" | "saved" | "error";

interface FactMemory {
  factCursor: unknown;
  factWindow: unknown;
}

/** The tabs and the page each shows; what a fresh window or a newly opened book starts with. */
export const TAB_FIELDS = {
  view: null as string | null,
  history: null as History | null,
  tabs: [] as Tab[],
  activeTabId: null as string | null,
  closedTabs: [] as Tab[],
  tabsRestoring: false,
  tabSaveState: "idle" as TabSaveState,
  pageRevision: 0,
  factMemory: {} as Record<string, FactMemory>,
};

export type TabFields = typeof TAB_FIELDS;

export interface TabSlice extends TabFields {
  activateTab: (tabs: Tab[], activeTabId: string, closedTabs?: Tab[]) => void;
  visitPage: (page: Page) => void;
  stepHistory: (direction: -1 | 1) => boolean;
  rememberPage: (bookPath: string, page: Page, replace?: boolean) => void;
  setTabSaveState: (state: TabSaveState) => void;
  endTabsRestoring: () => void;
}

/** Pages of switched-off modules are not shown; new pages belong to the current draft. */
interface TabNeeds extends Pick<Handovers, "writeFocus" | "foreshadowRepoint" | "factCursor" | "factWindow"> {
  book: BookSummary | null;
  draftId: number;
  prefs: Prefs | null;
}

// Kinds whose page remounts when the same tab shows another target of that kind.
const REMOUNT_KINDS = new Set(["write", "lore", "relations", "tools"]);

/**
 * The tab changes that new preferences bring: tabs whose page is now switched
 * off close, and when the active one goes a tab of the current draft takes over.
 */
export function tabsUnderPrefs(s: Pick<TabFields, "tabs" | "closedTabs" | "activeTabId"> & { draftId: number }, prefs: Prefs | null): Partial<TabFields> {
  const next: Partial<TabFields> = {};
  const usable = (tab: Tab) => {
    const page = currentPage(tab);
    return !page || pageAvailable(prefs, page);
  };
  const closedTabs = s.closedTabs.filter(usable);
  if (closedTabs.length !== s.closedTabs.length) next.closedTabs = closedTabs;
  const tabs = s.tabs.filter(usable);
  if (tabs.length !== s.tabs.length) {
    next.tabs = tabs;
    if (!tabs.some((t) => t.id === s.activeTabId)) {
      let active = tabs.find((t) => {
        const page = currentPage(t);
        return page && !isGlobalPage(page) && page.draftScope === s.draftId;
      });
      if (!active) {
        active = newTab({ view: "write", draftScope: s.draftId });
        next.tabs = [...tabs, active];
      }
      const page = currentPage(active)!;
      next.activeTabId = active.id;
      next.history = active.history;
      next.view = page.view;
    }
  }
  return next;
}

export const createTabSlice: Slice<TabSlice, TabNeeds> = (set, get) => ({
  ...TAB_FIELDS,

  activateTab: (tabs, activeTabId, closedTabs) =>
    set((s) => {
      const tab = tabs.find((t) => t.id === activeTabId);
      const page = currentPage(tab);
      const factMemory = { ...s.factMemory };
      if (s.activeTabId) factMemory[s.activeTabId] = { factCursor: s.factCursor, factWindow: s.factWindow };
      const remembered = factMemory[activeTabId];
      return {
        tabs,
        activeTabId,
        closedTabs: closedTabs ?? s.closedTabs,
        view: page?.view ?? null,
        history: tab?.history ?? null,
        // The tab's own place: a write page that has its chapter open already keeps the caret.
        writeFocus: page?.view === "write" && page.chapter ? { ...page.chapter, tabShown: true } : null,
        foreshadowRepoint: page?.foreshadowRepoint ?? null,
        tabsRestoring: false,
        tabSaveState: "idle",
        factMemory,
        factCursor: remembered?.factCursor ?? null,
        factWindow: remembered?.factWindow ?? null,
      };
    }),

  visitPage: (raw) =>
    set((s) => {
      if (!pageAvailable(s.prefs, raw)) return {};
      const page = giveScope(raw, s.draftId);
      const tab = s.tabs.find((t) => t.id === s.activeTabId);
      if (!tab) return {};
      const before = currentPage(tab);
      const history = visitHistory(tab.history, page);
      if (history === tab.history) return {};
      const remount = before?.view === page.view && REMOUNT_KINDS.has(page.view) && history.index !== tab.history.index;
      const tabs = withActiveTab(s.tabs, s.activeTabId, (t) => ({
        ...t,
        history,
        pageGeneration: remount ? (t.pageGeneration ?? 0) + 1 : t.pageGeneration,
      }));
      return {
        tabs,
        history,
        view: page.view,
        pageRevision: remount ? s.pageRevision + 1 : s.pageRevision,
      };
    }),

  stepHistory: (direction) => {
    const s = get();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (!tab) return false;
    const index = historyStep(tab.history, direction, (p) => pageAvailable(s.prefs, p));
    if (index === null) return false;
    const before = currentPage(tab);
    const history = { entries: tab.history.entries, index };
    const page = history.entries[index];
    const remount = before?.view === page.view && REMOUNT_KINDS.has(page.view);
    set({
      tabs: withActiveTab(s.tabs, s.activeTabId, (t) => ({
        ...t,
        history,
        pageGeneration: remount ? (t.pageGeneration ?? 0) + 1 : t.pageGeneration,
      })),
      history,
      view: page.view,
      pageRevision: remount ? s.pageRevision + 1 : s.pageRevision,
    });
    return true;
  },

  rememberPage: (bookPath, raw, replace = false) =>
    set((s) => {
      if (s.book?.path !== bookPath || s.view !== raw.view) return {};
      const tab = s.tabs.find((t) => t.id === s.activeTabId);
      if (!tab) return {};
      const page = giveScope(raw, s.draftId);
      let history: History;
      if (replace) {
        const entries = tab.history.entries.slice();
        entries[tab.history.index] = page;
        history = { entries, index: tab.history.index };
      } else {
        history = visitHistory(tab.history, page);
      }
      return { tabs: withActiveTab(s.tabs, s.activeTabId, (t) => ({ ...t, history })), history };
    }),

  setTabSaveState: (tabSaveState) => set({ tabSaveState }),
  endTabsRestoring: () => set({ tabsRestoring: false }),
});
