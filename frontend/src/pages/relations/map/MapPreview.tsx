import { memo, useEffect, useSyncExternalStore } from "react";
import type { RelationCastEntry, RelationChapter } from "../../../bridge/wireRelations";
import type { MapPair } from "../relationModel";
import type { Faction } from "./factionLayout";
import type { HoverStore } from "./hover";
import { pairPreview, personPreview, type PairPreviewRow, type PersonPreview } from "./preview";

/** "人物速览": who the person is and the pairs it stands in. */
export function PersonPreviewCard(props: {
  preview: PersonPreview;
  onPickPair: (key: string) => void;
  onOpenCard: (() => void) | null;
  /** False while the factions are still being read. */
  factionsKnown?: boolean;
}) {
  const { preview } = props;
  return (
    <aside className="relmap-preview" aria-label="人物速览">
      <h3>
        人物速览 · {preview.name}
        {preview.storyRole && <small>{preview.storyRole}</small>}
      </h3>
      <p>{preview.factions.length > 0 ? preview.factions.join("、") : props.factionsKnown === false ? "正在读取所属势力…" : "未分阵营"}</p>
      <p>{preview.direct}</p>
      <ul>
        {preview.rows.map((row) => (
          <li key={row.pairKey}>
            <button type="button" onClick={() => props.onPickPair(row.pairKey)}>
              {row.other} · {row.kinds}
            </button>
          </li>
        ))}
      </ul>
      {props.onOpenCard && (
        <button type="button" className="relmap-preview-link" onClick={props.onOpenCard}>
          打开人物卡 ↗
        </button>
      )}
    </aside>
  );
}

/** "关系速览": each identity relation of the pair with its source, span and statements. */
export function PairPreviewCard(props: { names: [string, string]; rows: PairPreviewRow[] | null; onEdit: () => void; onOpen: () => void }) {
  return (
    <aside className="relmap-preview" aria-label="关系速览">
      <h3>
        关系速览 · {props.names[0]} 与 {props.names[1]}
      </h3>
      {props.rows === null && <p role="status">正在读取关系变化…</p>}
      <ul>
        {(props.rows ?? []).map((row, i) => (
          <li key={i}>
            <strong>{row.kind}</strong> <span className="relmap-preview-source">{row.source}</span> {row.when}
            {row.statements.map((s) => (
              <span key={s} className="relmap-preview-statement">
                {s}
              </span>
            ))}
          </li>
        ))}
      </ul>
      <div className="relmap-preview-actions">
        <button type="button" onClick={props.onEdit}>
          编辑关系…
        </button>
        <button type="button" onClick={props.onOpen}>
          看完整变化 →
        </button>
      </div>
    </aside>
  );
}

/** What the map knows of its people and pairs, and what a preview can lead to. */
export interface MapPreviewData {
  people: RelationCastEntry[];
  shown: MapPair[];
  /** Each person's factions at the chosen chapter, first one first. */
  factions: Map<string, Faction[]>;
  /** False while the factions are not read yet; a person's preview then asks for them. */
  factionsKnown?: boolean;
  onWantFactions?: () => void;
  selectedPair: string | null;
  focusKey: string | null;
  ordinal: number;
  unit: string;
  chapters: Map<number, RelationChapter>;
  /** While the pairs' history is on its way: a pair's preview, which says when each relation began, waits for it. */
  historyPending?: boolean;
  onPickPair: (key: string) => void;
  onOpenPair: (key: string) => void;
  onEditPair: (key: string) => void;
  onOpenCard: (entityId: number) => void;
}

export interface MapPreviewProps extends MapPreviewData {
  hover: HoverStore;
}

/** The preview of what is hovered, else of the selected pair or the focused person; a hover redraws only this. */
export const MapPreview = memo(function MapPreview(props: MapPreviewProps) {
  const hover = useSyncExternalStore(props.hover.subscribe, props.hover.get);
  const of =
    hover ??
    (props.selectedPair ? { kind: "pair" as const, key: props.selectedPair } : props.focusKey ? { kind: "person" as const, key: props.focusKey } : null);
  const { factionsKnown, onWantFactions } = props;
  const asksFactions = of?.kind === "person" && factionsKnown === false;
  useEffect(() => {
    if (asksFactions) onWantFactions?.();
  }, [asksFactions, onWantFactions]);
  if (of?.kind === "person") {
    const person = props.people.find((p) => p.key === of.key);
    if (!person) return null;
    const names = (props.factions.get(person.key) ?? []).map((f) => f.name);
    return (
      <PersonPreviewCard
        preview={personPreview(person.key, person, props.shown, names)}
        factionsKnown={factionsKnown}
        onPickPair={props.onPickPair}
        onOpenCard={person.entityId === null ? null : () => props.onOpenCard(person.entityId!)}
      />
    );
  }
  if (of?.kind === "pair") {
    const p = props.shown.find((s) => s.pair.key === of.key);
    if (!p) return null;
    return (
      <PairPreviewCard
        names={[p.pair.a.name, p.pair.b.name]}
        rows={props.historyPending ? null : pairPreview(p.pair, p.identities, props.ordinal, props.chapters, props.unit)}
        onEdit={() => props.onEditPair(p.pair.key)}
        onOpen={() => props.onOpenPair(p.pair.key)}
      />
    );
  }
  return null;
});
