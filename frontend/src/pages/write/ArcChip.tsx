import { arcColorIndex } from "./arcs";
import { arcLabel, type ArcMap } from "./catalogue";

/** The open chapter's arc above the editor; it opens the arc picker. */
export function ArcChip({ arcs, arcId, onOpen }: { arcs: ArcMap; arcId: number | null; onOpen: () => void }) {
  const arc = arcId === null ? undefined : arcs[arcId];
  return (
    <div className={arc ? `arc-chip arc-color-${arcColorIndex(arc)}` : "arc-chip"} data-tour-id="write.arc">
      <button type="button" onClick={onOpen}>
        {arc && <span className="arc-dot" aria-hidden="true" />}
        <span className="arc-chip-label">{arc ? `篇章：${arcLabel(arcs, arc.id)}` : "＋ 设篇章"}</span>
      </button>
    </div>
  );
}
