// The panel of a chosen region or terrain shape: its name and its removal
// from the era shown on.
import { useState } from "react";
import type { WorldDocument } from "../../../bridge/wireWorld";
import { inForce } from "../model/document";
import { TERRAIN_LABELS } from "./shapes";

export const shapeLabel = (role: string) => (role === "region" ? "范围" : (TERRAIN_LABELS[role] ?? role));

export function ShapePanel(props: {
  doc: WorldDocument;
  eraId: string;
  featureId: string;
  busy: boolean;
  onRename: (name: string) => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  const { doc, eraId, featureId, busy, onRename, onRemove, onClose } = props;
  const feature = doc.features.find((f) => f.id === featureId && inForce(f, eraId, doc.eras));
  const [name, setName] = useState(feature?.name ?? "");
  if (!feature) return null;
  const label = shapeLabel(feature.role);
  return (
    <section className="world-panel" aria-label={`编辑${label}`}>
      <h3>编辑{label}</h3>
      <small>拖动圆点改轮廓，双击加点。</small>
      <label>
        名称
        <input
          value={name}
          maxLength={40}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => {
            if (name.trim() !== feature.name) onRename(name);
          }}
        />
      </label>
      <button type="button" disabled={busy} onClick={onRemove}>
        删除{label}
      </button>
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}
