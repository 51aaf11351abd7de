import type { InspirationCatalog, InspirationItem } from "../../bridge/wireInspiration";
import { assetUrl, cardLines, CARD_DRAG_TYPE, emptyNotice } from "./inspirationModel";
import type { InspirationPageState } from "./useInspirationPage";

function Card({ item, catalog, pressed, onSelect }: { item: InspirationItem; catalog: InspirationCatalog | null; pressed: boolean; onSelect: () => void }) {
  const lines = cardLines(item, catalog);
  const live = item.deletedAt === null;
  return (
    <li>
      <button
        type="button"
        className="insp-card"
        aria-pressed={pressed}
        draggable={live}
        onClick={onSelect}
        onDragStart={(e) => {
          e.dataTransfer.setData(CARD_DRAG_TYPE, String(item.id));
          e.dataTransfer.effectAllowed = "move";
        }}
      >
        {item.thumbnailPath && <img className="insp-card-picture" src={assetUrl(item.thumbnailPath)} alt="" />}
        <span className="insp-card-main">{lines.main}</span>
        <span className="insp-card-meta">{lines.meta}</span>
        {lines.source && <span className="insp-card-source">{lines.source}</span>}
        {lines.tags && <span className="insp-card-tags">{lines.tags}</span>}
      </button>
    </li>
  );
}

/** The list of cards, or what stands in its place: the loading line, an error, the empty message. */
export function InspirationCards({ state }: { state: InspirationPageState }) {
  const { list, filters, search, range, catalog, selected } = state;
  const trash = filters.scope === "trash";
  let body;
  if (!list) body = <p className="insp-wait">正在读取灵感…</p>;
  else if (list.error)
    body = (
      <p className="insp-failed" role="alert">
        {list.error}
        <button type="button" className="link" onClick={state.bump}>
          重试
        </button>
      </p>
    );
  else if (list.items.length === 0) {
    const notice = emptyNotice(filters, search, list.elsewhere, range);
    body = (
      <div className="insp-empty">
        <p>{notice.text}</p>
        {notice.toAll && (
          <button type="button" onClick={state.toAll}>
            去全部里看
          </button>
        )}
      </div>
    );
  } else
    body = (
      <>
        <ul className="insp-cards" aria-label="灵感">
          {list.items.map((item) => (
            <Card key={item.id} item={item} catalog={catalog} pressed={selected === item.id} onSelect={() => state.select(item.id)} />
          ))}
        </ul>
        {list.more && (
          <button type="button" className="insp-more" disabled={state.loadingMore} onClick={() => void state.loadMore()}>
            加载更多
          </button>
        )}
      </>
    );
  return (
    <section className="insp-list" aria-label="灵感列表">
      {trash && <p className="insp-trash-note">回收站保留 30 天。恢复后会回到原来的作品或收件箱。</p>}
      {body}
    </section>
  );
}
