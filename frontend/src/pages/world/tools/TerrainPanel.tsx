// "地形": the terrain shapes in force in the era, each to edit or remove, and
// a start of each terrain drawing tool.
import type { WorldDocument } from "../../../bridge/wireWorld";
import { inForce } from "../model/document";
import { TERRAIN_LABELS, type DrawTool } from "./shapes";

const TERRAIN: readonly DrawTool[] = ["land", "wetland", "grass", "river", "ridge"];

export function TerrainPanel(props: {
  doc: WorldDocument;
  eraId: string;
  busy: boolean;
  onDraw: (tool: DrawTool) => void;
  onEdit: (featureId: string) => void;
  onRemove: (featureId: string) => void;
  onClose: () => void;
}) {
  const { doc, eraId, busy, onDraw, onEdit, onRemove, onClose } = props;
  const shapes = doc.features.filter((f) => f.role in TERRAIN_LABELS && f.shape !== "point" && inForce(f, eraId, doc.eras));
  return (
    <section className="world-panel" aria-label="地形">
      <h3>地形</h3>
      {TERRAIN.map((t) => (
        <button key={t} type="button" onClick={() => onDraw(t)}>
          ＋ {TERRAIN_LABELS[t]}
        </button>
      ))}
      <ul className="world-terrain-list">
        {shapes.map((f) => (
          <li key={f.id}>
            {f.name || TERRAIN_LABELS[f.role]}
            <button type="button" onClick={() => onEdit(f.id)}>
              编辑
            </button>
            <button type="button" disabled={busy} onClick={() => onRemove(f.id)}>
              删除
            </button>
          </li>
        ))}
      </ul>
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}
