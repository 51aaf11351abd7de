import { useState } from "react";
import type { EntityCard, EntitySummary } from "../../bridge/api";
import { typeLabel } from "./loreList";

/**
 * The shown card as the back end answered it, with its notes editable; the
 * card editor takes this pane's place. It is built afresh for each opening,
 * so a save's answer does not reset what is being typed.
 */
export function CardView(props: {
  card: EntityCard;
  mentions: number | null;
  names: ReadonlyMap<number, EntitySummary>;
  onNotes: (notes: string) => void;
  onDelete: () => void;
}) {
  const { card, mentions, names, onNotes, onDelete } = props;
  const nameOf = (id: number) => names.get(id)?.name ?? "（已删除）";
  return (
    <article className="lore-card" aria-label={card.name}>
      <header className="lore-card-head">
        <h2 className="lore-card-name">{card.name}</h2>
        <span className="lore-card-type">{typeLabel(card.type)}</span>
        {card.source === "ai" && <span className="lore-card-type">AI 整理的</span>}
      </header>
      {card.aliases.length > 0 && <p className="lore-card-line">也叫 {card.aliases.join("、")}</p>}
      {card.fields.length > 0 && (
        <dl className="lore-card-fields">
          {card.fields.map((f, i) => (
            <div key={i} className="lore-card-field">
              <dt>{f.key}</dt>
              <dd>
                {f.value}
                {f.fromTitle && f.value && <span className="lore-card-since">{f.fromTitle}起</span>}
              </dd>
            </div>
          ))}
        </dl>
      )}
      {card.links.length > 0 && (
        <section className="lore-card-section" aria-label="关系">
          <h3>关系</h3>
          <ul>
            {card.links.map((l, i) => (
              <li key={l.id ?? `n${i}`}>
                {l.field} · {nameOf(l.targetId)}
                {l.label && `（${l.label}）`}
              </li>
            ))}
          </ul>
        </section>
      )}
      {card.backlinks.length > 0 && (
        <section className="lore-card-section" aria-label="别处提到">
          <h3>别处提到</h3>
          <ul>
            {card.backlinks.map((b, i) => (
              <li key={i}>
                {b.sourceName} · {b.field}
                {b.label && `（${b.label}）`}
              </li>
            ))}
          </ul>
        </section>
      )}
      <section className="lore-card-section" aria-label="备注">
        <h3>
          备注 <span className="lore-card-hint">不发给 AI</span>
        </h3>
        <NotesField initial={card.notes} onChange={onNotes} />
      </section>
      <footer className="lore-card-foot">
        {mentions !== null && mentions > 0 && <span>全书提到 {mentions} 次</span>}
        <button type="button" className="lore-card-delete" onClick={onDelete}>
          删除
        </button>
      </footer>
    </article>
  );
}

/** The notes as typed: kept here, so the answer of a save never moves the caret. */
function NotesField({ initial, onChange }: { initial: string; onChange: (notes: string) => void }) {
  const [text, setText] = useState(initial);
  return (
    <textarea
      className="lore-card-notes"
      aria-label="备注"
      value={text}
      rows={4}
      onChange={(e) => {
        setText(e.target.value);
        onChange(e.target.value);
      }}
    />
  );
}
