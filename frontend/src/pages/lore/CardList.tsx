import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import type { EntitySummary } from "../../bridge/api";
import { useRowWindow } from "../../components/rowWindow";
import { INDENT_PX, MAX_INDENT, scrollToRow, steppedRow, typeLabel, type ListRow, type TypeChoice } from "./loreList";
import { dropSide } from "./moves";
import "./cardList.css";

/** Every row of the list is this tall (the style sheet takes it from here), so only the rows in view are built. */
export const LIST_ROW_PX = 30;

interface CardListProps {
  rows: ListRow[];
  shownId: number | null;
  selected: ReadonlySet<number>;
  /** A plain click opens the card; with Ctrl, Cmd or Shift it selects. */
  onClick: (id: number, e: MouseEvent) => void;
  /** A middle click opens the card in a new tab. */
  onMiddleClick: (id: number) => void;
  onMenu: (id: number, at: { x: number; y: number }) => void;
  onFold: (id: number) => void;
  onKeyDown?: (e: KeyboardEvent<HTMLDivElement>) => void;
  /** Up, Down, Home or End moved to this card: the page opens it as a click would. */
  onStep?: (id: number) => void;
  /** Delete pressed in the list: the page asks before anything goes. */
  onDeleteKey?: () => void;
  /** Dragging rows: off while the page stands still. */
  drag?: RowDrag;
}

export interface RowDrag {
  enabled: boolean;
  /** A row was picked up; answers whether it may be dragged. */
  onStart: (id: number) => boolean;
  /** Whether the dragged cards may be dropped on this row. */
  accepts: (id: number) => boolean;
  /** Dropped on a row's upper part ("above") or the rest ("below"); `solo` when Ctrl was held. */
  onDrop: (id: number, side: "above" | "below", solo: boolean) => void;
  onEnd: () => void;
}

/** Ctrl (or Cmd) held at the drop: the key state of the drag event, or of the last key event where a browser leaves it out. */
export const soloHeld = (e: { ctrlKey: boolean; metaKey: boolean }, keys: { current: boolean }) => e.ctrlKey || e.metaKey || keys.current;

