// Faction membership of the map's people at a chapter: the faction links of
// each person card from the facts timeline, named from the card list.
import { useEffect, useMemo, useState } from "react";
import { api, errorText } from "../../../bridge";
import { factsApi, type TimelineEntity } from "../../../bridge/wireFacts";
import type { RelationCastEntry } from "../../../bridge/wireRelations";
import { inForce, isFactionLane } from "../../facts/timelineModel";
import { keptReads } from "../../../store/keptReads";
import { networkMayHaveChanged } from "../space/readCache";
import type { Faction } from "./factionLayout";

export interface FactionData {
  entities: TimelineEntity[];
  cards: Map<number, { type: string; name: string }>;
}

/** Each person's faction ids and names at the ordinal, in the order of their lanes. */
export function membershipAt(data: FactionData, people: RelationCastEntry[], ordinal: number): Map<string, Faction[]> {
  const kindOf = (id: number) => data.cards.get(id)?.type;
  const byEntity = new Map(data.entities.map((e) => [e.id, e]));
  const out = new Map<string, Faction[]>();
  for (const person of people) {
    const entity = person.entityId === null ? undefined : byEntity.get(person.entityId);
    if (!entity) continue;
    const seen = new Set<number>();
    const list: Faction[] = [];
    for (const lane of entity.lanes) {
      if (!isFactionLane(entity, lane, kindOf)) continue;
      for (const s of inForce(lane, Math.max(1, ordinal))) {
        const id = s.row.targetId;
        const card = id === null ? undefined : data.cards.get(id);
        if (id === null || !card || card.type !== "faction" || seen.has(id)) continue;
        seen.add(id);
        list.push({ id, name: card.name });
      }
    }
    if (list.length > 0) out.set(person.key, list);
  }
  return out;
}

/** A stable text of who belongs where, so the layout only moves when membership changes. */
export const membershipKey = (m: Map<string, Faction[]>) =>
  [...m]
    .map(([k, fs]) => k + "=" + fs.map((f) => f.id + ":" + f.name).join(","))
    .sort()
    .join(";");

// Kept across visits under the draft and the people asked for; dropped on any change the network read is dropped on.
export const keptFactions = keptReads<FactionData>(networkMayHaveChanged);

export type FactionState = { phase: "idle" } | { phase: "loading" } | { phase: "ready"; data: FactionData } | { phase: "failed"; text: string };

/** Reads the membership data while `wanted`; reads again on `revision` or `retry`. */
export function useFactionData(
  bookPath: string,
  draftId: number | null,
  people: RelationCastEntry[],
  wanted: boolean,
  revision: number,
): [FactionState, () => void] {
  const ids = useMemo(() => [...new Set(people.flatMap((p) => (p.entityId === null ? [] : [p.entityId])))].sort((a, b) => a - b), [people]);
  const idsKey = ids.join(",");
  const keyOf = `${draftId}\n${idsKey}`;
  const [state, setState] = useState<FactionState>(() => {
    const kept = draftId === null ? null : keptFactions.kept(bookPath, keyOf);
    return kept ? { phase: "ready", data: kept } : { phase: "idle" };
  });
  const [retries, setRetries] = useState(0);
  useEffect(() => {
    if (!wanted || draftId === null) return;
    const kept = keptFactions.kept(bookPath, keyOf);
    if (kept) {
      setState((s) => (s.phase === "ready" && s.data === kept ? s : { phase: "ready", data: kept }));
      return;
    }
    let live = true;
    const mark = keptFactions.mark();
    setState((s) => (s.phase === "ready" ? s : { phase: "loading" }));
    Promise.all([factsApi.timeline(bookPath, draftId, ids), api.listEntities(bookPath, draftId)]).then(
      ([timeline, cards]) => {
        const data = { entities: timeline.entities, cards: new Map(cards.map((c) => [c.id, { type: c.type, name: c.name }])) };
        keptFactions.keep(bookPath, keyOf, data, mark);
        if (live) setState({ phase: "ready", data });
      },
      (failure) => live && setState({ phase: "failed", text: errorText(failure) }),
    );
    return () => {
      live = false;
    };
    // The ids are read through their key, so a new but equal list reads nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, draftId, idsKey, wanted, revision, retries]);
  return [state, () => setRetries((n) => n + 1)];
}
