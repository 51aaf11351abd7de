import { api } from "../../bridge";
import type { InspirationUse } from "../../bridge/wireInspiration";
import { useAppStore } from "../../store/appStore";
import { openPage, switchBook } from "../../store/navigation";
import { placeOfUse } from "./inspirationModel";

const state = () => useAppStore.getState();

/** Settles once the window has put back the tabs of a book it just opened. */
function tabsRestored(): Promise<void> {
  if (!state().tabsRestoring) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useAppStore.subscribe((s) => {
      if (s.tabsRestoring) return;
      stop();
      resolve();
    });
  });
}

/** Goes to the place a use names: in its book (switched to first) and its draft. */
export async function openUse(use: InspirationUse): Promise<boolean> {
  if (state().book?.path !== use.bookPath) {
    if (!(await switchBook(state().bookRevision, () => api.openBook(use.bookPath)))) return false;
    await tabsRestored();
  }
  const place = placeOfUse(use.target);
  if (!place) return false;
  if (place.view === "plan") return openPage({ view: "storyWeave", draftScope: use.draftId, eventId: place.eventId, planNodeId: place.nodeId });
  if (place.view === "event") return openPage({ view: "storyWeave", draftScope: use.draftId, eventId: place.eventId });
  return openPage({ view: "write", draftScope: use.draftId, chapter: { chapterId: place.chapterId, start: 0, end: 0 } });
}
