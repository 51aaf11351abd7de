import { create } from "zustand";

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

/** What the window knows about the open book; later parts add fields. */
export interface BookSummary {
  path: string;
  title?: string;
  [field: string]: unknown;
}

export interface Prefs {
  /** A module is on unless its key is exactly false. */
  modules?: Partial<Record<ModuleKey, boolean>>;
  [field: string]: unknown;
}

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  text: string;
  action?: ToastAction;
}

export interface AppState {
  book: BookSummary | null;
  /** Raised on every setBook so a stale step can tell a reopened book apart. */
  bookRevision: number;
  bookChanging: boolean;
  draftId: number;
  prefs: Prefs | null;
  toast: Toast | null;
  /** Set when something asked for the module switches in settings. */
  pendingSettingsModules: boolean;
  /** Writes whatever the editors still hold; replaced by the active editor. */
  flushPending: () => Promise<void>;

  showToast: (text: string, action?: ToastAction) => void;
  hideToast: () => void;
  setFlushPending: (fn: (() => Promise<void>) | null) => void;
  setBook: (book: BookSummary | null) => void;
  setPrefs: (prefs: Prefs | null) => void;
  setBookChanging: (changing: boolean) => void;
  requestModuleSettings: () => void;
}

const nothingToFlush = () => Promise.resolve();

export const useAppStore = create<AppState>()((set) => ({
  book: null,
  bookRevision: 0,
  bookChanging: false,
  draftId: 1,
  prefs: null,
  toast: null,
  pendingSettingsModules: false,
  flushPending: nothingToFlush,

  showToast: (text, action) => set({ toast: action ? { text, action } : { text } }),
  hideToast: () => set({ toast: null }),
  setFlushPending: (fn) => set({ flushPending: fn ?? nothingToFlush }),
  setBook: (book) => set((s) => ({ book, bookRevision: s.bookRevision + 1 })),
  setPrefs: (prefs) => set({ prefs }),
  setBookChanging: (bookChanging) => set({ bookChanging }),
  requestModuleSettings: () => set({ pendingSettingsModules: true }),
}));

/** The state a fresh window starts with, for tests and window resets. */
export const initialAppState = useAppStore.getState();

export function isModuleOn(prefs: Prefs | null, module: ModuleKey): boolean {
  return prefs?.modules?.[module] !== false;
}
