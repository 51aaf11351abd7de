// The tool row's "事件总时长" form: the typed duration previews at once as a
// change of the tail gap; "应用" goes through the impact dialog.
import type { BookEvent } from "./book";
import { shownMeasure, shownSpan, unitOptions } from "./duration";
import type { Core } from "./core";
import { confirmPlan } from "./impact";
import { eventDurationPlan, type ShiftPlan, tailText } from "./plan";
import type { TimeUnit } from "../scene/time";

/** Fills the current scene's duration button, and the form from the event unless the author is changing it. */
export function drawEventDuration(c: Core, e: BookEvent): void {
  const scene = e.scenes.find((s) => s.id === c.current.get(e.id));
  const button = c.q<HTMLButtonElement>('[data-ep="scene-duration"]');
  button.hidden = !scene;
  if (scene) {
    button.textContent = shownSpan(scene.start, scene.end, scene.entered);
    button.setAttribute("aria-label", `调整场景时长 · ${scene.name}`);
  }
  if (c.q('[data-ep="duration"]').dataset.typing !== undefined) return;
  const now = shownMeasure(e.start, e.end, e.entered);
  c.q<HTMLInputElement>("[data-ep-duration]").value = String(now.value);
  c.q<HTMLSelectElement>("[data-ep-unit]").innerHTML = unitOptions(now.unit);
}

export function bindEventDuration(c: Core): void {
  const form = c.q<HTMLFormElement>('[data-ep="duration"]');
  const tip = c.q("[data-ep-tip]");
  const plan = (): ShiftPlan | string => {
    const e = c.event();
    const n = Number(c.q<HTMLInputElement>("[data-ep-duration]").value);
    const unit = c.q<HTMLSelectElement>("[data-ep-unit]").value as TimeUnit;
    return e && c.s.book ? eventDurationPlan(c.s.book, e, n, unit) : "";
  };
  const show = (p: ShiftPlan | string) => {
    form.dataset.typing = "";
    tip.textContent = typeof p === "string" ? p : `${tailText(p.extra)} · 场景时间不变`;
    c.s.preview = typeof p === "string" ? null : p;
    c.render();
  };
  form.addEventListener("input", () => show(plan()));
  form.addEventListener("change", () => show(plan()));
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    const p = plan();
    if (typeof p === "string") return show(p);
    const done = () => stopEventDuration(c);
    confirmPlan(c, p, done, () => show(p));
  });
}

/** Ends a preview of the form; the next drawing shows the event's own duration again. */
export function stopEventDuration(c: Core): void {
  delete c.q('[data-ep="duration"]').dataset.typing;
  c.q("[data-ep-tip]").textContent = "";
  c.s.preview = null;
}
