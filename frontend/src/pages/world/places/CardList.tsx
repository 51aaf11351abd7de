import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { BoardCard } from "../../../bridge/wireWorld";
import "./cardPanel.css";

const TYPE_LABELS: Record<string, string> = { place: "地点", person: "人物", item: "物品", faction: "势力", rule: "规矩" };
const SHOWN = ["place", "person", "faction", "item", "rule"];
const DRAG_MIN = 4;

/**
 * The board's cards by type. A card is chosen by a click and dragged onto
 * the map with the pointer (pointer events, so the desktop web view behaves
 * as a browser does); a drag shorter than 4 pixels is a click and only
 * chooses it.
 */
export function CardList(props: {
  cards: readonly BoardCard[];
  chosen: number | null;
  busy: boolean;
  status: (card: BoardCard) => string | null;
  onChoose: (card: BoardCard) => void;
  onDrop: (card: BoardCard, clientX: number, clientY: number) => void;
}) {
  const { cards, chosen, busy, status, onChoose, onDrop } = props;
  const drag = useRef<{ card: BoardCard; id: number; x: number; y: number; moved: boolean } | null>(null);
  const dropped = useRef(false);
  const [ghost, setGhost] = useState<{ name: string; x: number; y: number } | null>(null);

  const down = (card: BoardCard) => (e: ReactPointerEvent<HTMLButtonElement>) => {
    dropped.current = false;
    if (e.button !== 0 || busy) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { card, id: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
  };
  const move = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) < DRAG_MIN) return;
    d.moved = true;
    setGhost({ name: d.card.name, x: e.clientX, y: e.clientY });
  };
  const up = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    drag.current = null;
    setGhost(null);
    if (!d || d.id !== e.pointerId) return;
    // The click that follows a drag is not a choice.
    if (d.moved) {
      dropped.current = true;
      onDrop(d.card, e.clientX, e.clientY);
    }
  };
  const cancel = () => {
    drag.current = null;
    setGhost(null);
  };

  return (
    <>
      {SHOWN.map((type) => {
        const list = cards.filter((c) => c.type === type);
        if (list.length === 0) return null;
        return (
          <section key={type} className="world-card-group" aria-label={TYPE_LABELS[type]}>
            <h4>{TYPE_LABELS[type]}</h4>
            <ul>
              {list.map((c) => {
                const note = status(c);
                return (
                  <li key={c.id}>
                    <button
                      type="button"
                      aria-pressed={chosen === c.id}
                      onPointerDown={down(c)}
                      onPointerMove={move}
                      onPointerUp={up}
                      onPointerCancel={cancel}
                      onClick={() => {
                        if (dropped.current) dropped.current = false;
                        else onChoose(c);
                      }}
                    >
                      {c.name}
                      {note && <small>{note}</small>}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        );
      })}
      {ghost && (
        <div className="world-drag-ghost" style={{ left: ghost.x + 10, top: ghost.y + 10 }} aria-hidden="true">
          {ghost.name}
        </div>
      )}
    </>
  );
}
