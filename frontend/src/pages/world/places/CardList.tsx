import { useMemo, useState } from "react";
import type { BoardCard } from "../../../bridge/wireWorld";
import { useRowWindow } from "../../../components/rowWindow";
import { drawGlyph, hasGlyph } from "../icons/glyphs";
import { PropKey } from "../icons/PropKey";
import type { WorldDocument } from "../model/document";
import { usePointerDrag } from "../pointerDrag";
import { type CardFilter, type CardRow, EMPTY_LIST, USE_SYMBOLS, cardRows } from "./cardRows";
import "./cardPanel.css";

/** Every row of the list, group or card, is this tall: the list builds only the rows around the scrolled-to band. */
const ROW_PX = 30;

// Each icon is drawn once, as a mask the row's ink shows through: light and
// dark follow the page's colours, and the map stays the page's only canvas.
const masks = new Map<string, string>();
function glyphMask(name: string): string | null {
  let url = masks.get(name);
  if (url === undefined) {
    const node = document.createElement("canvas");
    node.width = node.height = 32;
    const ctx = node.getContext("2d");
    if (!ctx) return null;
    drawGlyph(ctx, name, 16, 16, 12, "#000", 2.8);
    url = node.toDataURL();
    masks.set(name, url);
  }
  return url;
}

function Glyph({ name }: { name: string }) {
  const url = glyphMask(name);
  const mask = url ? `url(${url}) center / contain no-repeat` : undefined;
  return <span className="world-card-glyph" data-icon={name} aria-hidden="true" style={{ mask, WebkitMask: mask }} />;
}

/**
 * The board's cards by their use, with the search "找一条" and the filters
 * "全部" and "没上图". A card is chosen by a click and dragged onto the map
 * with the pointer (pointer events, so the desktop web view behaves as a
 * browser does); a drag shorter than 4 pixels is a click and only chooses it.
 */
export function CardList(props: {
  doc: WorldDocument;
  era: string;
  cards: readonly BoardCard[];
  chosen: number | null;
  busy: boolean;
  onChoose: (card: BoardCard) => void;
  onDrop: (card: BoardCard, clientX: number, clientY: number) => void;
  /** The pointer moved while dragging the card, and the drag ended. */
  onDragOver: (card: BoardCard, clientX: number, clientY: number) => void;
  onDragEnd: () => void;
}) {
  const { doc, era, cards, chosen, busy, onChoose, onDrop, onDragOver, onDragEnd } = props;
  const [ghost, setGhost] = useState<{ name: string; x: number; y: number } | null>(null);
  const [search, setSearch] = useState("");
  // The search narrows the list once a composition is done, not on each half-typed syllable.
  const [typed, setTyped] = useState("");
  const [filter, setFilter] = useState<CardFilter>("all");
  const drag = usePointerDrag<BoardCard>({
    enabled: !busy,
    onMove: (card, x, y) => {
      setGhost({ name: card.name, x, y });
      onDragOver(card, x, y);
    },
    onDrop,
    onEnd: () => {
      setGhost(null);
      onDragEnd();
    },
  });
  const rows = useMemo(() => cardRows(doc, era, cards, search, filter), [doc, era, cards, search, filter]);

  const { ref: scroller, measure, first, end } = useRowWindow(rows.length, ROW_PX);

  const row = (r: CardRow) => {
    if (r.kind === "group")
      return (
        <li key={`group-${r.use}`} className="world-card-group">
          <h4>
            {r.label}
            <small>{r.count}</small>
          </h4>
        </li>
      );
    const c = r.card;
    return (
      <li key={c.id}>
        <button
          type="button"
          aria-pressed={chosen === c.id}
          data-use={r.use}
          {...drag.handlers(c)}
          onClick={() => {
            if (!drag.wasDragged()) onChoose(c);
          }}
        >
          {r.icon && hasGlyph(r.icon) ? (
            <Glyph name={r.icon} />
          ) : (
            <span className="world-card-symbol" aria-hidden="true">
              {r.use === "prop" ? <PropKey /> : USE_SYMBOLS[r.use]}
            </span>
          )}
          <span className="world-card-name">{c.name}</span>
          {r.note && <small>{r.note}</small>}
        </button>
      </li>
    );
  };

  return (
    <>
      <div className="world-card-find">
        <input
          type="search"
          aria-label="找一条"
          placeholder="找一条"
          value={typed}
          maxLength={80}
          onChange={(e) => {
            setTyped(e.target.value);
            if (!(e.nativeEvent as InputEvent).isComposing) setSearch(e.target.value);
          }}
          onCompositionEnd={(e) => setSearch(e.currentTarget.value)}
        />
        <div role="group" aria-label="筛选设定卡">
          {(
            [
              ["all", "全部"],
              ["unplaced", "没上图"],
            ] as const
          ).map(([value, label]) => (
            <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
              {label}
            </button>
          ))}
        </div>
      </div>
      {cards.length === 0 ? (
        <p className="world-card-empty">{EMPTY_LIST}</p>
      ) : (
        <div className="world-card-rows" ref={scroller} onScroll={measure}>
          <ul style={{ paddingTop: first * ROW_PX, paddingBottom: (rows.length - end) * ROW_PX }}>{rows.slice(first, end).map(row)}</ul>
        </div>
      )}
      {ghost && (
        <div className="world-drag-ghost" style={{ left: ghost.x + 10, top: ghost.y + 10 }} aria-hidden="true">
          {ghost.name}
        </div>
      )}
    </>
  );
}