/** The listed cards, built only around the scrolled-to band; the rest are a gap of their height. */
export function CardList({ rows, shownId, selected, onClick, onMiddleClick, onMenu, onFold, onKeyDown, onStep, onDeleteKey, drag }: CardListProps) {
  // The card the last key moved to, until the page shows a card: keys pressed faster than cards open go on from it.
  const aimed = useRef<number | null>(null);
  useEffect(() => {
    aimed.current = null;
  }, [shownId]);
  const [over, setOver] = useState<{ id: number; side: "above" | "below" } | null>(null);
  const ctrl = useCtrlHeld();
  const dragging = drag?.enabled === true;
  const sideOf = (e: DragEvent<HTMLElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return dropSide(e.clientY - box.top, box.height || LIST_ROW_PX);
  };
  const { ref: scroller, measure, first, end } = useRowWindow(rows.length, LIST_ROW_PX);
  const keys = (e: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented || e.nativeEvent.isComposing || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if ((e.target as Element).closest("input, textarea, select, [contenteditable]")) return;
    if (e.key === "Delete") {
      e.preventDefault();
      // The question hands the focus back here, not to a row the deletion takes away.
      scroller.current?.focus({ preventScroll: true });
      onDeleteKey?.();
      return;
    }
    const ids = rows.map((r) => r.card.id);
    const from = aimed.current !== null && ids.includes(aimed.current) ? aimed.current : shownId;
    const next = steppedRow(ids, from, e.key);
    if (next === null) return;
    e.preventDefault();
    const node = scroller.current;
    if (node) {
      // The list keeps the focus: the row that had it may leave the built band.
      node.focus({ preventScroll: true });
      const top = scrollToRow(ids.indexOf(next), LIST_ROW_PX, node.scrollTop, node.clientHeight || window.innerHeight);
      if (top !== null) {
        node.scrollTop = top;
        measure();
      }
    }
    if (next === from) return;
    aimed.current = next;
    onStep?.(next);
  };
  const shownBuilt = shownId !== null && rows.slice(first, end).some((r) => r.card.id === shownId);
  return (
    <div
      className="lore-list"
      ref={scroller}
      onScroll={measure}
      onKeyDown={keys}
      role="listbox"
      aria-label="设定列表"
      aria-multiselectable="true"
      aria-activedescendant={shownBuilt ? optionId(shownId) : undefined}
      tabIndex={0}
    >
      <ul className="lore-rows" role="presentation" style={{ height: rows.length * LIST_ROW_PX, ["--lore-row" as string]: `${LIST_ROW_PX}px` }}>
        {rows.slice(first, end).map((row, i) => {
          const { card } = row;
          const at = first + i;
          return (
            <li
              key={card.id}
              id={optionId(card.id)}
              role="option"
              aria-selected={selected.size > 0 ? selected.has(card.id) : card.id === shownId}
              className={rowClass(selected.has(card.id), over?.id === card.id ? over.side : null)}
              data-id={card.id}
              draggable={dragging}
              onDragStart={(e) => {
                if (!drag?.onStart(card.id)) return e.preventDefault();
                e.dataTransfer?.setData("text/plain", card.name);
                if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
              }}
              onDragEnd={() => {
                setOver(null);
                drag?.onEnd();
              }}
              onDragOver={(e) => {
                if (!dragging || !drag.accepts(card.id)) return;
                e.preventDefault();
                const side = sideOf(e);
                setOver((now) => (now?.id === card.id && now.side === side ? now : { id: card.id, side }));
              }}
              onDragLeave={() => setOver((now) => (now?.id === card.id ? null : now))}
              onDrop={(e) => {
                if (!dragging || !drag.accepts(card.id)) return;
                e.preventDefault();
                setOver(null);
                drag.onDrop(card.id, sideOf(e), soloHeld(e, ctrl));
              }}
              aria-current={card.id === shownId ? "true" : undefined}
              style={{ top: at * LIST_ROW_PX, paddingLeft: 6 + Math.min(row.depth, MAX_INDENT) * INDENT_PX }}
            >
              {row.hasChildren ? (
                <button
                  type="button"
                  className="lore-fold"
                  aria-label={row.folded ? `展开「${card.name}」的下级` : `折叠「${card.name}」的下级`}
                  aria-expanded={!row.folded}
                  tabIndex={-1}
                  onClick={() => onFold(card.id)}
                >
                  {row.folded ? "▸" : "▾"}
                </button>
              ) : (
                <span className="lore-fold-space" />
              )}
              <button
                type="button"
                className="lore-row-open"
                tabIndex={-1}
                onClick={(e) => onClick(card.id, e)}
                onAuxClick={(e) => e.button === 1 && onMiddleClick(card.id)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  onMenu(card.id, { x: e.clientX, y: e.clientY });
                }}
              >
                <span className="lore-row-name">{card.name}</span>
                <span className="lore-row-type">{typeLabel(card.type)}</span>
                {card.aliases.length > 0 && <span className="lore-row-aliases">也叫 {card.aliases.join("、")}</span>}
                {row.folded && <span className="lore-row-folded">收起了 {row.hidden} 个下级</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

const optionId = (id: number) => `lore-option-${id}`;

function rowClass(selected: boolean, drop: "above" | "below" | null): string {
  let name = selected ? "lore-row is-selected" : "lore-row";
  if (drop) name += drop === "above" ? " is-drop-above" : " is-drop-below";
  return name;
}

/** Whether Ctrl or Cmd is down, kept from key events for drops whose event does not carry it. */
export function useCtrlHeld(): { current: boolean } {
  const held = useRef(false);
  useLayoutEffect(() => {
    const track = (e: globalThis.KeyboardEvent) => (held.current = e.ctrlKey || e.metaKey);
    const drop = () => (held.current = false);
    window.addEventListener("keydown", track);
    window.addEventListener("keyup", track);
    window.addEventListener("blur", drop);
    return () => {
      window.removeEventListener("keydown", track);
      window.removeEventListener("keyup", track);
      window.removeEventListener("blur", drop);
    };
  }, []);
  return held;
}

interface CardMenuProps {
  /** The cards the menu acts on: one card, or the selection it belongs to. */
  ids: readonly number[];
  cards: ReadonlyMap<number, EntitySummary>;
  types: readonly TypeChoice[];
  /** Where the cards may go: null when they are of several types. */
  parents: readonly EntitySummary[] | null;
  onOpenInTab: (id: number) => void;
  onChangeType: (ids: number[], type: string) => void;
  onSetParent: (ids: number[], parentId: number | null) => void;
  onDelete: (ids: number[]) => void;
  close: () => void;
}

/**
 * The entries of a card's menu, or of the selection's. "改类型 ›" and
 * "设上级 ›" open their choices in the same menu, with a way back.
 */
export function CardMenuEntries({ ids, cards, types, parents, onOpenInTab, onChangeType, onSetParent, onDelete, close }: CardMenuProps) {
  const [level, setLevel] = useState<"main" | "type" | "parent">("main");
  const list = [...ids];
  const act = (run: () => void) => () => {
    close();
    run();
  };
  const ownTypes = new Set(list.map((id) => cards.get(id)?.type));
  const shared = ownTypes.size === 1 ? [...ownTypes][0] : undefined;
  if (level !== "main")
    return (
      <>
        <button type="button" role="menuitem" onClick={() => setLevel("main")}>
          ‹ 返回
        </button>
        {level === "type"
          ? types.map((t) => (
              <button key={t.id} type="button" role="menuitem" disabled={t.id === shared} onClick={act(() => onChangeType(list, t.id))}>
                {t.label}
              </button>
            ))
          : (parents ?? []).map((p) => (
              <button key={p.id} type="button" role="menuitem" onClick={act(() => onSetParent(list, p.id))}>
                {p.name}
              </button>
            ))}
      </>
    );
  return (
    <>
      {list.length === 1 && (
        <button type="button" role="menuitem" onClick={act(() => onOpenInTab(list[0]))}>
          在新标签打开
        </button>
      )}
      <button type="button" role="menuitem" onClick={() => setLevel("type")}>
        改类型 ›
      </button>
      {parents !== null && parents.length > 0 && (
        <button type="button" role="menuitem" onClick={() => setLevel("parent")}>
          设上级 ›
        </button>
      )}
      {list.some((id) => cards.get(id)?.parentId != null) && (
        <button type="button" role="menuitem" onClick={act(() => onSetParent(list, null))}>
          脱离上级（移到列表顶层）
        </button>
      )}
      <button type="button" role="menuitem" onClick={act(() => onDelete(list))}>
        {list.length === 1 ? "删除这个设定" : `删除这 ${list.length} 个设定`}
      </button>
    </>
  );
}
