// The world zone: the event time axis with its story lines, events, folds,
// timing edits and moves.
import type { WeavePage } from "../page/context";

let control = false;

/** The Control key as the host sees it; null when the host lost the focus. */
export function setWorldControl(pressed: boolean | null): void {
  control = pressed === true;
}

export function worldControl(): boolean {
  return control;
}

export function mountWorld(page: WeavePage): void {
  page.register("world", { redraw() {} });
}
