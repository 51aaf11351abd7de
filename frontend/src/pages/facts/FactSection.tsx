import { useMemo, useState } from "react";
import { FactTimeline, type FactCard } from "./FactTimeline";

/** The card editor's section with that card's lanes, closed until asked for. */
export function FactSection(props: {
  bookPath: string;
  draftId: number;
  screenplay: boolean;
  cardId: number;
  cards: ReadonlyMap<number, FactCard>;
  onOverview?: () => void;
}) {
  const [open, setOpen] = useState(false);
  const title = props.screenplay ? "随集变化" : "随章变化";
  const { cards: all } = props;
  const cards = useMemo(() => [...all.values()].map(({ id, name, type }) => ({ id, name, type })), [all]);
  return (
    <section className="lore-card-section fact-section" aria-label={title}>
      <h3>
        {title}
        <button
          type="button"
          className="button fact-section-toggle"
          aria-expanded={open}
          aria-label={open ? `${title}，收起` : `${title}，查看状态条`}
          onClick={() => setOpen(!open)}
        >
          {open ? "收起状态条" : "查看状态条"}
        </button>
      </h3>
      {open && (
        <FactTimeline
          bookPath={props.bookPath}
          draftId={props.draftId}
          screenplay={props.screenplay}
          cards={cards}
          firstCard={props.cardId}
          inline
          onOverview={props.onOverview}
        />
      )}
    </section>
  );
}
