import { useEffect } from "react";
import { subscribe } from "../bridge";
import { LORE_CHANGED, type LoreChanged } from "../bridge/wireLore";
import { useAppStore } from "../store/appStore";
import { samePath } from "./bookElsewhere";

/**
 * Takes the news that the cards of a book changed, in this window or in
 * another: the pages that read cards (the underlined names among them) read
 * them again at once, not only when they are next opened.
 */
export function takeLoreChange(change: LoreChanged): void {
  const s = useAppStore.getState();
  if (!s.book || typeof change?.bookPath !== "string" || !samePath(change.bookPath, s.book.path)) return;
  s.cardSaved(s.book.path);
}

/** Listens for card changes of the shown book while a book is shown. */
export function useLoreFollow(): void {
  useEffect(() => subscribe<LoreChanged>(LORE_CHANGED, takeLoreChange), []);
}
