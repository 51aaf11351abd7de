// Redraws after the deck or the reading zone changed width: 150 ms after the
// last change, and never during a drag (the drag's end runs it).
import type { Shell } from "./shell";

const SETTLE_MS = 150;

export function watchViewport(shell: Shell): () => void {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  const deck = shell.el("weave-deck");
  const reading = shell.el("weave-reading");
  const widths = new Map<Element, number>([
    [deck, deck.clientWidth],
    [reading, reading.clientWidth],
  ]);
  let deckChanged = false;
  let readingChanged = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let waiting = false;
  const run = () => {
    timer = null;
    if (shell.dragging) {
      waiting = true;
      return;
    }
    waiting = false;
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const tellingId = focused?.closest<HTMLElement>("[data-occ]")?.dataset.occ;
    if (deckChanged) {
      const menu = shell.el("weave-event-menu");
      if (menu.dataset.over !== "panel") menu.hidden = true;
      shell.zones.get("world")?.redraw();
    }
    if (deckChanged || (readingChanged && shell.model.view.readMode === "chapters")) shell.zones.get("reading")?.redraw();
    deckChanged = readingChanged = false;
    if (tellingId) document.querySelector<HTMLElement>(`[data-occ="${CSS.escape(tellingId)}"]`)?.focus();
  };
  const observer = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const width = entry.target.clientWidth;
      if (widths.get(entry.target) === width) continue;
      widths.set(entry.target, width);
      if (entry.target === deck) deckChanged = true;
      else readingChanged = true;
    }
    if (!deckChanged && !readingChanged) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(run, SETTLE_MS);
  });
  observer.observe(deck);
  observer.observe(reading);
  const previous = shell.onDragEnd;
  shell.onDragEnd = () => {
    previous?.();
    if (waiting) run();
  };
  return () => observer.disconnect();
}
