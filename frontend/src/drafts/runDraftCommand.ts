import { runBookAction } from "../store/bookAction";
import { errorText } from "../bridge/errors";
import type { DraftState } from "../bridge/wire";
import { currentPage, useAppStore, type Tab } from "../store/appStore";
import { switchDraft } from "../store/navigation";
import { isGlobalPage } from "../store/pages";

const state = () => useAppStore.getState();

/**
 * Saves pending edits, runs a drafts command on the open book and installs
 * its answer; then follows the answer's current draft with the pages and
 * drops the tabs of drafts that are gone. Answers the failure's text, or null.
 */
export async function runDraftCommand(command: (bookPath: string) => Promise<DraftState | null>): Promise<string | null> {
  let failure: string | null = null;
  let shown = state().draftId;
  const ran = await runBookAction(async (isCurrent) => {
    const book = state().book;
    if (!book) return false;
    shown = state().draftId;
    try {
      const answer = await command(book.path);
      if (!answer || !isCurrent()) return false;
      state().setDraftState(answer);
      return true;
    } catch (error) {
      failure = errorText(error);
      return false;
    }
  });
  if (!ran) return failure;
  const now = state();
  if (now.draftId !== shown) await switchDraft(now.draftId);
  // Tabs of drafts the answer no longer lists go quietly, closed ones too.
  const listed = new Set(state().drafts.map((d) => d.id));
  const keeps = (t: Tab) => {
    const page = currentPage(t);
    return !page || isGlobalPage(page) || typeof page.draftScope !== "number" || listed.has(page.draftScope);
  };
  useAppStore.setState((s) => ({
    tabs: s.tabs.filter((t) => t.id === s.activeTabId || keeps(t)),
    closedTabs: s.closedTabs.filter(keeps),
  }));
  return null;
}
