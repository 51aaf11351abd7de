// Small pieces of god mode's dialog: reading a model's direction and the
// buttons' actions.
import type { Item } from "./route";

/** A direction as the model answered it, cut to the route's bounds. */
export function toItem(raw: unknown): Item {
  const r = (raw ?? {}) as Record<string, unknown>;
  const text = (v: unknown, max: number) => (typeof v === "string" ? v.slice(0, max) : "");
  const item: Item = { title: text(r.title, 500), summary: text(r.summary, 1000) };
  if (typeof r.short === "string" && r.short) item.short = text(r.short, 40);
  if (typeof r.need === "string" && r.need) item.need = text(r.need, 200);
  return item;
}

/** Runs the action named by a clicked button's `data-gm`. */
export function bindDialog(root: HTMLElement, actions: Record<string, () => void>): void {
  root.addEventListener("click", (ev) => {
    const button = (ev.target as Element).closest<HTMLElement>("[data-gm]");
    if (button && !(button as HTMLButtonElement).disabled) actions[button.dataset.gm!]?.();
  });
}

/**
 * Where the host hangs a price question, in the frame's pixels: the control
 * that asked while it is still shown, else the top of the dialog's body, so
 * that the question never stands over the header.
 */
export function askedFrom(root: HTMLElement, body: HTMLElement): { x: number; y: number; width: number; height: number } {
  const pressed = root.ownerDocument.activeElement;
  const shown = pressed instanceof HTMLElement && pressed !== root && root.contains(pressed) && pressed.getClientRects().length > 0;
  const box = (shown ? pressed : body).getBoundingClientRect();
  return { x: box.x, y: box.y, width: box.width, height: shown ? box.height : 1 };
}
