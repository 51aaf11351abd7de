import { goTo } from "../../store/navigation";
import type { Filter } from "./appearanceModel";

/** What the page says when no one is listed, with a way to the cards when there are none yet. */
export function OverviewEmpty({
  count,
  search,
  filter,
  hiddenMode,
  hiddenCount,
  chapterCount,
  screenplay,
}: {
  count: number;
  search: string;
  filter: Filter;
  hiddenMode: boolean;
  hiddenCount: number;
  chapterCount: number;
  screenplay: boolean;
}) {
  const searching = search.trim() !== "";
  let empty: string | null = null;
  if (count === 0) {
    if (searching) empty = `没有找到匹配「${search.trim()}」的人物`;
    else if (!hiddenMode && filter === "core") empty = "还没有出场人物被标为核心角色。";
    else if (hiddenMode) empty = "还没有已隐藏的人物。";
    else if (hiddenCount > 0) empty = "出场人物已隐藏。";
    else if (chapterCount === 0) empty = screenplay ? "这份稿还没有分集。" : "这份稿还没有章节。";
    else empty = "正文里还没有识别到人物出场。";
  }
  const offerLore = count === 0 && !searching && filter === "all" && !hiddenMode && hiddenCount === 0;

  if (!empty) return null;
  return (
    <div className="overview-empty">
      <p>{empty}</p>
      {offerLore && (
        <button type="button" onClick={() => void goTo("lore")}>
          去设定
        </button>
      )}
    </div>
  );
}
