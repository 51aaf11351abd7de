import { cardSpot } from "../board";
import { DiffList } from "../eras/DiffList";
import { roleOf } from "../page/pageState";
import { type WorldView } from "../page/worldView";
import { CardList } from "../places/CardList";

/** The cards beside the map, or the differences from the era before. */
export function CardsAside({ view }: { view: WorldView }) {
  const { board, doc, shownEra, cards } = view.ctx;
  const { busy } = view.ctx.session;
  const { newName, setNewName, chosen, setChosen, diff, setDiff, setMark, setGoTo, setAddForm, cardsOpen, setCardsOpen, setDragHint, setRefusedDrop } =
    view.ctx.ui;
  const { refuse, armNew, onNameKey } = view.actions;
  const { dropCard, dragHintAt } = view.map;
  return (
    <>
      {diff !== null ? (
        <aside className="world-cards">
          <DiffList
            doc={doc}
            era={shownEra}
            cards={cards}
            showing={diff}
            onShow={setDiff}
            onMark={(at) => (at ? setMark(at) : refuse("这个变化没有对应的地图位置。"))}
            onClose={() => {
              setDiff(null);
              setMark(null);
            }}
          />
        </aside>
      ) : cardsOpen ? (
        <aside className="world-cards world-card-list" aria-label="设定卡">
          <button type="button" className="world-cards-close" title="收起设定卡" onClick={() => setCardsOpen(false)}>
            ‹
          </button>
          <div className="world-new-place">
            <input
              aria-label="新地点名"
              placeholder="记一处新地点"
              value={newName}
              maxLength={80}
              onChange={(e) => setNewName(e.target.value)}
              onKeyDown={onNameKey}
            />
            <button type="button" disabled={!newName.trim() || busy} onClick={armNew}>
              标上图
            </button>
          </div>
          <button type="button" className="world-add-card" disabled={busy} onClick={() => setAddForm({ spot: null })}>
            ＋ 记一条
          </button>
          <CardList
            doc={doc}
            era={shownEra}
            cards={board.cards}
            chosen={chosen}
            busy={busy}
            onChoose={(c) => {
              setChosen(c.id);
              const role = roleOf(c);
              const at = role && cardSpot(doc, role, c.id, shownEra);
              if (at) setGoTo({ at });
            }}
            onDrop={dropCard}
            onDragOver={(card, x, y) => {
              setRefusedDrop(null);
              setDragHint(dragHintAt(card, x, y));
            }}
            onDragEnd={() => setDragHint(null)}
          />
        </aside>
      ) : null}
    </>
  );
}
