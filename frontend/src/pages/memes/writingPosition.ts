import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";

/** The last place the author wrote at, as the writing page records it. */
export interface MemeWriteTarget {
  chapterId: number;
  offset: number;
  draftId: number;
  tabId: string;
}

const isTarget = (v: unknown): v is MemeWriteTarget =>
  typeof v === "object" && v !== null && typeof (v as MemeWriteTarget).chapterId === "number" && typeof (v as MemeWriteTarget).offset === "number";

/**
 * Opens the chapter at the last writing position and hands the text over for
 * insertion there; false when there is no position, the module is off, the
 * book changed meanwhile or the navigation failed.
 */
export async function insertAtWritingPosition(text: string): Promise<boolean> {
  const s = useAppStore.getState();
  const target = s.memeWriteTarget;
  if (!isTarget(target) || !isModuleOn(s.prefs, "memes") || !s.book) return false;
  const revision = s.bookRevision;
  if (s.tabs.some((t) => t.id === target.tabId)) s.activateTab(s.tabs, target.tabId);
  const opened = await openPage({ view: "write", draftScope: target.draftId, chapter: { chapterId: target.chapterId, start: target.offset } });
  if (!opened || useAppStore.getState().bookRevision !== revision) return false;
  useAppStore.setState({ memeInsertion: { ...target, text } });
  return true;
}
