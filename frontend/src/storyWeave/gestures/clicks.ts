// What a click does to the selection, as plain data: the DOM code reads the
// press and hands the outcome to the selection rules and the inspector.
import type { SelectionType } from "../page/context";

export type ClickTarget = "bar" | "scene" | "occurrence" | "part" | "unit";

export interface Click {
  target: ClickTarget;
  id: string;
  shift: boolean;
  /** Control, or Command on a Mac. */
  control: boolean;
  /** The click count of the event: 2 for the second click of a double click. */
  detail: number;
  /** As of the press: the id was the only one selected. */
  onlySelected: boolean;
  /** For a bar: the scene under the pointer, and whether it was selected. */
  scene?: { id: string; selected: boolean } | null;
  /** The selection holds events or scenes. */
  eventSelection: boolean;
}

export type ClickOutcome =
  | { op: "none" }
  | {
      /** replace: just this id; pick: just it, or none when it was the only one; toggle: in or out. */
      op: "replace" | "pick" | "toggle";
      type: SelectionType;
      id: string;
      /** Wait before clearing, so a double click does not flash an empty selection. */
      waitMs: number;
      /** When the inspector follows: at once, after the selection settles, or not at all. */
      inspector: "now" | "delayed" | "none";
      /** A plain click on a bar opens the event page this much later unless a double click follows. */
      eventPageMs?: number;
    };

export const SETTLE_MS = 540;
export const EVENT_PAGE_MS = 300;

const TYPES: Record<ClickTarget, SelectionType> = { bar: "fact", scene: "fact", occurrence: "occurrence", part: "part", unit: "unit" };

/** The outcome of a click on a card of a zone. */
export function planClick(click: Click): ClickOutcome {
  const { target, shift, control } = click;
  const modified = target === "occurrence" ? shift || control : target === "scene" ? shift : shift || control;
  if (click.detail > 1 && !modified) return { op: "none" };
  if (target === "bar") return planBarClick(click);
  const op = modified ? "toggle" : "pick";
  const clears = op === "pick" && click.onlySelected;
  const waitMs = clears && click.eventSelection ? SETTLE_MS : 0;
  const inspector = modified ? "none" : target === "occurrence" ? "now" : "delayed";
  return { op, type: TYPES[target], id: click.id, waitMs, inspector };
}

function planBarClick(click: Click): ClickOutcome {
  const { scene, shift, control } = click;
  if (scene && (control || (shift && scene.selected))) {
    return { op: shift ? "toggle" : "pick", type: "fact", id: scene.id, waitMs: 0, inspector: "none" };
  }
  if (shift || control) return { op: "toggle", type: "fact", id: click.id, waitMs: 0, inspector: "none" };
  // A plain click selects the bar alone, even when it was the only one.
  return { op: "replace", type: "fact", id: click.id, waitMs: 0, inspector: "none", eventPageMs: EVENT_PAGE_MS };
}
