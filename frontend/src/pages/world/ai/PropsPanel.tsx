// "放在哪里": the props of the era, the model's suggestion of the place each
// lies at, previewed with a tick each, and the ticked ones put there.
import { useEffect, useState } from "react";
import type { BoardCard, WorldDocument } from "../../../bridge/wireWorld";
import { boardProps, movesInput, readMovesAnswer, type PropMove } from "./movesAnswer";
import { WorldAiButton } from "./WorldAiButton";

export function PropsPanel(props: {
  bookPath: string;
  doc: WorldDocument;
  eraId: string;
  cards: readonly BoardCard[];
  busy: boolean;
  /** The prop the panel opens on; none for all of them. */
  prop?: number | null;
  onPlace: (moves: PropMove[]) => void;
  /** The suggestions shown, each with whether it is ticked; null when none are. */
  onPreview: (shown: { move: PropMove; ticked: boolean }[] | null) => void;
  onClose: () => void;
}) {
  const { bookPath, doc, eraId, cards, busy, prop, onPlace, onPreview, onClose } = props;
  const [chosen, setChosen] = useState<number | null>(prop ?? null);
  const [moves, setMoves] = useState<PropMove[] | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [unsure, setUnsure] = useState<string[]>([]);
  const name = (id: number) => cards.find((c) => c.id === id)?.name ?? "";
  const list = boardProps(doc, cards);
  // The map previews the suggestions while they are listed, and stops when the panel goes.
  useEffect(() => {
    onPreview(moves && moves.map((move) => ({ move, ticked: ticked.has(move.prop) })));
  }, [moves, ticked, onPreview]);
  useEffect(() => () => onPreview(null), [onPreview]);
  return (
    <section className="world-panel" aria-label="放在哪里">
      <h3>放在哪里</h3>
      <small>把物品拖到地点或空地。每个时代只放一处。</small>
      {list.length > 0 && (
        <label>
          道具
          <select value={chosen ?? ""} onChange={(e) => setChosen(e.target.value ? Number(e.target.value) : null)}>
            <option value="">全部道具</option>
            {list.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {moves === null ? (
        <WorldAiButton
          bookPath={bookPath}
          request={() => ({ task: "moves", input: movesInput(doc, eraId, cards, chosen) })}
          activity="帮我摆道具"
          disabled={busy || list.length === 0}
          onAnswer={(answer) => {
            const read = readMovesAnswer(answer, doc, eraId, cards, chosen);
            setMoves(read.moves);
            setUnsure(read.unsure);
            setTicked(new Set(read.moves.map((m) => m.prop)));
          }}
        >
          帮我摆
        </WorldAiButton>
      ) : (
        <>
          <ul className="world-ai-places">
            {moves.map((m) => (
              <li key={m.prop}>
                <label>
                  <input
                    type="checkbox"
                    checked={ticked.has(m.prop)}
                    onChange={() =>
                      setTicked((before) => {
                        const next = new Set(before);
                        if (!next.delete(m.prop)) next.add(m.prop);
                        return next;
                      })
                    }
                  />
                  {name(m.prop)} → {name(m.place)}
                </label>
                <small>
                  {m.why}
                  {m.leap ? ` · 猜测：${m.leap}` : ""}
                </small>
              </li>
            ))}
          </ul>
          {unsure.map((u, i) => (
            <p key={i}>待定 · {u}</p>
          ))}
          <button
            type="button"
            disabled={busy || ticked.size === 0}
            onClick={() => {
              onPlace(moves.filter((m) => ticked.has(m.prop)));
              setMoves(null);
            }}
          >
            就放这 {ticked.size} 件
          </button>
          <button type="button" onClick={() => setMoves(null)}>
            不要了
          </button>
        </>
      )}
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}
