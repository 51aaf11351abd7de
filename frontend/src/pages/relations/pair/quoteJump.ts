// Jumping from a relation evidence to its quote in the writing view: the
// chapter is read again, the quote must still stand once and only once (or at
// its stored place), and the editor opens there.
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { RelationEvidence } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { normalisedOffset, standsAt } from "../../foreshadow/passage/passageText";

export const QUOTE_UNPLACED = "这处引文已改动或无法唯一定位，请核对正文。";

/** Where the quote starts in the text, in UTF-16 units, or null when it is gone or stands more than once. */
export function quotePlace(text: string, quote: string, start?: number): number | null {
  if (quote === "") return null;
  if (start !== undefined && standsAt(text, start, quote)) return start;
  const at = text.indexOf(quote);
  if (at < 0 || text.indexOf(quote, at + 1) >= 0) return null;
  return at;
}

/** Opens the writing view at the evidence's quote; answers the text shown when it cannot. */
export async function jumpToQuote(bookPath: string, evidence: Pick<RelationEvidence, "chapterId" | "quote" | "start">): Promise<string | null> {
  const store = useAppStore.getState;
  const { bookRevision, draftId } = store();
  const same = () => store().book?.path === bookPath && store().bookRevision === bookRevision && store().draftId === draftId;
  try {
    await store().flushPending();
    const chapter = await api.getChapter(bookPath, evidence.chapterId);
    if (!same()) return null;
    const at = quotePlace(chapter.content, evidence.quote, evidence.start);
    if (at === null) return QUOTE_UNPLACED;
    const focus = {
      chapterId: evidence.chapterId,
      start: normalisedOffset(chapter.content, at),
      end: normalisedOffset(chapter.content, at + evidence.quote.length),
    };
    // The focus travels through the store, which a write tab already open takes too.
    await openPage({ view: "write", draftScope: chapter.draftId, chapter: focus, resume: true });
    return null;
  } catch (failure) {
    return same() ? errorText(failure) : null;
  }
}
