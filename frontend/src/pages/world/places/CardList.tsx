import { useState } from "react";
import type { BoardCard } from "../../../bridge/wireWorld";
import { usePointerDrag } from "../pointerDrag";
import "./cardPanel.css";

const TYPE_LABELS: Record<string, string> = { place: "地点", person: "人物", item: "物品", faction: "势力", rule: "规矩" };
const SHOWN = ["place", "person", "faction", "item", "rule"];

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
  const [ghost, setGhost] = useState<{ name: string; x: number; y: number } | null>(null);
  const drag = usePointerDrag<BoardCard>({
    enabled: !busy,
    onMove: (card, x, y) => setGhost({ name: card.name, x, y }),
    onDrop,
    onEnd: () => setGhost(null),
  });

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
                      {...drag.handlers(c)}
                      onClick={() => {
                        if (!drag.wasDragged()) onChoose(c);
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
