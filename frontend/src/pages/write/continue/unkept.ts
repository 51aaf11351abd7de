// Continuations the book could not keep (its file refused the write): they
// live only in this page, per book and chapter, until adopted or dismissed.
// Another chapter's editor offers one again like a stored recovery; closing
// the window warns first and copies them out.
import type { Recovery } from "../../../bridge/wireContinue";

export interface Unkept {
  recovery: Recovery;
  /** What the card says about it. */
  note: string;
}

const held = new Map<string, Unkept>();
const keyOf = (bookPath: string, chapterId: number) => `${chapterId}\n${bookPath}`;

/** What the card says of a text the book refused: the reason, and that it lives only here. */
export function unkeptNote(error: string): string {
  return `这段续写没能存进书里（${error}），只留在这一页：采纳或放弃之前关闭窗口，它就没有了。`;
}

export const unkeptContinuations = {
  put(bookPath: string, chapterId: number, recovery: Recovery, note: string): void {
    held.set(keyOf(bookPath, chapterId), { recovery, note });
  },
  get(bookPath: string, chapterId: number): Unkept | null {
    return held.get(keyOf(bookPath, chapterId)) ?? null;
  },
  /** Its text and guard after a strip, while it is the one held. */
  update(bookPath: string, chapterId: number, requestId: string, changes: Pick<Recovery, "text" | "guard">): void {
    const now = held.get(keyOf(bookPath, chapterId));
    if (now?.recovery.requestId === requestId) now.recovery = { ...now.recovery, ...changes };
  },
  /** Adopted or dismissed. */
  drop(bookPath: string, chapterId: number, requestId: string): void {
    if (held.get(keyOf(bookPath, chapterId))?.recovery.requestId === requestId) held.delete(keyOf(bookPath, chapterId));
  },
  /** A later run of the chapter was kept: like a stored recovery, the older text gives way. */
  forget(bookPath: string, chapterId: number): void {
    held.delete(keyOf(bookPath, chapterId));
  },
  /** Every held text, for a close that copies them out. */
  texts(): string[] {
    return [...held.values()].map((u) => u.recovery.text);
  },
  clear(): void {
    held.clear();
  },
};
