// The scene menu's own popovers: the duration form and the delete confirmation.
import type { Core } from "./core";
import { esc } from "./markup";
import { deleteScene, TEXTS } from "./scenes";
import { elapsed, full, sceneRangeText, type TimeUnit } from "../scene/time";
import { shownMeasure, unitOptions } from "./duration";
import { confirmPlan } from "./impact";
import { sceneDurationPlan, type ShiftPlan } from "./plan";

/** "场景时长 · {name}": a number and a unit from the scene's start, previewed as typed. */
export function openDuration(c: Core, sceneId: string): void {
  const scene = c.event()?.scenes.find((s) => s.id === sceneId);
  if (!scene) return;
  const now = shownMeasure(scene.start, scene.end, scene.entered);
  closePop(c);
  const pop = c.q("[data-ep-pop]");
  pop.onclick = null;
  pop.innerHTML =
    `<form class="ep-info" data-scene-duration><h3>${esc(`场景时长 · ${scene.name}`)}</h3><p>${esc(`从 ${full(scene.start)} 起`)}</p>` +
    `<label>时长<input type="number" min="1" step="1" data-d="value" value="${now.value}"></label><select data-d="unit" aria-label="场景时长单位">${unitOptions(now.unit)}</select>` +
    `<p class="ep-hint" data-d="hint">优先使用右侧空档</p><p class="ep-error" data-info-error role="alert"></p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="submit">应用</button></form>`;
  pop.hidden = false;
  const form = pop.querySelector("form")!;
  const plan = () => {
    const e = c.event();
    const n = Number(form.querySelector<HTMLInputElement>('[data-d="value"]')!.value);
    const unit = form.querySelector<HTMLSelectElement>('[data-d="unit"]')!.value as TimeUnit;
    return e && c.s.book ? sceneDurationPlan(c.s.book, e, sceneId, n, unit) : TEXTS.sceneDuration;
  };
  const show = (p: ShiftPlan | string) => {
    form.querySelector('[data-d="hint"]')!.textContent = typeof p === "string" ? "请输入有效时长" : durationHint(scene.start, p, sceneId, scene.end);
    c.s.preview = typeof p === "string" ? null : p;
    c.render();
  };
  form.addEventListener("input", () => show(plan()));
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    const p = plan();
    const error = form.querySelector("[data-info-error]")!;
    if (typeof p === "string") return void (error.textContent = p);
    error.textContent = "";
    confirmPlan(
      c,
      p,
      () => closePop(c),
      () => show(p),
    );
  });
}

/** The new range and whether the event grows. */
export function durationHint(start: number, p: ShiftPlan, sceneId: string, end: number): string {
  const to = p.scenes.find((s) => s.id === sceneId)?.end ?? end;
  return `${sceneRangeText(start, to)}${p.extra > 0 ? ` · 事件延长 ${elapsed(p.extra)}` : " · 事件总时长不变"}`;
}

/** Hides the popover and drops the preview it showed. */
export function closePop(c: Core): void {
  c.q("[data-ep-pop]").hidden = true;
  if (c.s.preview === null) return;
  c.s.preview = null;
  c.render();
}

/** Asks before a scene goes with its beats and the links leaving it. */
export function confirmDelete(c: Core, sceneId: string): void {
  const scene = c.event()?.scenes.find((s) => s.id === sceneId);
  if (!scene) return;
  const pop = c.q("[data-ep-pop]");
  pop.innerHTML =
    `<div class="ep-info" role="alertdialog"><h3>${esc(`删除「${scene.name}」？`)}</h3>` +
    `<p>删除场景内的节拍和发出的关系，收到的外部关系移回待分配。原有讲述保留并改为引用整个事件。</p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="button" data-confirm-delete>确认删除</button></div>`;
  pop.hidden = false;
  pop.onclick = (ev) => {
    if (!(ev.target as HTMLElement).closest("[data-confirm-delete]")) return;
    pop.hidden = true;
    c.edit((e, book) => deleteScene(book, e, sceneId), "已删除场景");
  };
}
