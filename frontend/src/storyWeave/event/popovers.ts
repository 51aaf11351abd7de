// The scene menu's own popovers: the duration form and the delete confirmation.
import type { Core } from "./editor";
import { esc } from "./markup";
import { deleteScene, setSceneDuration } from "./scenes";
import { full, measure, options, type TimeUnit } from "../scene/time";

/** "场景时长 · {name}": a number and a unit from the scene's start. */
export function openDuration(c: Core, sceneId: string): void {
  const scene = c.event()?.scenes.find((s) => s.id === sceneId);
  if (!scene) return;
  const now = scene.entered ?? measure(scene.start, scene.end);
  const units = options(now.unit)
    .map((o) => `<option value="${o.value}"${o.selected ? " selected" : ""}>${o.label}</option>`)
    .join("");
  const pop = c.q("[data-ep-pop]");
  pop.onclick = null;
  pop.innerHTML =
    `<form class="ep-info" data-scene-duration><h3>${esc(`场景时长 · ${scene.name}`)}</h3><p>${esc(`从 ${full(scene.start)} 起`)}</p>` +
    `<label>时长<input type="number" min="1" step="1" data-d="value" value="${now.value || 1}"></label><select data-d="unit" aria-label="场景时长单位">${units}</select>` +
    `<p class="ep-hint">优先使用右侧空档</p><p class="ep-error" data-info-error role="alert"></p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="submit">应用</button></form>`;
  pop.hidden = false;
  const form = pop.querySelector("form")!;
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    const n = Number(form.querySelector<HTMLInputElement>('[data-d="value"]')!.value);
    const unit = form.querySelector<HTMLSelectElement>('[data-d="unit"]')!.value as TimeUnit;
    let error: string | null = null;
    c.edit((e) => (error = setSceneDuration(e, sceneId, n, unit)), `已调整「${scene.name}」`);
    if (error) {
      pop.hidden = false;
      form.querySelector("[data-info-error]")!.textContent = error;
    } else pop.hidden = true;
  });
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
