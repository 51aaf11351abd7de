import { useState, type DragEvent } from "react";
import { CARD_DRAG_TYPE, SCOPES } from "./inspirationModel";
import type { InspirationPageState } from "./useInspirationPage";

/** The id a card drag carries, or null for a drag of anything else. */
export function draggedId(event: DragEvent): number | null {
  if (!event.dataTransfer.types.includes(CARD_DRAG_TYPE)) return null;
  const id = Number(event.dataTransfer.getData(CARD_DRAG_TYPE));
  return Number.isInteger(id) && id > 0 ? id : null;
}

/** A filter button that takes dropped cards. */
function DropButton({ pressed, label, onClick, onDropId }: { pressed: boolean; label: string; onClick: () => void; onDropId?: (id: number) => void }) {
  const [over, setOver] = useState(false);
  const takes = (e: DragEvent) => !!onDropId && e.dataTransfer.types.includes(CARD_DRAG_TYPE);
  return (
    <button
      type="button"
      aria-pressed={pressed}
      className={over ? "is-drop-target" : undefined}
      onClick={onClick}
      onDragOver={(e) => {
        if (!takes(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        setOver(false);
        const id = takes(e) ? draggedId(e) : null;
        if (id === null) return;
        e.preventDefault();
        onDropId!(id);
      }}
    >
      {label}
    </button>
  );
}

/** The filter column: the scopes, the books (drop targets) and the tags. */
export function InspirationFilters({ state }: { state: InspirationPageState }) {
  const { filters, catalog, bookPath } = state;
  return (
    <nav className="insp-filters" aria-label="灵感范围">
      <div className="insp-filter-group">
        {SCOPES.filter((s) => !s.needsBook || bookPath !== "").map((s) => (
          <DropButton
            key={s.scope}
            pressed={filters.scope === s.scope && !filters.tag}
            label={s.scope === "inbox" && catalog ? `${s.label} ${catalog.inbox}` : s.label}
            onClick={() => state.chooseScope(s.scope)}
            onDropId={s.scope === "inbox" ? (id) => state.drop(id, null) : undefined}
          />
        ))}
      </div>
      {catalog && catalog.books.length > 0 && (
        <div className="insp-filter-group" role="group" aria-label="作品">
          <h3>作品</h3>
          {catalog.books.map((b) => (
            <DropButton
              key={b.uid}
              pressed={filters.scope === "book" && filters.bookUid === b.uid && !filters.tag}
              label={b.title.trim() || "未命名"}
              onClick={() => state.chooseBook(b.uid)}
              onDropId={(id) => state.drop(id, b.uid)}
            />
          ))}
        </div>
      )}
      {catalog && catalog.tags.length > 0 && (
        <div className="insp-filter-group" role="group" aria-label="标签">
          <h3>标签</h3>
          {catalog.tags.map((tag) => (
            <DropButton key={tag} pressed={filters.tag === tag} label={"#" + tag} onClick={() => state.chooseTag(tag)} />
          ))}
        </div>
      )}
    </nav>
  );
}
