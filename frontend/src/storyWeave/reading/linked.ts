// Hover across the zones: the tellings of the event hovered on the time axis
// light up (the cards of each record are indexed once after a draw, on the
// first hover that needs them, so a hover touches only the cards whose state
// changes), and a hovered telling lights its event's bar, or with Control its
// own scene's marker or bar.
import type { WorkingFact } from "../model/types";
import { hoverLink } from "../world/hover";
import { quoted } from "./names";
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

/**
 * What a hovered telling of `factId` lights on the time axis: without
 * Control its event's bar (a scene with a bar of its own is its own event
 * there); with Control exactly its record, a scene inside its event's bar by
 * its marker.
 */
export function barOfTelling(events: ReadonlyMap<string, WorkingFact>, factId: string, control: boolean): { bar: string; scene: string | null } | null {
  const fact = events.get(factId);
  if (!fact) return null;
  const parent = fact.parentId ? events.get(fact.parentId) : undefined;
  if (!parent || fact.track !== parent.track) return { bar: factId, scene: null };
  return control ? { bar: fact.parentId!, scene: factId } : { bar: fact.parentId!, scene: null };
}

export class TellingIndex {
  private byFact: Map<string, HTMLElement[]> | null = null;
  private byEvent: Map<string, HTMLElement[]> | null = null;
  private told: Map<string, string> | null = null;

  constructor(private readonly zone: ReadingZone) {}

  /** The cards were drawn anew. */
  drop(): void {
    this.byFact = null;
    this.byEvent = null;
    this.told = null;
  }

  /** The record a drawn telling tells. */
  factOf(tellingId: string): string | undefined {
    if (!this.told) {
      this.told = new Map();
      for (const part of this.zone.preview ?? this.zone.page.model.parts) for (const t of part.occurrences) this.told.set(t.id, t.factId);
    }
    return this.told.get(tellingId);
  }

  cardsOf(hovered: string): HTMLElement[] {
    const events = this.zone.page.model.events;
    if (!this.byFact || !this.byEvent) {
      const byFact = new Map<string, HTMLElement[]>();
      const byEvent = new Map<string, HTMLElement[]>();
      const push = (map: Map<string, HTMLElement[]>, key: string, el: HTMLElement) => {
        const list = map.get(key);
        if (list) list.push(el);
        else map.set(key, [el]);
      };
      for (const el of this.zone.root.querySelectorAll<HTMLElement>("[data-occ]")) {
        const factId = this.factOf(el.dataset.occ!);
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
  wireBarLights(zone, index);
  // What the zone calls after each draw.
  return () => {
    index.drop();
    lit = [];
    if (link.id) paint(link.id);
  };
}

/** A hovered telling lights its bar (or scene marker) on the time axis, again as Control goes down or up. */
function wireBarLights(zone: ReadingZone, index: TellingIndex): void {
  const { root, page } = zone;
  const link = hoverLink(page);
  let lit: Element[] = [];
  let shown = "";
  let over: HTMLElement | null = null;
  const clear = () => {
    for (const el of lit) el.classList.remove(LIT);
    lit = [];
    shown = "";
  };
  const light = (el: HTMLElement, control: boolean) => {
    const world = root.ownerDocument.getElementById("weave-world");
    const factId = index.factOf(el.dataset.occ!);
    const target = factId ? barOfTelling(page.model.events, factId, control) : null;
    const key = target ? `${target.bar}|${target.scene ?? ""}` : "";
    if (key === shown) return;
    clear();
    shown = key;
    const bar = target && world?.querySelector(`.sw-bar[data-fact="${quoted(target.bar)}"]`);
    if (!bar || !target) return;
    lit = target.scene ? [...bar.querySelectorAll(`[data-scene="${quoted(target.scene)}"]`)] : [bar];
    for (const x of lit) x.classList.add(LIT);
  };
  root.addEventListener("pointerover", (event) => {
    over = (event.target as HTMLElement).closest<HTMLElement>("[data-occ]");
    if (!over || event.buttons !== 0 || page.busy() || event.pointerType === "touch") {
      over = null;
      return clear();
    }
    light(over, event.ctrlKey || event.metaKey || link.control);
  });
  link.listenControl((control) => {
    if (over?.isConnected && !page.busy()) light(over, control);
  });
  const leave = () => {
    over = null;
    clear();
  };
  root.addEventListener("pointerleave", leave);
  root.addEventListener("pointerdown", leave);
}
