// "定比例": a length measured on the map and the distance it stands for in
// the story, with every route's length before and after.
import { useState } from "react";
import type { BoardCard, WorldDocument, WorldScale } from "../../../bridge/wireWorld";
import { MAX_UNIT, readScale, SCALE_PROBLEM, scaleRows, startingDistance } from "./roads";

/** The map length a scale panel proposes without measuring: 100 pixels at the zoom shown. */
export const unmeasured = (zoom: number) => 100 / zoom;

export function ScalePanel(props: {
  doc: WorldDocument;
  eraId: string;
  measured: number;
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  onMeasure: () => void;
  onConfirm: (scale: WorldScale) => void;
  onClose: () => void;
}) {
  const { doc, eraId, measured, cards, busy, onMeasure, onConfirm, onClose } = props;
  const scale = doc.map.scale ?? null;
  const [distance, setDistance] = useState(() => startingDistance(measured, scale));
  const [unit, setUnit] = useState(scale?.unit ?? "里");
  const next = readScale(distance, unit, measured);
  const rows = next ? scaleRows(doc, eraId, next, cards) : [];
  return (
    <section className="world-panel" aria-label="定比例">
      <h3>定比例</h3>
      <p>图上这一截，在故事里有多远？</p>
      <button type="button" onClick={onMeasure}>
        在图上点两处
      </button>
      <label>
        实际距离
        <input inputMode="decimal" value={distance} onChange={(e) => setDistance(e.target.value)} />
      </label>
      <label>
        单位
        <input value={unit} maxLength={MAX_UNIT} onChange={(e) => setUnit(e.target.value)} />
      </label>
      {next ? (
        <ul className="world-scale-rows">
          {rows.map((r) => (
            <li key={r.id}>
              {r.title} {r.was} → {r.now}
            </li>
          ))}
        </ul>
      ) : (
        <p>{SCALE_PROBLEM}</p>
      )}
      <button type="button" disabled={busy || !next} onClick={() => next && onConfirm(next)}>
        确定比例
      </button>
      <button type="button" onClick={onClose}>
        取消
      </button>
    </section>
  );
}
