import { create } from "zustand";
import { historyStep, isGlobalPage, moduleOf, visitHistory, type History, type Page } from "./pages";

export type ModuleKey =
  | "relations"
  | "foreshadow"
  | "world"
  | "storyWeave"
  | "structure"
  | "appearance"
  | "scriptAdapt"
  | "storyboard"
  | "memes"
  | "materials"
  | "inspiration";

/** What the window knows about the open book (the back end's BookInfo). */
export interface BookSummary {
  path: string;
  title?: string;
  draftId?: number;
  chapterCount?: number;
  wordCount?: number;
  [field: string]: unknown;
}

export interface RecentBook {
  path: string;
  title: string;
}

export interface Prefs {
  /** A module is on unless its key is exactly false. */
  modules?: Partial<Record<ModuleKey, boolean>>;
  recent?: RecentBook[];
  backupEnabled?: boolean;
  backupMinutes?: number;
  inspiration?: {
    showOrb?: boolean;
    trayOnly?: boolean;
    closeHintSeen?: boolean;
    autostart?: boolean;
    doubleCopy?: boolean;
    copyScreenshot?: boolean;
    blockedApps?: string[];
  };
  shortcuts?: Record<string, string>;
  aiEnabled?: boolean;
  [field: string]: unknown;
}

export interface Draft {
  id: number;
  kind?: string;
  title?: string;
  missing?: boolean;
  [field: string]: unknown;
}

export interface DraftState {
  drafts?: Draft[];
  removedDrafts?: unknown[];
  currentDraftId?: number;
  recentScriptDraftId?: number | null;
  primaryDraftId?: number;
  companionFolder?: string | null;
  renameFolderTo?: string | null;
}

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
  secondaryAction?: ToastAction;
  /** A toast about a module goes away when that module is switched off. */
  module?: ModuleKey;
}

export type ToastInput = Omit<Toast, "id">;

export interface Tab {
  id: string;
  history: History;
  pinned?: boolean;
  pageGeneration?: number;
}

export type TabSaveState = "idle" | "pending" | "saving" | "saved" | "error";
export type DraftDialog = "create" | "manage" | "saveAs" | "stats" | null;

/** A chapter as the catalogue lists it, enough to label tabs. */
export interface ChapterRef {
  id: number;
  title: string;
}

interface FactMemory {
  factCursor: unknown;
  factWindow: unknown;
}

const HANDOVERS = {
  writeFocus: null as unknown,
  loreFocus: null as unknown,
  loreMoving: null as unknown,
  factCursor: null as unknown,
  factWindow: null as unknown,
  foreshadowRepoint: null as unknown,
  scriptRequest: null as unknown,
  scriptReviewId: null as unknown,
  memeWriteTarget: null as unknown,
  memeInsertion: null as unknown,
  materialsEntry: null as unknown,
  overviewHidden: null as unknown,
  finishOpen: false,
  homeNote: null as unknown,
  ai: null as unknown,
  aiReview: null as unknown,
};

type Handovers = typeof HANDOVERS;

export interface AppState extends Handovers {
  book: BookSummary | null;
  /** Raised on every setBook so a stale step can tell a reopened book apart. */
  bookRevision: number;
  bookChanging: boolean;

  drafts: Draft[];
  draftId: number;
  draftRevision: number;
  primaryDraftId: number;
  companionFolder: string | null;
  renameFolderTo: string | null;
  draftsReady: boolean;
  recentScriptDraftId: number | null;
  removedDrafts: unknown[];
  draftDialog: DraftDialog;
  saveDraftId: number | null;
  /** Chapters per draft, as far as the window has looked them up. */
  chapterCatalog: Record<number, ChapterRef[]>;
  cardCatalog: Record<number, { id: number; name: string }[]>;

  view: string | null;
  history: History | null;
  tabs: Tab[];
  activeTabId: string | null;
  closedTabs: Tab[];
  tabsRestoring: boolean;
  tabSaveState: TabSaveState;
  pageRevision: number;
  factMemory: Record<string, FactMemory>;

  loreVersion: number;
  loreChange: { revision: number; parentIds: unknown[] } | null;
  arcVersion: number;
  foreshadowVersion: number;
  memesVersion: number;
  materialsVersion: number;
  textVersion: number;
  /** The manuscript under review; while set, the import page is all the window shows. */
  manuscript: unknown;

  prefs: Prefs | null;
  toast: Toast | null;
  /** Set when something asked for the module switches in settings. */
  pendingSettingsModules: boolean;
  /** What the no-book screen shows beside its rail. */
  welcomeView: "welcome" | "settings" | "shortcuts";
  /** Writes whatever the editors still hold; replaced by the active editor. */
  flushPending: () => Promise<void>;

