// Jumping from the appearance map into the text: everything queued is saved
// first, then the first mention in the column's chapters is asked for; a jump
// whose book, draft or tab moved on meanwhile is dropped.
import { invokeWithDraft } from "../../bridge/draft";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";

export interface MentionPlace {
  chapterId: number;
  start: number;
  end: number;
}

export const firstMention = (bookPath: string, entityId: number, chapterIds: readonly number[]) =>
  invokeWithDraft<MentionPlace | null>("first_mention", { bookPath, entityId, chapterIds });

const store = () => useAppStore.getState();

function snapshot() {
  const s = store();
  return { path: s.book?.path, revision: s.bookRevision, tab: s.activeTabId, draft: s.draftId };
}

export function openAt(draftId: number, place: { chapterId: number; start?: number; end?: number }, newTab = false) {
  const chapter = place.start === undefined ? { chapterId: place.chapterId } : { chapterId: place.chapterId, start: place.start, end: place.end };
  return openPage({ view: "write", draftScope: draftId, chapter }, { newTab });
}

/** Opens the writing page at the person's first mention inside the chapters, or at the first of them. */
export async function jumpToText(entityId: number, chapterIds: readonly number[], newTab = false): Promise<void> {
  const before = snapshot();
  const same = () => {
    const now = snapshot();
    return now.path === before.path && now.revision === before.revision && now.tab === before.tab && now.draft === before.draft;
  };
  if (!before.path || chapterIds.length === 0) return;
  await store().flushPending();
  if (!same()) return;
  try {
    const place = await firstMention(before.path, entityId, chapterIds);
    if (!same()) return;
    await openAt(before.draft, place ?? { chapterId: chapterIds[0] }, newTab);
  } catch (failure) {
    if (same()) store().showToast(errorText(failure));
  }
}
