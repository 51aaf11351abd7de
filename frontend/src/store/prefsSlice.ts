import type { Prefs } from "../bridge/wire";
import { isModuleOn } from "../modules";
import type { Handovers } from "./handovers";
import type { Slice } from "./slice";
import { tabsUnderPrefs, type TabFields } from "./tabSlice";
import type { Toast } from "./toastSlice";

export interface PrefsSlice {
  prefs: Prefs | null;
  /** Set when something asked for the module switches in settings. */
  pendingSettingsModules: boolean;
  setPrefs: (prefs: Prefs | null) => void;
  requestModuleSettings: () => void;
}

/** Switching a module off closes its tabs, drops its hand-overs and its toast. */
type PrefsNeeds = Pick<TabFields, "tabs" | "closedTabs" | "activeTabId" | "history" | "view"> &
  Pick<Handovers, "scriptRequest" | "memeWriteTarget" | "memeInsertion"> & {
    draftId: number;
    toast: Toast | null;
  };

export const createPrefsSlice: Slice<PrefsSlice, PrefsNeeds> = (set) => ({
  prefs: null,
  pendingSettingsModules: false,

  setPrefs: (prefs) =>
    set((s) => {
      const next: Partial<PrefsSlice & PrefsNeeds> = { prefs, ...tabsUnderPrefs(s, prefs) };
      if (!isModuleOn(prefs, "scriptAdapt")) next.scriptRequest = null;
      if (!isModuleOn(prefs, "memes")) {
        next.memeWriteTarget = null;
        next.memeInsertion = null;
      }
      if (s.toast?.module && !isModuleOn(prefs, s.toast.module)) next.toast = null;
      return next;
    }),
  requestModuleSettings: () => set({ pendingSettingsModules: true }),
});
