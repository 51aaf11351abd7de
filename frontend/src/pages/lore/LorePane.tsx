import type { Draft } from "../../bridge/api";
import { openPage } from "../../store/navigation";
import { CardEditor } from "./CardEditor";
import { saveStateLine } from "./cardSaves";
import type { LoreCards, LoreCardsState, LoreDerived } from "./loreCards";
import { RenamePanel } from "./RenamePanel";
import { UnsavedCard } from "./UnsavedCard";
import type { useRenames } from "./useRenames";
import "./lorePane.css";

interface LorePaneProps {
  lore: LoreCards;
  state: LoreCardsState;
  derived: LoreDerived;
  still: boolean;
  bookPath: string;
  draftId: number;
  screenplay: boolean;
  drafts: readonly Draft[];
  renames: ReturnType<typeof useRenames>;
  onHelp: (event: { currentTarget?: EventTarget | null }) => void;
}

/** The shown card: its editor, the rename through the book it offers, and how its saves stand. */
export function LorePane({ lore, state, derived, still, bookPath, draftId, screenplay, drafts, renames, onHelp }: LorePaneProps) {
  const { shown, lost, saveState, creating } = state;
  // Until the new card is made the pane still shows the one before: what is typed then must not rename it.
  return (
    <div className="lore-pane" inert={still || creating} data-tour-id="lore.card">
      {lost && <UnsavedCard lost={lost} onReload={() => lore.reloadLost(lost)} />}
      {shown && (
        <>
          <button type="button" className="lore-help" aria-label="设定页说明" title="设定页说明" onClick={onHelp}>
            ?
          </button>
          {renames.offer?.cardId === shown.card.id && (
            <RenamePanel
              key={`rename-${renames.offer.request}`}
              offer={renames.offer}
              drafts={drafts}
              ticks={renames.ticks}
              onTicks={renames.setTicks}
              onNeedHits={renames.needHits}
              applying={renames.applying}
              onApply={() => void renames.apply()}
              onClose={renames.close}
            />
          )}
          <CardEditor
            key={shown.opening}
            bookPath={bookPath}
            card={shown.card}
            draftId={draftId}
            screenplay={screenplay}
            mentions={shown.mentions}
            cards={derived.byId}
            onChange={(change) => lore.saves().change(shown.card.id, change)}
            onFieldsEdited={(fields) => lore.fieldsEdited(shown.card.id, fields)}
            onOpenCard={(id) => void lore.openCard(id)}
            onRename={(from, to) => renames.renamed(shown.card.id, from, to)}
            onMentions={() => lore.showAppearances({ id: shown.card.id, name: shown.card.name })}
            onRelationsPage={() => void openPage({ view: "relations", draftScope: draftId, entityId: shown.card.id })}
            onFactOverview={() => void lore.switchView("changes")}
            onDelete={() => void lore.deleteCards([shown.card.id])}
            types={derived.types}
            onChangeType={(type) => void lore.changeType([shown.card.id], type)}
            created={shown.created}
          />
          <p className="lore-save-state" aria-live="polite">
            {lost ? "" : saveStateLine(saveState)}
          </p>
        </>
      )}
    </div>
  );
}
