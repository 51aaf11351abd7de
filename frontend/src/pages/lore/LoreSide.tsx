import type { DragEvent, KeyboardEvent, ReactNode } from "react";
import { MenuButton } from "../../shell/PopupMenu";
import { CardList, type RowDrag } from "./CardList";
import { CreateButton } from "./CreateButton";
import type { LoreCards, LoreCardsState, LoreDerived } from "./loreCards";
import { nameFromSearch } from "./loreList";
import "./loreSide.css";

/** Drop handlers of a target that takes any drag; none while nothing is dragged. */
export type DropTarget = (onDrop: (solo: boolean) => void) => { onDragOver?: (e: DragEvent) => void; onDrop?: (e: DragEvent) => void };

interface LoreSideProps {
  lore: LoreCards;
  state: LoreCardsState;
  derived: LoreDerived;
  still: boolean;
  rowDrag: RowDrag;
  dropTarget: DropTarget;
  menuEntries: (ids: number[], close: () => void) => ReactNode;
  categoryButton: ReactNode;
}

/** The side of the cards: the type filters, the search, the list, the selection bar and "+ 新建". */
export function LoreSide({ lore, state, derived, still, rowDrag, dropTarget, menuEntries, categoryButton }: LoreSideProps) {
  const { filter, search, selected, dragged, shown, creating } = state;
  const { cards, types, counts, rows } = derived;
  const rowIds = new Set(rows.map((r) => r.card.id));
  const hiddenSelected = [...selected].filter((id) => !rowIds.has(id)).length;

  const searchKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    const first = rows[0];
    if (first) void lore.openCard(first.card.id);
  };
  const listKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    if (lore.listKey(e.key, e.ctrlKey || e.metaKey)) e.preventDefault();
  };

  return (
    <aside className="lore-side" inert={still}>
      <div className="lore-filters" role="group" aria-label="按类型筛选">
        <button type="button" className="lore-filter" aria-pressed={filter.size === 0} onClick={() => lore.showFilter(new Set())}>
          全部 <span className="lore-count">{cards.length}</span>
        </button>
        {types.map((t) => (
          <button
            key={t.id}
            type="button"
            className={dragged && dragged.some((c) => c.type !== t.id) ? "lore-filter is-drop-type" : "lore-filter"}
            aria-pressed={filter.has(t.id)}
            onClick={() => lore.toggleType(t.id)}
            {...dropTarget(() => lore.dropOnType(t.id))}
          >
            {t.label} <span className="lore-count">{counts.get(t.id) ?? 0}</span>
          </button>
        ))}
        {categoryButton}
      </div>
      <input
        data-tour-id="lore.search"
        className="lore-search"
        type="search"
        placeholder="搜索名字或别名"
        aria-label="搜索名字或别名"
        value={search}
        onChange={(e) => lore.showSearch(e.target.value)}
        onKeyDown={searchKeys}
      />
      {rows.length === 0 ? (
        <p className="lore-none">没有找到{search.trim() && `「${search.trim()}」`}</p>
      ) : (
        <CardList
          rows={rows}
          shownId={shown?.card.id ?? null}
          selected={selected}
          onClick={lore.rowClick}
          onMiddleClick={(id) => lore.openInTab(id)}
          onMenu={lore.openMenu}
          onFold={lore.toggleFold}
          onKeyDown={listKeys}
          onStep={(id) => void lore.openCard(id)}
          onDeleteKey={() => void lore.deleteAsked()}
          drag={rowDrag}
        />
      )}
      {dragged && (
        <div className="lore-drop-top" {...dropTarget(lore.dropTop)}>
          拖到这里脱离上级
        </div>
      )}
      {(selected.size > 1 || hiddenSelected > 0) && (
        <div className="lore-selection" role="status">
          <span>
            已选 {selected.size} 个{hiddenSelected > 0 ? ` · ${hiddenSelected} 个未显示` : " · 拖动或右键"}
          </span>
          <MenuButton className="button" menuClassName="rail-menu-list" label="操作" content="操作">
            {(close) => menuEntries([...selected], close)}
          </MenuButton>
          <button type="button" onClick={lore.clearSelection}>
            取消
          </button>
        </div>
      )}
      <CreateButton types={types} filter={filter} quoted={nameFromSearch(cards, search)} creating={creating} onCreate={(t) => void lore.create(t)} />
    </aside>
  );
}
