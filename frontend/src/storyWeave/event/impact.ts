// The impact dialog: before a change of the event's length is applied, it
// says what moves by how much, the event's new end and where every later
// event on the story line will start. Confirming applies the plan.
import { clock, elapsed, full, iso, lastDay } from "../scene/time";
import type { BookEvent, SceneBook } from "./book";
import type { Core } from "./core";
import { undoAction } from "./undo";
import { esc } from "./markup";
import { applyPlan, type ShiftPlan } from "./plan";

export interface Impact {
  title: string;
  text: string;
  rows: [string, string, string][];
  cancel: string;
  confirm: string;
}

const dateTime = (t: number) => `${iso(t)} ${clock(t)}`;
const midnight = (t: number) => t % 86400 === 0;

function endRow(event: BookEvent, end: number): [string, string, string] {
  if (!midnight(event.end) || !midnight(end)) return ["事件终点", dateTime(event.end), dateTime(end)];
  return ["结束日", iso(lastDay(event.start, event.end)), iso(lastDay(event.start, end))];
}

/** The dialog's texts for a plan on the open event. */
export function impactOf(book: SceneBook, event: BookEvent, plan: ShiftPlan): Impact {
  const move = plan.shift < 0 ? "提前" : "顺延";
  const amount = elapsed(Math.abs(plan.shift));
  const change = elapsed(Math.abs(plan.extra));
  const later = plan.later.map((id) => book.events.get(id)).filter((o): o is BookEvent => o !== undefined);
  const laterText = `同线 ${later.length} 个后续事件`;
  const impacts = [plan.moved > 0 && `${plan.moved} 个后续场景`, plan.gapped > 0 && `${plan.gapped} 段空档`, later.length > 0 && laterText].filter(
    (t): t is string => t !== false,
  );
  let title = `确认${move}？`;
  if (plan.kind === "event") title = `事件总时长改为 ${plan.duration}？`;
  else if (plan.extra > 0) title = impacts.length > 0 ? `顺延 ${amount}？` : `延长事件 ${amount}？`;
  else if (plan.extra < 0) title = `缩短事件 ${amount}？`;
  let text = plan.lead;
  if (plan.used > 0) text += `用完 ${elapsed(plan.used)} 空档后，`;
  const own = impacts.slice(0, -1);
  if (later.length > 0 && plan.extra !== plan.shift && own.length > 0) text += `${own.join("、")}将${move} ${amount}，${laterText}${move} ${change}。`;
  else if (later.length > 0 && plan.extra !== plan.shift) text += `${laterText}将${move} ${change}。`;
  else if (impacts.length > 0) text += `${impacts.join("、")}将${move} ${amount}。`;
  if (plan.kind !== "event") text += `事件${plan.extra < 0 ? "缩短" : "延长"} ${change}。`;
  const rows = [endRow(event, plan.end), ...later.map((o): [string, string, string] => [o.title, full(o.start), full(o.start + plan.extra)])];
  const keep = plan.extra > 0 ? "延长" : plan.extra < 0 ? "缩短" : "保持";
  return { title, text, rows, cancel: "取消", confirm: `确认${impacts.length > 0 ? move : keep}` };
}

/** Applies the plan and shows its notice with an undo. */
export function commitPlan(c: Core, plan: ShiftPlan, sizing?: unknown): void {
  if (c.edit((e, b) => applyPlan(b, e, plan, sizing ?? e.sizing))) c.toast(plan.notice, [undoAction(c)]);
}

/**
 * A plan that keeps the event's length is applied at once; any other waits
 * for the dialog. `cancelled` puts the preview back.
 */
export function confirmPlan(c: Core, plan: ShiftPlan, done: () => void, cancelled: () => void, sizing?: unknown): void {
  const e = c.event();
  if (!e || !c.s.book) return;
  if (plan.extra === 0) {
    done();
    return commitPlan(c, plan, sizing);
  }
  const impact = impactOf(c.s.book, e, plan);
  const box = document.createElement("div");
  box.className = "ep-impact";
  box.dataset.epImpact = "";
  box.innerHTML =
    `<div class="ep-impact-box" role="dialog" aria-modal="true" aria-labelledby="ep-impact-title"><h3 id="ep-impact-title">${esc(impact.title)}</h3>` +
    `<p>${esc(impact.text)}</p><table>${impact.rows.map((r) => `<tr><th>${esc(r[0])}</th><td>${esc(r[1])}</td><td>→ ${esc(r[2])}</td></tr>`).join("")}</table>` +
    `<button type="button" data-impact="cancel">${impact.cancel}</button><button type="button" data-impact="confirm">${impact.confirm}</button></div>`;
  c.app.append(box);
  const close = (confirmed: boolean) => {
    box.remove();
    if (!confirmed) return cancelled();
    done();
    commitPlan(c, plan, sizing);
  };
  box.addEventListener("click", (ev) => {
    const choice = (ev.target as HTMLElement).closest<HTMLElement>("[data-impact]")?.dataset.impact;
    if (choice) close(choice === "confirm");
  });
  box.addEventListener("keydown", (ev) => {
    ev.stopPropagation();
    if (ev.key === "Escape") close(false);
  });
  box.querySelector<HTMLButtonElement>('[data-impact="confirm"]')!.focus();
}
