import { errorText } from "../../../bridge";
import { type RelationsRead } from "../../../bridge/wireRelations";
import { layoutStorageKey, type LayoutKind } from "../mapLayout";
import { MoreMenu } from "../pair/PairMenu";
import { firstPairKey } from "../pair/useAllPairs";
import type { LineStyle } from "../map/mapLines";
import type { Space } from "./useRelationSpace";
import { commonEntriesOf } from "./commonEntries";
import { FILTERS, store } from "./spaceShared";

/** The map's tools: the filters, the person search, the layout and line choices, and the page's menu. */
export function MapTools({ space, read }: { space: Space; read: RelationsRead }) {
  const {
    shown,
    search,
    setSearch,
    ordinal,
    unit,
    filter,
    setFilter,
    setFocusKey,
    focusKey,
    layout,
    setLayout,
    lineStyle,
    setLineStyle,
    selectedPair,
    go,
    cutoffId,
    openPair,
    bookPath,
    setManualVersion,
  } = space;
  const commonEntries = commonEntriesOf(space, read);
  const peopleShown = new Set(shown.flatMap((p) => [p.pair.a.key, p.pair.b.key]));
  const identities = shown.reduce((n, p) => n + new Set(p.identities.map((s) => s.kind)).size, 0);
  const searchHits = search.trim() === "" ? [] : read.people.filter((p) => p.name.includes(search.trim())).slice(0, 8);
  return (
    <div className="relspace-tools">
      <p className="relspace-summary">
        {space.historyWait
          ? `截至第 ${ordinal} ${unit} · 正在读取`
          : `截至第 ${ordinal} ${unit} · ${peopleShown.size} 人 · ${shown.length} 对 · ${identities} 项身份`}
      </p>
      <div role="group" aria-label="筛选">
        {FILTERS.map(([key, label]) => (
          <button key={key} type="button" aria-pressed={filter === key} onClick={() => setFilter(key)}>
            {label}
          </button>
        ))}
      </div>
      <label className="relspace-search" data-tour-id="relations.focus">
        <input placeholder="找人物" value={search} onChange={(e) => setSearch(e.target.value)} />
        {searchHits.length > 0 && (
          <span className="relspace-hits">
            {searchHits.map((p) => (
              <button key={p.key} type="button" onClick={() => (setFocusKey(p.key), setSearch(""))}>
                {p.name}
              </button>
            ))}
          </span>
        )}
      </label>
      {focusKey && (
        <button type="button" onClick={() => setFocusKey(null)}>
          清除人物聚焦
        </button>
      )}
      <label>
        人物布局
        <select value={layout} onChange={(e) => setLayout(e.target.value as LayoutKind)}>
          <option value="auto" title="按关联疏密排布，筛选和换章不移位">
            自动
          </option>
          <option value="faction" title="按作品的所属势力分区，归属变更才重排">
            阵营
          </option>
          <option value="degree" title="当前直连越多越靠中心，筛选和换章会重排">
            复杂度
          </option>
        </select>
      </label>
      <label title="各布局分别记住拖动位置，手动位置优先。换线形不移动人物。">
        关系线
        <select value={lineStyle} onChange={(e) => setLineStyle(e.target.value as LineStyle)}>
          <option value="line" title="遇到人物卡时折线绕行">
            直线优先
          </option>
          <option value="curve" title="没有绕弯空间时保留直线">
            曲线
          </option>
        </select>
      </label>
      <button
        type="button"
        disabled={read.pairs.length + (read.otherPairs ?? 0) + read.plannedPairs.length === 0}
        onClick={async () => {
          try {
            const first =
              selectedPair ??
              shown.find((p) => focusKey !== null && (p.pair.a.key === focusKey || p.pair.b.key === focusKey))?.pair.key ??
              (await firstPairKey(bookPath, read)) ??
              read.plannedPairs[0]?.key;
            if (first) go({ pairKey: first, cutoffChapterId: cutoffId });
          } catch (failure) {
            store().showToast(`无法读取关系：${errorText(failure)}`);
          }
        }}
      >
        双人图
      </button>
      <MoreMenu
        tour="relations.actions"
        entries={[
          ["编辑当前关系", () => openPair({ kind: "edit", pair: read.pairs.find((p) => p.key === selectedPair) ?? null })],
          commonEntries[0],
          commonEntries[1],
          [
            "恢复当前布局",
            () => {
              if (!window.confirm("清除这个布局中手动摆放的位置？其他布局保持不变。")) return;
              localStorage.removeItem(layoutStorageKey(layout, bookPath));
              setManualVersion((n) => n + 1);
            },
          ],
          commonEntries[2],
        ]}
      />
    </div>
  );
}
