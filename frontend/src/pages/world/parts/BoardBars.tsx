import { switchBack } from "../model/draft";
import { type WorldView } from "../page/worldView";
import { AddForm } from "../places/AddForm";
import { VersionBar } from "../versions/VersionBar";

/** The version shown, a shape left half drawn, and the form that records a card. */
export function BoardBars({ view }: { view: WorldView }) {
  const { board, shownEra, hasPlace } = view.ctx;
  const { busy, commit } = view.ctx.session;
  const { tool, setTool, setVersionShown, addForm, setAddForm, unfinished, setUnfinished } = view.ctx.ui;
  const { version } = view.shown;
  const { record } = view.actions;
  return (
    <>
      {version && (
        <VersionBar
          version={version}
          busy={busy}
          onBack={() => setVersionShown(null)}
          onSwitch={() => {
            commit((current) => ({ world: switchBack(current!, shownEra, version.id) }), "已换回，刚才的样子也留着");
            setVersionShown(null);
          }}
        />
      )}
      {unfinished.has(shownEra) && tool.kind !== "draw" && (
        <div className="world-panel" role="group" aria-label="上一次还没画完">
          <p>上一次还没画完</p>
          <button
            type="button"
            onClick={() => {
              setTool(unfinished.get(shownEra)!);
              setUnfinished((map) => {
                const next = new Map(map);
                next.delete(shownEra);
                return next;
              });
            }}
          >
            接着画
          </button>
          <button
            type="button"
            onClick={() =>
              setUnfinished((map) => {
                const next = new Map(map);
                next.delete(shownEra);
                return next;
              })
            }
          >
            放弃
          </button>
        </div>
      )}
      {addForm && (
        <AddForm
          key={addForm.spot ? addForm.spot.join(",") : "none"}
          spot={addForm.spot}
          emptyMap={!hasPlace}
          cards={board.cards}
          busy={busy}
          onRecord={record}
          onClose={() => setAddForm(null)}
        />
      )}
    </>
  );
}
