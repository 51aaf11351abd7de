import type { Draft, DraftState } from "../bridge/wire";
import { HANDOVERS, type Handovers } from "./handovers";
import type { Page } from "./pages";
import type { Slice } from "./slice";
import type { TabFields } from "./tabSlice";
import { giveScope, type Tab } from "./tabs";

export type DraftDialog = "create" | "manage" | "saveAs" | "stats" | null;

/** A chapter as the catalogue lists it, enough to label tabs. */
export interface ChapterRef {
  id: number;
  title: string;
}

/** The drafts of the open book; what a fresh window or a newly opened book starts with. */
export const DRAFT_FIELDS = {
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
  /** Chapters per draft, as far as the window has looked them up. */
  chapterCatalog: {} as Record<number, ChapterRef[]>,
  cardCatalog: {} as Record<number, { id: number; name: string }[]>,
};

export type DraftFields = typeof DRAFT_FIELDS;

export interface DraftSlice extends DraftFields {
  setDraftState: (state: DraftState) => void;
  setDraftDialog: (dialog: DraftDialog) => void;
  setChapterCatalog: (draftId: number, chapters: ChapterRef[]) => void;
  setCardCatalog: (draftId: number, cards: { id: number; name: string }[]) => void;
}

/** Another current draft keeps the tabs' pages in the draft they were made in and clears the hand-overs. */
type DraftNeeds = Pick<TabFields, "tabs" | "closedTabs" | "activeTabId" | "history"> & Handovers;

export const createDraftSlice: Slice<DraftSlice, DraftNeeds> = (set) => ({
  ...DRAFT_FIELDS,

  setDraftState: (state) =>
    set((s) => {
      const drafts = state.drafts && state.drafts.length > 0 ? state.drafts : s.drafts;
      const draftId = typeof state.currentDraftId === "number" ? state.currentDraftId : s.draftId;
      const next: Partial<DraftFields> = {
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

  setDraftDialog: (draftDialog) => set({ draftDialog }),
  setChapterCatalog: (draftId, chapters) => set((s) => ({ chapterCatalog: { ...s.chapterCatalog, [draftId]: chapters } })),
  setCardCatalog: (draftId, cards) => set((s) => ({ cardCatalog: { ...s.cardCatalog, [draftId]: cards } })),
});
