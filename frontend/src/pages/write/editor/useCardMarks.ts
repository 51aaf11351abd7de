// The page's side of the card-name underlines: on while "正文里标出设定" is,
// a new source whenever the book's names may have changed (a card saved or
// changed here or in another window), so the open chapter is read again.
import { useMemo } from "react";
import { homeApi } from "../../../bridge/wireHome";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import type { CardMarkSource } from "./cardMarks";

export function useCardMarks(bookPath: string): CardMarkSource | null {
  const on = useAppStore((s) => s.prefs?.highlight !== false);
  const loreVersion = useAppStore((s) => s.loreVersion);
  return useMemo(() => {
    if (!on || !bookPath) return null;
    return {
      // The version only tells the editor that the names may differ now.
      version: loreVersion,
      find: (text: string) => homeApi.findMentions(bookPath, text),
      open: (entityId: number, newTab: boolean) => void openPage({ view: "lore", entity: entityId }, { newTab }),
    };
  }, [on, bookPath, loreVersion]);
}
