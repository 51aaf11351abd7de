import { useEffect } from "react";
import { subscribe } from "../bridge";
import { FORESHADOW_CHANGED, type ForeshadowChanged } from "../bridge/wireForeshadow";
import { LORE_CHANGED, type LoreChanged } from "../bridge/wireLore";
import { useAppStore, type AppState } from "../store/appStore";
import { samePath } from "./bookElsewhere";

/** Calls `bump` with the shown book's path when `change` names that book. */
function takeBookChange(change: { bookPath?: unknown } | null | undefined, bump: (s: AppState, bookPath: string) => void): void {
  const s = useAppStore.getState();
  if (!s.book || typeof change?.bookPath !== "string" || !samePath(change.bookPath, s.book.path)) return;
  bump(s, s.book.path);
}

/**
 * Takes the news that the cards of a book changed, in this window or in
 * another: the pages that read cards (the underlined names among them) read
 * them again at once, not only when they are next opened.
 */
export function takeLoreChange(change: LoreChanged): void {
  takeBookChange(change, (s, path) => s.cardSaved(path));
}

/** The same for the foreshadow registry: the margins, the library and the scan pages read it again. */
export function takeForeshadowChange(change: ForeshadowChanged): void {
  takeBookChange(change, (s, path) => s.foreshadowChanged(path));
}

/** Listens for card and foreshadow changes of the shown book while a book is shown. */
export function useLoreFollow(): void {
  useEffect(() => {
    const lore = subscribe<LoreChanged>(LORE_CHANGED, takeLoreChange);
    const foreshadow = subscribe<ForeshadowChanged>(FORESHADOW_CHANGED, takeForeshadowChange);
    return () => {
      lore();
      foreshadow();
    };
  }, []);
}
