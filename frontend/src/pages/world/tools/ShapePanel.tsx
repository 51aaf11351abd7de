// The panel of a chosen region or terrain shape: its name and its removal
// from the era shown on.
import { useState } from "react";
import type { BoardCard, WorldDocument } from "../../../bridge/wireWorld";
import { RuleList } from "../rules/RuleList";
import { inForce } from "../model/document";
import { TERRAIN_LABELS } from "./shapes";
import { IconChoice } from "../icons/IconChoice";
import { isTerritory, shapeIconRole } from "../icons/icons";

export const shapeLabel = (role: string) => (role === "region" ? "范围" : (TERRAIN_LABELS[role] ?? role));

export function ShapePanel(props: {
  doc: WorldDocument;
  eraId: string;
  featureId: string;
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  onRename: (name: string) => void;
  onIcon: (icon: string | null) => void;
  onLiftRule: (rule: number) => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  const { doc, eraId, featureId, cards, busy, onRename, onIcon, onLiftRule, onRemove, onClose } = props;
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
      <IconChoice
        role={shapeIconRole(feature)}
        current={feature.icon ?? null}
        reach={isTerritory(feature) ? "仅这片地界" : "从本时代起"}
        busy={busy}
        onChoose={onIcon}
      />
      <RuleList doc={doc} eraId={eraId} target={{ kind: "shape", feature: feature.id }} cards={cards} busy={busy} onLift={onLiftRule} />
      <button type="button" disabled={busy} onClick={onRemove}>
        删除{label}
      </button>
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}
