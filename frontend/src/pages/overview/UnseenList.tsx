import type { OverviewRow } from "../../bridge/wireHome";
import type { useCardPeek } from "../../components/CardPeek";
import type { Selection } from "./AppearanceGrid";

/** The people not yet seen in the text, as a plain list of names. */
export function UnseenList({
  rows,
  peek,
  onSelect,
}: {
  rows: OverviewRow[];
  peek: ReturnType<typeof useCardPeek>["bind"];
  onSelect: (next: Selection, element?: HTMLElement, pointer?: boolean) => void;
}) {
  return (
    <ul className="overview-unseen">
      {rows.map((row) => (
        <li key={row.entityId}>
          <button type="button" {...peek(row.entityId)} onClick={(e) => onSelect({ kind: "person", entityId: row.entityId }, e.currentTarget, e.detail > 0)}>
            {row.name}
            {row.storyRole && <small>{row.storyRole}</small>}
          </button>
        </li>
      ))}
    </ul>
  );
}
