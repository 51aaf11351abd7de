// The library's list: a card per reveal (or per group of pending clues),
// shown a page at a time.
import type { ChapterNumbering } from "../../write/foreshadow/tracking";
import { LibraryCard } from "./LibraryCard";
import type { ClueRow, LibraryModel, Scene, Units } from "./model";
import type { LibraryEdits } from "./useLibraryEdits";
import { PAGE_STEP, type LibraryView } from "./useLibraryView";

/** Nothing registered yet in the draft: no clue and no reveal. */
export const registryEmpty = (model: LibraryModel) => model.clues.size === 0 && model.scenes.size === 0;

export type ListCard = { key: string; scene: Scene | null; rows: ClueRow[] };

export interface LibraryListProps {
  model: LibraryModel;
  /** No clue and no reveal in the draft; null while a read to tell is on its way. */
  nothingRegistered: boolean | null;
  numbering: ChapterNumbering;
  units: Units;
  view: LibraryView;
  edits: LibraryEdits;
  list: ListCard[];
  shownList: ListCard[];
}

export function LibraryList({ model, nothingRegistered, numbering, units, view, edits, list, shownList }: LibraryListProps) {
  const { listBox, fading, mode, parts, pin, focus, highlight, selection, togglePin, setLimit, more } = view;
  const { pageBusy, host, actions } = edits;
  return (
    <div ref={listBox} className={fading ? "fl-list is-fading" : "fl-list"} data-tour-id="registry.list" aria-busy={pageBusy}>
      {(view.waiting || nothingRegistered === null) && list.length === 0 ? (
        <p className="fl-loading">正在读取伏笔…</p>
      ) : nothingRegistered ? (
        <div className="fl-empty">
          <p className="fl-empty-title">还没有登记伏笔。</p>
          <p>在写作页选中一段埋下伏笔的正文，点弹出的“登记伏笔”，它就会记到这里。</p>
          <p>写到揭开它的地方，选中那段正文点“记为揭示”，两处就对上了。</p>
        </div>
      ) : (
        list.length === 0 && (
          <p className="fl-hint">
            {mode === "fulfilled"
              ? parts.length > 0
                ? "没有符合搜索的伏笔揭示。"
                : "这里暂无伏笔揭示。"
              : parts.length > 0
                ? "没有符合搜索的未揭示伏笔。"
                : "这里暂无未揭示伏笔。"}
          </p>
        )
      )}
      {shownList.map((c) => {
        const sceneId = c.scene?.entry.id ?? null;
        const pinned = pin !== null && pin.mode === mode && pin.sceneId === sceneId;
        return (
          <LibraryCard
            key={c.key}
            mode={mode}
            scene={c.scene}
            rows={c.rows}
            rowCount={view.cardRows(sceneId, c.rows.length)}
            pinned={pinned}
            focusClueId={focus && focus.sceneId === sceneId ? focus.clueId : null}
            highlighted={sceneId !== null && highlight.has(sceneId)}
            model={model}
            numbering={numbering}
            units={units}
            host={host}
            selection={selection}
            actions={{ ...actions, pin: () => togglePin(sceneId) }}
          />
        );
      })}
      {more && (
        <button type="button" className="fl-more" onClick={more.read}>
          再显示 {more.left} 条（共 {more.total} 条）
        </button>
      )}
      {!more && shownList.length < list.length && (
        <button type="button" className="fl-more" onClick={() => setLimit((n) => n + PAGE_STEP)}>
          再显示 {Math.min(PAGE_STEP, list.length - shownList.length)} 条（共 {list.length} 条）
        </button>
      )}
    </div>
  );
}
