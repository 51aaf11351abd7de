// The add form: "记一条" for any card, "标地点" for a place at the spot the
// point tool chose. Enter records unless an input method is composing.
import { useId, useState } from "react";
import type { BoardCard, Point } from "../../../bridge/wireWorld";
import { ADD_TYPES, type AddType } from "./addCard";
import { MAX_CARD_NAME } from "./relations";

export function AddForm(props: {
  spot: Point | null;
  /** The map has no place yet: a card may be recorded without one. */
  emptyMap: boolean;
  cards: readonly BoardCard[];
  busy: boolean;
  onRecord: (type: AddType, name: string, spot: Point | null) => void;
  onClose: () => void;
}) {
  const { spot, emptyMap, cards, busy, onRecord, onClose } = props;
  const [type, setType] = useState<AddType>("place");
  const [name, setName] = useState("");
  const listId = useId();
  const title = spot ? "标地点" : "记一条";
  const record = (at: Point | null) => {
    if (name.trim() && !busy) onRecord(at ? "place" : type, name, at);
  };
  return (
    <section className="world-panel world-add" aria-label={title}>
      <h3>{title}</h3>
      {!spot && (
        <div role="radiogroup" aria-label="类型">
          {ADD_TYPES.map((t) => (
            <button key={t.type} type="button" role="radio" aria-checked={type === t.type} onClick={() => setType(t.type)}>
              {t.label}
            </button>
          ))}
        </div>
      )}
      <label>
        名字
        <input
          autoFocus
          list={listId}
          maxLength={MAX_CARD_NAME}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) record(spot);
          }}
        />
      </label>
      <datalist id={listId}>
        {cards.map((c) => (
          <option key={c.id} value={c.name} />
        ))}
      </datalist>
      <button type="button" disabled={busy || !name.trim()} onClick={() => record(spot)}>
        记下
      </button>
      {spot && emptyMap && (
        <button type="button" disabled={busy || !name.trim()} onClick={() => record(null)}>
          先不放，只记设定
        </button>
      )}
      <button type="button" onClick={onClose}>
        取消
      </button>
    </section>
  );
}
