// The deletion controls at the foot of the world zone's inspector for a
// scene or a story line: the impact of the deletion, then its button, which
// carries the impact stamp of what it showed.
import type { WeavePage } from "../../page/context";
import { deleteLabel, impactOf, planDeletion, type DeleteKind } from "./deletion";
import type { EventMenu } from "./menu";
import { esc } from "../render";

/** The controls' markup for a record, or "" when it is gone. */
export function deletionControls(page: WeavePage, kind: DeleteKind, id: string): string {
  const plan = planDeletion(page.model, kind, id);
  if (!plan) return "";
  const impact = impactOf(page.model, plan);
  let html = `<div class="sw-deletion" data-deletion data-kind="${kind}" data-id="${esc(id)}">`;
  for (const line of impact.lines) html += `<p>${esc(line)}</p>`;
  if (impact.details.length > 0)
    html += `<details><summary>查看将移除的内容</summary><ul>${impact.details.map((t) => `<li>${esc(t)}</li>`).join("")}</ul></details>`;
  html += `<button type="button" data-delete-record data-stamp="${esc(plan.stamp)}">${esc(deleteLabel(plan, false))}</button></div>`;
  return html;
}

export function mountDeletionControls(page: WeavePage, menu: EventMenu): void {
  const inspector = page.el("weave-inspector");
  const target = (): { kind: DeleteKind; id: string } | null => {
    const { owner, kind, record } = inspector.dataset;
    if (inspector.hidden || owner !== "world" || !record) return null;
    if (kind === "track") return { kind: "track", id: record };
    if (kind === "fact" && page.model.events.get(record)?.parentId) return { kind: "fact", id: record };
    return null;
  };
  const place = () => {
    const t = target();
    const shown = inspector.querySelector<HTMLElement>("[data-deletion]");
    if (!t) return shown?.remove();
    if (shown && shown.dataset.kind === t.kind && shown.dataset.id === t.id) return;
    shown?.remove();
    inspector.insertAdjacentHTML("beforeend", deletionControls(page, t.kind, t.id));
  };
  new MutationObserver(place).observe(inspector, { childList: true, attributes: true, attributeFilter: ["hidden", "data-record"] });
  inspector.addEventListener("click", (e) => {
    const button = (e.target as HTMLElement).closest<HTMLElement>("[data-delete-record]");
    const block = button?.closest<HTMLElement>("[data-deletion]");
    if (!button || !block) return;
    e.stopPropagation();
    const kind = block.dataset.kind as DeleteKind;
    const id = block.dataset.id!;
    if (menu.deleteShown(kind, id, button.dataset.stamp!)) {
      if (!page.model.view.selection) inspector.hidden = true;
      return;
    }
    // The impact changed: show the new one.
    block.outerHTML = deletionControls(page, kind, id);
  });
}
