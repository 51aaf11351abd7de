import type { ItemSummary } from "../../bridge/wireOrb";
import { placeName, type OrbController } from "./orbController";

/** The latest captures; one opens in the library. */
export function RecentPanel({ orb, items }: { orb: OrbController; items: ItemSummary[] }) {
  return (
    <section className="orb-recent" aria-label="最近收录">
      <h2 className="orb-panel-title">最近收录</h2>
      {items.length === 0 ? <p className="orb-empty">还没有收录</p> : null}
      <ul>
        {items.map((item) => (
          <li key={item.id} className="orb-recent-row">
            <button type="button" className="orb-recent-item" onClick={() => void orb.act("library", item.id)}>
              <span className="orb-recent-body">{item.body}</span>
              <span className="orb-recent-place">{item.pending ? "待追加" : placeName(orb.catalog, item.bookUid)}</span>
            </button>
            <button type="button" className="orb-quiet-button" aria-label={"补充：" + item.body} onClick={() => void orb.openNote(item.id)}>
              补充
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
