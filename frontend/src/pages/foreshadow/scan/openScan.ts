import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";

/**
 * The catalogue's "伏笔扫描": the library page with its scan panel for the
 * chosen chapters, only while the write view of the same book is shown.
 */
export function openForeshadowScan(bookPath: string, chapterIds: readonly number[]): Promise<boolean> {
  const s = useAppStore.getState();
  if (s.book?.path !== bookPath || s.view !== "write" || s.manuscript !== null) return Promise.resolve(false);
  return openPage({ view: "tools", tool: "foreshadow", scan: { chapterIds: [...chapterIds] } });
}
