import { errorText } from "../../bridge/errors";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { selectTab } from "../../store/tabActions";
import type { ToastAction } from "../../store/toastSlice";

/** The author's caret in the chapter a write tab shows, as that page keeps it; none while no tab shows a chapter. */
export interface MemeWriteTarget {
  chapterId: number;
  offset: number;
  draftId: number;
  tabId: string;
}

/** Said when the caret the author left is no longer where it was: the text or the chapter changed since. */
export const CARET_GONE = "刚才的光标位置已失效，没有插入正文";

const isTarget = (v: unknown): v is MemeWriteTarget =>
  typeof v === "object" && v !== null && typeof (v as MemeWriteTarget).chapterId === "number" && typeof (v as MemeWriteTarget).tabId === "string";

/** Writes `title` to the clipboard, with the toast that says so. */
export async function copyTitle(title: string): Promise<void> {
  const s = useAppStore.getState();
  try {
    await navigator.clipboard.writeText(title);
    s.showToast("已复制梗名");
  } catch (failure) {
    s.showToast(errorText(failure));
  }
}

/** The toast action that copies the title instead of inserting it. */
export function copyTitleAction(title: string): ToastAction {
  return { label: "复制梗名", run: () => void copyTitle(title) };
}

/**
 * Shows the write tab whose caret is the target and hands the text over for
 * insertion there; that page inserts it only when its caret is still valid.
 * False when there is no caret, the module is off, the tab is gone, the book
 * changed meanwhile or the tab could not be shown. Never opens another chapter.
 */
export async function insertAtWritingPosition(text: string): Promise<boolean> {
  const s = useAppStore.getState();
  const target = s.memeWriteTarget;
  if (!isTarget(target) || !isModuleOn(s.prefs, "memes") || !s.book || !s.tabs.some((t) => t.id === target.tabId)) return false;
  const revision = s.bookRevision;
  if (!(await selectTab(target.tabId)) || useAppStore.getState().bookRevision !== revision) return false;
  if (useAppStore.getState().activeTabId !== target.tabId) return false;
  useAppStore.setState({ memeInsertion: { ...target, text } });
  return true;
}
