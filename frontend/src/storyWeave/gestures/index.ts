// The page's shared gestures: clicks that select, the rectangle, and the one
// drag machine every move and resize of the zones runs through.
import type { WeavePage } from "../page/context";

export interface Gestures {
  /** Drops the listeners (the page is torn down). */
  unmount(): void;
}

export function mountGestures(page: WeavePage): Gestures {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented || page.busy()) return;
    const target = event.target as HTMLElement | null;
    if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
    if (page.model.view.selection) page.select(null, { announce: true });
  };
  document.addEventListener("keydown", onKey);
  return { unmount: () => document.removeEventListener("keydown", onKey) };
}
