import { type WorldView } from "../page/worldView";
import { CardEditor } from "../places/CardEditor";
import { CardPanel } from "../places/CardPanel";
import { DraftPanel } from "../versions/DraftPanel";

/** The open what-if draft, or the chosen card. */
export function SidePanel({ view }: { view: WorldView }) {
  const { bookPath, board, doc, shownEra, cards } = view.ctx;
  const { busy, commit, submitCard } = view.ctx.session;
  const { chosen, setChosen, whatIf, setWhatIf, typed, setTyped, draftOpen, setDraftOpen, preview, setPreview } = view.ctx.ui;
  const { sim } = view.shown;
  const { refuse, asSim, writeDraftIn, panelActions } = view.actions;
  return (
    <>
      {sim && draftOpen ? (
        <aside className="world-side">
          <DraftPanel
            bookPath={bookPath}
            doc={doc}
            draft={sim}
            board={board}
            cards={cards}
            busy={busy}
            preview={preview}
            onPreview={setPreview}
            actions={{
              save: (draft) => commit((current) => ({ world: current, sim: asSim(draft) }), "草稿已保存，正式设定没有改动"),
              write: writeDraftIn,
              drop: () => commit((current) => ({ world: current, sim: null }), "已收起预演，正式设定没变"),
              close: () => setDraftOpen(false),
              refuse,
            }}
          />
        </aside>
      ) : (
        chosen !== null && (
          <aside className="world-side">
            <CardPanel
              doc={doc}
              era={shownEra}
              cards={cards}
              cardId={chosen}
              nextId={board.nextId}
              busy={busy}
              whatIf={whatIf}
              onWhatIf={setWhatIf}
              actions={panelActions}
              editor={
                <CardEditor
                  key={chosen}
                  bookPath={bookPath}
                  cardId={chosen}
                  stamp={board.stamp}
                  cards={board.cards}
                  typed={typed.get(chosen)}
                  busy={busy}
                  onType={(name) =>
                    setTyped((now) => {
                      const next = new Map(now);
                      if (name === null) next.delete(chosen);
                      else next.set(chosen, name);
                      return next;
                    })
                  }
                  onSubmit={submitCard}
                />
              }
            />
            <button type="button" className="world-side-close" onClick={() => setChosen(null)}>
              关上
            </button>
          </aside>
        )
      )}
    </>
  );
}