  showToast: (toast: string | ToastInput, action?: ToastAction) => number;
  hideToast: (id?: number) => void;
  setFlushPending: (fn: (() => Promise<void>) | null) => void;
  setBook: (book: BookSummary | null, startView?: "home" | "write") => void;
  setDraftState: (state: DraftState) => void;
  activateTab: (tabs: Tab[], activeTabId: string, closedTabs?: Tab[]) => void;
  visitPage: (page: Page) => void;
  stepHistory: (direction: -1 | 1) => boolean;
  rememberPage: (bookPath: string, page: Page, replace?: boolean) => void;
  setPrefs: (prefs: Prefs | null) => void;
  setBookChanging: (changing: boolean) => void;
  setManuscript: (manuscript: unknown) => void;
  setTabSaveState: (state: TabSaveState) => void;
  setDraftDialog: (dialog: DraftDialog) => void;
  setChapterCatalog: (draftId: number, chapters: ChapterRef[]) => void;
  setCardCatalog: (draftId: number, cards: { id: number; name: string }[]) => void;
  endTabsRestoring: () => void;
  cardSaved: (bookPath: string) => void;
  loreChanged: (bookPath: string, parentIds?: unknown[]) => void;
  arcsChanged: (bookPath: string) => void;
  foreshadowChanged: (bookPath: string) => void;
  bumpTextVersion: () => void;
  requestModuleSettings: () => void;
}

export const TABS_KEY_PREFIX = "quillstead:tabs:";

export function isModuleOn(prefs: Prefs | null, module: ModuleKey): boolean {
  if (module === "materials") return false;
  return prefs?.modules?.[module] !== false;
}

export function pageAvailable(prefs: Prefs | null, page: Page): boolean {
  const module = moduleOf(page);
  return !module || isModuleOn(prefs, module);
}

export function currentPage(tab: Tab | undefined): Page | undefined {
  return tab?.history.entries[tab.history.index];
}

