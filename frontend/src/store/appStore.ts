import { create } from "zustand";
import { setActiveDraftSource } from "../bridge/draft";
import { createBookSlice, type BookSlice } from "./bookSlice";
import { createDraftSlice, type DraftSlice } from "./draftSlice";
import { HANDOVERS, type Handovers } from "./handovers";
import { createPrefsSlice, type PrefsSlice } from "./prefsSlice";
import { createSignalSlice, type SignalSlice } from "./signalSlice";
import { createTabSlice, type TabSlice } from "./tabSlice";
import { storeTabs } from "./tabs";
import { createToastSlice, type ToastSlice } from "./toastSlice";

// The store's face: its parts live beside this file; callers import from here.
export { isModuleOn } from "../modules";
export type { ChapterRef, DraftDialog } from "./draftSlice";
export type { TabSaveState } from "./tabSlice";
export { currentPage, newTab, newTabId, pageAvailable, storeTabs, TABS_KEY_PREFIX, type Tab } from "./tabs";
export type { Toast, ToastAction, ToastInput } from "./toastSlice";

export interface AppState extends Handovers, BookSlice, DraftSlice, TabSlice, SignalSlice, PrefsSlice, ToastSlice {}

export const useAppStore = create<AppState>()((...a) => ({
  ...HANDOVERS,
  ...createBookSlice(...a),
  ...createDraftSlice(...a),
  ...createTabSlice(...a),
  ...createSignalSlice(...a),
  ...createPrefsSlice(...a),
  ...createToastSlice(...a),
}));

/** The state a fresh window starts with, for tests and window resets. */
export const initialAppState = useAppStore.getState();

// Book commands act on the draft the window shows.
setActiveDraftSource(() => useAppStore.getState().draftId);

useAppStore.subscribe((state, previous) => {
  if (!state.book || state.tabsRestoring || state.bookRevision !== previous.bookRevision) return;
  if (state.tabs === previous.tabs && state.activeTabId === previous.activeTabId) return;
  storeTabs(state.book.path, state.tabs, state.activeTabId);
});
