import type { BoardCard } from "../../../bridge/wireWorld";
import type { Point, WorldDocument } from "../model/document";
import { eraDifferences } from "./differences";

/** "时代差异": every difference of the chosen era from the one before, in place of the card list. */
export function DiffList(props: {
  doc: WorldDocument;
  era: string;
  cards: ReadonlyMap<number, BoardCard>;
  showing: "before" | "after";
  onShow: (side: "before" | "after") => void;
  onMark: (at: Point | null) => void;
  onClose: () => void;
}) {
  const { doc, era, cards, showing, onShow, onMark, onClose } = props;
  const at = doc.eras.findIndex((e) => e.id === era);
  const earlier = at > 0 ? doc.eras[at - 1] : null;
  const list = earlier ? eraDifferences(doc, earlier.id, era, cards) : [];
  return (
    <section className="world-diff" aria-label="时代差异">
      <h3>时代差异</h3>
      {earlier && (
        <div className="world-place-buttons">
          <button type="button" aria-pressed={showing === "before"} onClick={() => onShow("before")}>
            看前 · {earlier.title}
          </button>
          <button type="button" aria-pressed={showing === "after"} onClick={() => onShow("after")}>
            看后 · {doc.eras[at].title}
          </button>
        </div>
      )}
      {list.length === 0 ? (
        <p>与上一个时代相比没有变化。</p>
      ) : (
        <ul>
          {list.map((d) => (
            <li key={`${d.state}:${d.title}:${d.was}`}>
              <button type="button" onClick={() => onMark(d.at)}>
                <span>
                  {d.state} · {d.title}
                </span>
                <small>
                  {d.was} → {d.now}
                </small>
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" onClick={onClose}>
        回设定卡
      </button>
    </section>
  );
}
