import type { Draft } from "../../bridge/wireBook";
import { switchDraft } from "../../store/navigation";
import { zh, type Filter, type SortKey } from "./appearanceModel";

const SORTS: [SortKey, (unit: string) => string][] = [
  ["chapters", (u) => `按出场${u}数`],
  ["first", () => "按首次出场"],
  ["last", () => "按最近出场"],
  ["total", () => "按总提及"],
];

/** The page's title line: the draft shown (a choice when there are more) and the counts. */
export function OverviewHead({
  drafts,
  draft,
  draftId,
  unit,
  chapterCount,
  shownCount,
  unseenCount,
}: {
  drafts: Draft[];
  draft: Draft | undefined;
  draftId: number;
  unit: string;
  chapterCount: number;
  shownCount: number;
  unseenCount: number;
}) {
  return (
    <header className="overview-head">
      <h2>人物出场</h2>
      {drafts.length > 1 ? (
        <select className="overview-draft" aria-label="查看哪份稿" value={draftId} onChange={(e) => void switchDraft(Number(e.target.value))}>
          {drafts.map((d) => (
            <option key={d.id} value={d.id}>
              {d.title ?? `稿 ${d.id}`}
            </option>
          ))}
        </select>
      ) : (
        draft?.title && <span className="overview-draft">{draft.title}</span>
      )}
      <p className="overview-summary">
        共 {zh(chapterCount)} {unit} · {zh(shownCount)} 位出场中
        {unseenCount > 0 && ` · ${zh(unseenCount)} 位未出现`}
      </p>
    </header>
  );
}

/** Search, who is shown, the filter and the order of the people, and the heat legend. */
export function OverviewFilters({
  unit,
  search,
  onSearch,
  hiddenMode,
  hiddenCount,
  shownCount,
  unseenCount,
  onMode,
  showGrid,
  onHelp,
  filter,
  onFilter,
  sort,
  onSort,
  legend,
}: {
  unit: string;
  search: string;
  onSearch: (search: string) => void;
  hiddenMode: boolean;
  hiddenCount: number;
  shownCount: number;
  unseenCount: number;
  onMode: (hidden: boolean) => void;
  showGrid: boolean;
  onHelp: (event?: { currentTarget?: EventTarget | null }) => void;
  filter: Filter;
  onFilter: (filter: Filter) => void;
  sort: SortKey;
  onSort: (sort: SortKey) => void;
  legend: boolean;
}) {
  return (
    <>
      <div className="overview-controls">
        <input type="search" aria-label="搜索人物或别名" placeholder="搜索人物或别名" value={search} onChange={(e) => onSearch(e.target.value)} />
        {hiddenCount > 0 && (
          <div role="group" aria-label="人物显示范围" className="overview-segments">
            <button type="button" aria-pressed={!hiddenMode} onClick={() => onMode(false)}>
              出场中 {zh(shownCount)}
            </button>
            <button type="button" aria-pressed={hiddenMode} onClick={() => onMode(true)}>
              已隐藏 {zh(hiddenCount)}
            </button>
          </div>
        )}
        {showGrid && (
          <button type="button" className="overview-help" onClick={onHelp}>
            这一页怎么用
          </button>
        )}
      </div>
      <div className="overview-toolbar">
        {!hiddenMode && (
          <div role="group" aria-label="筛选人物" className="overview-segments">
            <button type="button" aria-pressed={filter === "all"} onClick={() => onFilter("all")}>
              全部
            </button>
            <button type="button" aria-pressed={filter === "core"} onClick={() => onFilter("core")}>
              核心角色
            </button>
            {unseenCount > 0 && (
              <button type="button" aria-pressed={filter === "unseen"} onClick={() => onFilter("unseen")}>
                未在正文出现 {zh(unseenCount)}
              </button>
            )}
          </div>
        )}
        <select aria-label="排序方式" value={sort} onChange={(e) => onSort(e.target.value as SortKey)}>
          {SORTS.map(([key, label]) => (
            <option key={key} value={key}>
              {label(unit)}
            </option>
          ))}
        </select>
        {legend && (
          <span className="overview-legend" aria-label="提及频次由少到多">
            提及少
            {[0, 1, 2, 3].map((l) => (
              <i key={l} className={`heat-${l}`} />
            ))}
            多
          </span>
        )}
      </div>
    </>
  );
}
