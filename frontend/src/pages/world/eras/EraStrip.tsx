import { useState } from "react";
import type { BoardCard } from "../../../bridge/wireWorld";
import type { WorldDocument } from "../model/document";
import { differenceCounts, eraDifferences } from "./differences";
import { usePointerDrag } from "../pointerDrag";
import "./eras.css";

/**
 * The eras in story order. The chosen one can be dragged to another place,
 * or moved a step with "前移" / "后移"; beside it, how it differs from the
 * era before and the looks it kept.
 */
export function EraStrip(props: {
  doc: WorldDocument;
  era: string;
  cards: ReadonlyMap<number, BoardCard>;
  canMove: boolean;
  onChoose: (id: string) => void;
  onMove: (id: string, target: number) => void;
  onDifferences: () => void;
  onVersion: (id: string) => void;
}) {
  const { doc, era, cards, canMove, onChoose, onMove, onDifferences, onVersion } = props;
  const [over, setOver] = useState<number | null>(null);
  const [listing, setListing] = useState(false);
  const at = doc.eras.findIndex((e) => e.id === era);
  const previous = at > 0 ? doc.eras[at - 1].id : null;
  const counts = previous ? differenceCounts(eraDifferences(doc, previous, era, cards)) : null;
  // Offered once their routes are read.
  const kept = doc.versions.filter((v) => v.era === era && v.routes);

  const slotAt = (x: number, y: number): number | null => {
    const el = document.elementFromPoint(x, y)?.closest("[data-era-slot]");
    return el ? Number(el.getAttribute("data-era-slot")) : null;
  };
  const drag = usePointerDrag<string>({
    enabled: canMove,
    onMove: (_, x, y) => setOver(slotAt(x, y)),
    onDrop: (id, x, y) => {
      const target = slotAt(x, y);
      if (target !== null) onMove(id, target);
    },
    onEnd: () => setOver(null),
  });

  return (
    <>
      {doc.eras.map((e, i) => (
        <button
          key={e.id}
          type="button"
          data-era-slot={i}
          className={over === i ? "world-era-over" : undefined}
          aria-pressed={e.id === era}
          title={canMove ? "拖到新的位置" : undefined}
          {...drag.handlers(e.id)}
          onClick={() => {
            if (!drag.wasDragged()) onChoose(e.id);
          }}
        >
          {e.title}
          {e.when ? <small>{e.when}</small> : null}
        </button>
      ))}
      <span className="world-sep" />
      <button type="button" disabled={!canMove || at <= 0} onClick={() => onMove(era, at - 1)}>
        前移
      </button>
      <button type="button" disabled={!canMove || at >= doc.eras.length - 1} onClick={() => onMove(era, at + 1)}>
        后移
      </button>
      {doc.eras.length > 1 && (
        <select aria-label="移到第几位" value="" disabled={!canMove} onChange={(ev) => ev.target.value && onMove(era, Number(ev.target.value))}>
          <option value="">移到…</option>
          {doc.eras.map((e, i) => (
            <option key={e.id} value={i} disabled={i === at}>
              移到第 {i + 1} 位
            </option>
          ))}
        </select>
      )}
      <span className="world-era-diff">
        {counts === null
          ? "故事最早的时代，没有上一个时代"
          : counts.新增 + counts.更改 + counts.消失 === 0
            ? "与上一个时代相比没有变化"
            : `新增 ${counts.新增} · 更改 ${counts.更改} · 消失 ${counts.消失}`}
      </span>
      {counts !== null && (
        <button type="button" onClick={onDifferences}>
          查看详细清单 ›
        </button>
      )}
      {kept.length > 0 && (
        <span className="world-kept">
          <button type="button" aria-expanded={listing} onClick={() => setListing(!listing)}>
            留着 {kept.length} 份以前的
          </button>
          {listing && (
            <ul className="world-kept-list">
              {kept.map((v) => (
                <li key={v.id}>
                  <button
                    type="button"
                    onClick={() => {
                      setListing(false);
                      onVersion(v.id);
                    }}
                  >
                    {v.title}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </span>
      )}
    </>
  );
}
