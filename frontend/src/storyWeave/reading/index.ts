// The reading zone of the story weave page: the order in which readers meet
// the story, drawn as chapter rows or as units side by side.
import type { WeavePage } from "../page/context";
import { dropOnReading, readingTargetAt, type ReadingDrag } from "./drag";
import type { DropTarget } from "./edits";
import { wireExtras } from "./extras";
import { wire } from "./interact";
import { wireLinks } from "./linked";
import { normaliseForDisplay } from "./order";
import { showInspector, wireInspector, wirePanels } from "./panels";
import type { ReadingTarget } from "./targets";
import { wireWorldDrops } from "./worldDrops";
import { ReadingZone } from "./zone";
import "./reading.css";

export { normaliseForDisplay } from "./order";
export type { ReadingDrag } from "./drag";
export type { ReadingTarget } from "./targets";

const zones = new WeakMap<WeavePage, ReadingZone>();

export function mountReading(page: WeavePage): void {
  page.setDisplayNormaliser(normaliseForDisplay);
  const zone = new ReadingZone(page);
  zones.set(page, zone);
  wire(zone, (type, id) => showInspector(zone, type, id));
  wirePanels(zone);
  wireInspector(zone);
  wireExtras(zone);
  wireWorldDrops(zone);
  zone.drawn = wireLinks(zone);
  page.register("reading", zone);
}

/** For the page's drag machine: the reading target under a pointer, in window coordinates. */
export function readingDropTarget(page: WeavePage, drag: ReadingDrag, clientX: number, clientY: number): ReadingTarget | null {
  const zone = zones.get(page);
  if (!zone) return null;
  // The page's machine runs these drags now: the zone's own watch stands down.
  zone.externalDrops = true;
  return readingTargetAt(zone, drag, clientX, clientY);
}

/** For the page's drag machine: applies a drop on the reading zone (inside its running operation). */
export function applyReadingDrop(page: WeavePage, drag: ReadingDrag, target: DropTarget): boolean {
  const zone = zones.get(page);
  return zone ? dropOnReading(zone, drag, target) : false;
}

/** The delete shortcut on the reading zone: a selected part asks before it goes. Answers whether it was handled. */
export function deleteReadingSelection(page: WeavePage): boolean {
  const zone = zones.get(page);
  const s = page.model.view.selection;
  if (!zone || s?.type !== "part") return false;
  zone.askPartRemoval(s.primary);
  return true;
}
