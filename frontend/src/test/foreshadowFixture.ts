import type { AnchorView } from "../bridge/wireForeshadow";

/** A live, registered clue passage quoting `quote` at `start` of chapter `chapterId` (titled "c" and its id). */
export const anchorView = (id: number, chapterId: number, start: number, quote: string, over: Partial<AnchorView> = {}): AnchorView => ({
  id,
  chapterId,
  chapterTitle: `c${chapterId}`,
  quote,
  start,
  end: start + quote.length,
  live: true,
  state: "normal",
  registeredQuote: quote,
  registeredUnique: true,
  chapterDeleted: false,
  clue: true,
  reveal: false,
  ...over,
});
