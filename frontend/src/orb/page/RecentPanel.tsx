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
          <li key={item.id}>
            <button type="button" className="orb-recent-item" onClick={() => void orb.act("library", item.id)}>
              <span className="orb-recent-body">{item.body}</span>
              <span className="orb-recent-place">{placeName(orb.catalog, item.bookUid)}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