function storedTabsExist(bookPath: string): boolean {
  try {
    return localStorage.getItem(TABS_KEY_PREFIX + bookPath) !== null;
  } catch {
    return false;
  }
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

let toastCounter = 0;
const nothingToFlush = () => Promise.resolve();

const draftFields = {
  drafts: [{ id: 1 }] as Draft[],
  draftId: 1,
  draftRevision: 0,
  primaryDraftId: 1,
  companionFolder: null as string | null,
  renameFolderTo: null as string | null,
  draftsReady: false,
  recentScriptDraftId: null as number | null,
  removedDrafts: [] as unknown[],
  draftDialog: null as DraftDialog,
  saveDraftId: null as number | null,
  chapterCatalog: {} as Record<number, ChapterRef[]>,
  cardCatalog: {} as Record<number, { id: number; name: string }[]>,
};

const navigationFields = {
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

const signalFields = {
  loreVersion: 0,
  loreChange: null as AppState["loreChange"],
  arcVersion: 0,
  foreshadowVersion: 0,
  memesVersion: 0,
  materialsVersion: 0,
  textVersion: 0,
  manuscript: null as unknown,
};

// Kinds whose page remounts when the same tab shows another target of that kind.
const REMOUNT_KINDS = new Set(["write", "lore", "relations", "tools"]);

function withActiveTab(tabs: Tab[], activeTabId: string | null, change: (tab: Tab) => Tab): Tab[] {
  return tabs.map((tab) => (tab.id === activeTabId ? change(tab) : tab));
}

function giveScope(page: Page, draftId: number): Page {
  return page.draftScope === undefined && !isGlobalPage(page) ? { ...page, draftScope: draftId } : page;
}

export const useAppStore = create<AppState>()((set, get) => ({
  book: null,
  bookRevision: 0,
  bookChanging: false,
  ...draftFields,
  ...navigationFields,
  ...signalFields,
  ...HANDOVERS,
  prefs: null,
  toast: null,
  pendingSettingsModules: false,
  welcomeView: "welcome",
  flushPending: nothingToFlush,

  showToast: (toast, action) => {
    toastCounter += 1;
    const input: ToastInput = typeof toast === "string" ? (action ? { text: toast, action } : { text: toast }) : toast;
    set({ toast: { ...input, id: toastCounter } });
    return toastCounter;
  },
  hideToast: (id) => {
    const toast = get().toast;
    if (toast && (id === undefined || toast.id === id)) set({ toast: null });
  },
  setFlushPending: (fn) => set({ flushPending: fn ?? nothingToFlush }),

  setBook: (book, startView = "write") =>
    set((s) => {
      const base = {
        book,
        bookRevision: s.bookRevision + 1,
        bookChanging: s.bookChanging,
        ...draftFields,
        drafts: [{ id: 1 }],
        ...navigationFields,
        ...signalFields,
        ...HANDOVERS,
        toast: s.toast?.action ? null : s.toast,
        // Closing a book lands on the welcome page, not on settings left open before.
        welcomeView: "welcome" as const,
      };
      if (!book) return base;
      const draftId = typeof book.draftId === "number" ? book.draftId : 1;
      const page: Page = startView === "home" ? { view: "home" } : { view: "write", draftScope: draftId };
      const tab = newTab(page);
      return {
        ...base,
        draftId,
        tabs: [tab],
        activeTabId: tab.id,
        view: page.view,
        history: tab.history,
        tabsRestoring: storedTabsExist(book.path),
      };
    }),

  setDraftState: (state) =>
    set((s) => {
      const drafts = state.drafts && state.drafts.length > 0 ? state.drafts : s.drafts;
      const draftId = typeof state.currentDraftId === "number" ? state.currentDraftId : s.draftId;
      const next: Partial<AppState> = {
        drafts,
        draftId,
        removedDrafts: state.removedDrafts ?? [],
        recentScriptDraftId: state.recentScriptDraftId ?? null,
        primaryDraftId: state.primaryDraftId ?? drafts[0]?.id ?? 1,
        companionFolder: state.companionFolder ?? null,
        renameFolderTo: state.renameFolderTo ?? null,
        draftsReady: true,
      };
      if (draftId === s.draftId) return next;
      // Old entries keep pointing at the draft they were made in.
      const previous = s.draftId;
      // Before the drafts were known the first writing page guessed the draft; it follows the real one.
      const follow = (p: Page) => (!s.draftsReady && p.view === "write" && p.draftScope === previous && !p.chapter ? { ...p, draftScope: draftId } : p);
      const scope = (tab: Tab): Tab => ({
        ...tab,
        history: { ...tab.history, entries: tab.history.entries.map((p) => follow(giveScope(p, previous))) },
      });
      const tabs = s.tabs.map(scope);
      return {
        ...next,
        ...HANDOVERS,
        draftRevision: s.draftRevision + 1,
        tabs,
        closedTabs: s.closedTabs.map(scope),
        history: tabs.find((t) => t.id === s.activeTabId)?.history ?? s.history,
      };
    }),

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
        writeFocus: page?.view === "write" ? (page.chapter ?? null) : null,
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

  setPrefs: (prefs) =>
    set((s) => {
      const next: Partial<AppState> = { prefs };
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
      if (!isModuleOn(prefs, "scriptAdapt")) next.scriptRequest = null;
      if (!isModuleOn(prefs, "memes")) {
        next.memeWriteTarget = null;
        next.memeInsertion = null;
      }
      if (s.toast?.module && !isModuleOn(prefs, s.toast.module)) next.toast = null;
      return next;
    }),

  setBookChanging: (bookChanging) => set({ bookChanging }),
  setManuscript: (manuscript) => set({ manuscript }),
  setTabSaveState: (tabSaveState) => set({ tabSaveState }),
  setDraftDialog: (draftDialog) => set({ draftDialog }),
  setChapterCatalog: (draftId, chapters) => set((s) => ({ chapterCatalog: { ...s.chapterCatalog, [draftId]: chapters } })),
  setCardCatalog: (draftId, cards) => set((s) => ({ cardCatalog: { ...s.cardCatalog, [draftId]: cards } })),
  endTabsRestoring: () => set({ tabsRestoring: false }),

  cardSaved: (bookPath) => set((s) => (s.book?.path === bookPath ? { loreVersion: s.loreVersion + 1 } : {})),
  loreChanged: (bookPath, parentIds = []) =>
    set((s) =>
      s.book?.path === bookPath
        ? { loreVersion: s.loreVersion + 1, loreChange: { revision: (s.loreChange?.revision ?? 0) + 1, parentIds } }
        : {},
    ),
  arcsChanged: (bookPath) => set((s) => (s.book?.path === bookPath ? { arcVersion: s.arcVersion + 1 } : {})),
  foreshadowChanged: (bookPath) =>
    set((s) => (s.book?.path === bookPath ? { foreshadowVersion: s.foreshadowVersion + 1 } : {})),
  bumpTextVersion: () => set((s) => ({ textVersion: s.textVersion + 1 })),
  requestModuleSettings: () => set({ pendingSettingsModules: true }),
}));

/** The state a fresh window starts with, for tests and window resets. */
export const initialAppState = useAppStore.getState();

/** The tab record kept per book: written as the tabs change, read back on the next open. */
export function storeTabs(bookPath: string, tabs: Tab[], activeTabId: string | null): void {
  try {
    const value = { tabs: tabs.map(({ id, history, pinned }) => ({ id, history, pinned })), activeTabId };
    localStorage.setItem(TABS_KEY_PREFIX + bookPath, JSON.stringify(value));
  } catch {
    // Storage full or off: the tabs just are not remembered.
  }
}

useAppStore.subscribe((state, previous) => {
  if (!state.book || state.tabsRestoring || state.bookRevision !== previous.bookRevision) return;
  if (state.tabs === previous.tabs && state.activeTabId === previous.activeTabId) return;
  storeTabs(state.book.path, state.tabs, state.activeTabId);
});
