// Resting on an item that names a relation group shows its list after
// 135 ms; it hides 230 ms after the pointer leaves both the item and the
// list. A click pins it. A form or a pinned list is never replaced by a hover.
import type { Core } from "./core";

const SHOW_MS = 135;
const HIDE_MS = 230;
export const GROUP_ITEMS = "[data-wire],[data-badge],[data-port],[data-rel-beat]";

/** Binds hovering; `open` shows the list of an item. */
export function bindRelationHover(c: Core, open: (item: HTMLElement) => void): { pin(): void } {
  const pop = c.q("[data-ep-pop]");
  let timer: ReturnType<typeof setTimeout> | undefined;
  let hovering = false;
  const free = () => pop.hidden || hovering;
  const later = (ms: number, run: () => void) => {
    clearTimeout(timer);
    timer = setTimeout(run, ms);
  };
  c.canvas.addEventListener("pointerover", (ev) => {
    const item = (ev.target as HTMLElement).closest<HTMLElement>(GROUP_ITEMS);
    if (!item || !free()) return;
    later(SHOW_MS, () => {
      if (!free() || !item.isConnected) return;
      open(item);
      hovering = !pop.hidden;
    });
  });
  const leave = (ev: PointerEvent) => {
    const to = ev.relatedTarget as HTMLElement | null;
    if (to?.closest(GROUP_ITEMS) || (to && pop.contains(to))) return;
    if (!hovering) return clearTimeout(timer);
    later(HIDE_MS, () => {
      if (!hovering) return;
      hovering = false;
      pop.hidden = true;
    });
  };
  c.canvas.addEventListener("pointerout", leave);
  pop.addEventListener("pointerout", leave);
  pop.addEventListener("pointerover", () => hovering && clearTimeout(timer));
  // Anything done in a shown list keeps the popover (a form may replace the list).
  pop.addEventListener("click", () => {
    clearTimeout(timer);
    hovering = false;
  });
  return {
    pin() {
      clearTimeout(timer);
      hovering = false;
    },
  };
}
