// Lighting the tellings of the event hovered on the time axis. The cards of
// each record are indexed once after a draw (on the first hover that needs
// them), so a hover touches only the cards whose state changes.
import type { WorkingFact } from "../model/types";
import { hoverLink } from "../world/hover";
import type { ReadingZone } from "./zone";

const LIT = "is-linked";

/**
 * The cards to light for a hovered record: for a top event its own tellings
 * and those of its scenes, for a scene only its own.
 */
export function linkedCards<T>(
  events: ReadonlyMap<string, WorkingFact>,
  hovered: string,
  byFact: ReadonlyMap<string, T[]>,
  byEvent: ReadonlyMap<string, T[]>,
): T[] {
  const fact = events.get(hovered);
  if (!fact) return [];
  return (fact.parentId ? byFact.get(hovered) : byEvent.get(hovered)) ?? [];
}

export class TellingIndex {
  private byFact: Map<string, HTMLElement[]> | null = null;
  private byEvent: Map<string, HTMLElement[]> | null = null;

  constructor(private readonly zone: ReadingZone) {}

  /** The cards were drawn anew. */
  drop(): void {
    this.byFact = null;
    this.byEvent = null;
  }

  cardsOf(hovered: string): HTMLElement[] {
    const events = this.zone.page.model.events;
    if (!this.byFact || !this.byEvent) {
      const told = new Map<string, string>();
      for (const part of this.zone.preview ?? this.zone.page.model.parts) for (const t of part.occurrences) told.set(t.id, t.factId);
      const byFact = new Map<string, HTMLElement[]>();
      const byEvent = new Map<string, HTMLElement[]>();
      const push = (map: Map<string, HTMLElement[]>, key: string, el: HTMLElement) => {
        const list = map.get(key);
        if (list) list.push(el);
        else map.set(key, [el]);
      };
      for (const el of this.zone.root.querySelectorAll<HTMLElement>("[data-occ]")) {
        const factId = told.get(el.dataset.occ!);
        if (!factId) continue;
        push(byFact, factId, el);
        push(byEvent, events.get(factId)?.parentId ?? factId, el);
      }
      this.byFact = byFact;
      this.byEvent = byEvent;
    }
    return linkedCards(events, hovered, this.byFact, this.byEvent);
  }
}

/** Lights the hovered record's tellings and keeps them lit across redraws. */
export function wireLinks(zone: ReadingZone): () => void {
  const link = hoverLink(zone.page);
  const index = new TellingIndex(zone);
  let lit: HTMLElement[] = [];
  const paint = (id: string | null) => {
    const next = id ? index.cardsOf(id) : [];
    const keep = new Set(next);
    for (const el of lit) if (!keep.has(el)) el.classList.remove(LIT);
    for (const el of next) el.classList.add(LIT);
    lit = next;
  };
  link.listen(paint);
  // A press or a lost focus ends any hover.
  const doc = zone.root.ownerDocument;
  doc.addEventListener("pointerdown", () => link.clear(), true);
  doc.defaultView?.addEventListener("blur", () => link.clear());
  // What the zone calls after each draw.
  return () => {
    index.drop();
    lit = [];
    if (link.id) paint(link.id);
  };
}
