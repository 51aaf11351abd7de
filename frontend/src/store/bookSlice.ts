import type { BookSummary } from "../bridge/wire";
import { DRAFT_FIELDS, type DraftFields } from "./draftSlice";
import { HANDOVERS, type Handovers } from "./handovers";
import type { Page } from "./pages";
import { SIGNAL_FIELDS, type SignalFields } from "./signalSlice";
import type { Slice } from "./slice";
import { TAB_FIELDS, type TabFields } from "./tabSlice";
import { newTab, storedTabsExist } from "./tabs";
import type { ToastSlice } from "./toastSlice";

export interface BookSlice {
  book: BookSummary | null;
  /** Raised on every setBook so a stale step can tell a reopened book apart. */
  bookRevision: number;
  bookChanging: boolean;
  /**
   * The book shown is no longer the open one: closed, another book or another
   * draft opened elsewhere. Its pages take no more typing until the window follows.
   */
  bookElsewhere: BookElsewhere | null;
  /** The tabs whose page shows text that could not be saved, waiting to be copied out. */
  keptTextTabs: string[];
  /** What the no-book screen shows beside its rail. */
  welcomeView: "welcome" | "settings" | "shortcuts" | "inspiration";
  /** Writes whatever the editors still hold; replaced by the active editor. */
  flushPending: () => Promise<void>;
  setFlushPending: (fn: (() => Promise<void>) | null) => void;
  /** Installs a book (or none); a book starts on the write page of its current draft. */
  setBook: (book: BookSummary | null) => void;
  setBookChanging: (changing: boolean) => void;
  setBookElsewhere: (elsewhere: BookElsewhere | null) => void;
  noteKeptText: (tabId: string, shown: boolean) => void;
}

export type BookElsewhere = "closed" | "book" | "draft";

/** Another book starts every other part afresh; only a plain toast stays. */
type BookNeeds = DraftFields & TabFields & SignalFields & Handovers & Pick<ToastSlice, "toast" | "showToast">;

const nothingToFlush = () => Promise.resolve();

export const createBookSlice: Slice<BookSlice, BookNeeds> = (set, get) => ({
  book: null,
  bookRevision: 0,
  bookChanging: false,
  bookElsewhere: null,
  keptTextTabs: [],
  welcomeView: "welcome",
  flushPending: nothingToFlush,

  setFlushPending: (fn) => set({ flushPending: fn ?? nothingToFlush }),

  setBook: (book) => {
    set((s) => {
      const base = {
        book,
        bookRevision: s.bookRevision + 1,
        bookChanging: s.bookChanging,
        bookElsewhere: null,
        ...DRAFT_FIELDS,
        drafts: [{ id: 1 }],
        ...TAB_FIELDS,
        ...SIGNAL_FIELDS,
        ...HANDOVERS,
        toast: s.toast?.action ? null : s.toast,
        // Closing a book lands on the welcome page, not on settings left open before.
        welcomeView: "welcome" as const,
      };
      if (!book) return base;
      const draftId = typeof book.draftId === "number" ? book.draftId : 1;
      const page: Page = { view: "write", draftScope: draftId };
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
    });
    // The book is open, but something after it was not done (the recent list not saved).
    if (typeof book?.note === "string") get().showToast(book.note);
  },

  setBookChanging: (bookChanging) => set({ bookChanging }),
  setBookElsewhere: (bookElsewhere) => set({ bookElsewhere }),
  noteKeptText: (tabId, shown) =>
    set((s) => {
      const listed = s.keptTextTabs.includes(tabId);
      if (listed === shown) return {};
      return { keptTextTabs: shown ? [...s.keptTextTabs, tabId] : s.keptTextTabs.filter((id) => id !== tabId) };
    }),
});
