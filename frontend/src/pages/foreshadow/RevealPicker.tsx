// The dialog's relation tab: find an existing reveal by text or chapter and
// choose it. The registry is read by the dialog; this only shows and filters.
import type { TitledVolume } from "../../bridge/wireChapters";
import { ChapterPicker, type PickerFilter } from "./ChapterPicker";
import type { EditTab } from "./editSubject";
import { choiceMatches, tableLabel, type ChapterTable, type RevealChoice, type RevealChoices } from "./revealChoices";
import { enterKey } from "./keys";
import { CHOICE_PAGE, CHOICE_QUERY_MAX, type ChoicePages } from "./useChoicePages";

interface RevealPickerProps {
  chapters: ChapterTable;
  volumes: TitledVolume[];
  unit: string;
  hasReveal: boolean;
  found: RevealChoices | null;
  visible: RevealChoice[];
  chosen: number | null;
  onChoose: (id: number) => void;
  search: string;
  onSearch: (text: string) => void;
  filter: PickerFilter;
  onFilter: (filter: PickerFilter) => void;
  picking: boolean;
  onPicking: (picking: boolean) => void;
  reading: boolean;
  readError: string | null;
  onReread: () => void;
  onSwitchTab: (tab: EditTab) => void;
  /** The host's pages: its search and filter are already applied to `visible`. */
  pages?: ChoicePages;
}

export function RevealPicker(props: RevealPickerProps) {
  const { chapters, volumes, unit, found, visible, chosen, search, filter, picking, reading, readError, pages } = props;
  const all = pages ? pages.all : (found?.choices.length ?? 0);
  const counts = pages?.counts;
  const entries = unit === "集" ? "剧集" : "章节";
  const filterLabel = filter === null ? `全部${entries}` : filter === "pending" ? "待揭示" : `第 ${chapters.get(filter)?.number ?? "?"} ${unit}`;
  return (
    <>
      <div className="fs-edit-filters" role="group" aria-label="筛选已有揭示">
        <input
          type="search"
          aria-label={`搜标题、原文或${entries}`}
          placeholder={`搜标题、原文或${entries}`}
          value={search}
          maxLength={pages ? CHOICE_QUERY_MAX : undefined}
          onChange={(e) => props.onSearch(e.target.value)}
          onKeyDown={(e) => enterKey(e) && e.preventDefault()}
        />
        <button type="button" aria-expanded={picking} onClick={() => props.onPicking(!picking)}>
          {filterLabel}
        </button>
      </div>
      {picking && pages && !counts && <p className="fs-edit-hint">正在读取已有揭示…</p>}
      {picking && found && (!pages || counts) && (
        <ChapterPicker
          chapters={chapters}
          volumes={volumes}
          choices={pages ? [] : found.choices.filter((c) => choiceMatches(c, search))}
          counts={counts ?? undefined}
          start={found.start}
          clueChapters={found.clueChapters}
          unit={unit}
          searching={search.trim() !== ""}
          filter={filter}
          onFilter={(f) => {
            props.onFilter(f);
            props.onPicking(false);
          }}
          onClose={() => props.onPicking(false)}
        />
      )}
      {reading && <p className="fs-edit-hint">正在读取已有揭示…</p>}
      {readError && (
        <p role="alert">
          {readError}{" "}
          <button type="button" onClick={props.onReread}>
            重新读取
          </button>
        </p>
      )}
      {found && !reading && all === 0 && (
        <p className="fs-edit-empty">
          还没有别的揭示可选{" "}
          <button type="button" onClick={() => props.onSwitchTab("create")}>
            {props.hasReveal ? "加一条揭示" : "写个新的"}
          </button>
        </p>
      )}
      {found && !reading && all > 0 && visible.length === 0 && (
        <p className="fs-edit-empty">
          没有符合的揭示{" "}
          <button
            type="button"
            onClick={() => {
              props.onSearch("");
              props.onFilter(null);
            }}
          >
            看全部
          </button>
        </p>
      )}
      {visible.length > 0 && (
        <div
          className="fs-edit-choices"
          role="listbox"
          aria-label="选一个揭示"
          onScroll={(e) => {
            const el = e.currentTarget;
            if (pages && pages.left > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 40) pages.more();
          }}
        >
          {visible.map((c) => (
            <div
              key={c.id}
              role="option"
              tabIndex={0}
              aria-selected={c.id === chosen}
              className={c.id === chosen ? "fs-edit-choice is-chosen" : "fs-edit-choice"}
              onClick={() => props.onChoose(c.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), props.onChoose(c.id))}
            >
              <span aria-hidden="true">◇</span> <strong>{c.title}</strong>{" "}
              <span className="fs-edit-chapter" title={c.chapterId === null ? undefined : tableLabel(chapters, c.chapterId, unit)}>
                {c.chapterId === null ? "待揭示" : `第 ${c.chapter} ${unit}`}
              </span>
              {c.state === "changed" && <span className="fs-edit-problem"> 原文已改动</span>}
              {c.quote && <span className="fs-edit-quote">{c.quote}</span>}
            </div>
          ))}
          {pages && pages.left > 0 && (
            <button type="button" className="fs-edit-more" disabled={reading} onClick={pages.more}>
              {reading ? "正在读取…" : `再看 ${Math.min(pages.left, CHOICE_PAGE)} 条（还有 ${pages.left} 条）`}
            </button>
          )}
        </div>
      )}
    </>
  );
}
