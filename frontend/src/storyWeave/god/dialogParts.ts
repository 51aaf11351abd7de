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
