// Where the map places its people, computed again only when the texts of the
// layout's inputs change.
import { useMemo } from "react";
import type { RelationCastEntry } from "../../../bridge/wireRelations";
import { layoutMap, type Layout, type LayoutKind, type LinePair } from "../mapLayout";
import type { MapPair } from "../relationModel";
import type { Faction } from "./factionLayout";
import type { Point } from "./geometry";
import { InputMemo } from "./memo";

const layouts = new InputMemo<Layout>(8);

/** What the map's props tell the layout. */
export interface PlacementInput {
  people: RelationCastEntry[];
  shown: MapPair[];
  allLines: LinePair[];
  layout: LayoutKind;
  manual: Map<string, Point>;
  compact: 0 | 1 | 2;
  factions: ReadonlyMap<string, Faction[]>;
}

export function useMapPlacement(props: PlacementInput): { shownKeys: Set<string>; placed: Layout } {
  const { people, shown, layout, manual, compact, factions } = props;
  const shownKeys = useMemo(() => {
    const keys = new Set<string>();
    for (const p of shown) keys.add(p.pair.a.key).add(p.pair.b.key);
    return keys;
  }, [shown]);
  // The faction layout takes the first faction of each person shown; it moves only when that changes.
  const firstFaction = useMemo(() => {
    const m = new Map<string, Faction>();
    for (const [k, fs] of factions) if (fs[0]) m.set(k, fs[0]);
    return m;
  }, [factions]);
  const shownLines = useMemo(() => shown.map((p): LinePair => [p.pair.a.key, p.pair.b.key]), [shown]);
  const placeKeys = useMemo(() => {
    const everyone = people.map((p) => p.key);
    return layout === "auto" ? everyone : everyone.filter((k) => shownKeys.has(k));
  }, [people, layout, shownKeys]);
  const placeKeysText = placeKeys.join("\n");
  const linesText = (layout === "auto" ? props.allLines : shownLines).map((l) => l.join("\n")).join("\n\n");
  const factionText = layout === "faction" ? [...firstFaction].map(([k, f]) => k + "=" + f.id + f.name).join(";") : "";
  // Layout by the texts of its inputs: a new but equal list, or a layout shown before, places nobody again.
  const manualText = useMemo(() => JSON.stringify([...manual]), [manual]);
  const placed = useMemo(
    () =>
      layouts.get([layout, compact, people.length, manualText, factionText, placeKeysText, linesText].join("\u0000"), () =>
        layoutMap({
          kind: layout,
          people: placeKeys,
          lines: layout === "auto" ? props.allLines : shownLines,
          compact,
          manual,
          allCount: people.length,
          factions: firstFaction,
        }),
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [layout, placeKeysText, linesText, factionText, manualText, compact, people.length],
  );
  return { shownKeys, placed };
}
