// The "编辑事件" dialog: a sample bar with the name, the eight preset colours
// and a colour of one's own; a valid colour is previewed on every element of
// the event at once, "确定" renames and recolours as one step.
import type { WeavePage } from "../page/context";
import { eventColor, factName, INVALID_COLOR, PRESETS, validColor } from "./events";
import { esc } from "./render";

export function openEventDialog(page: WeavePage, id: string): void {
  const fact = page.model.events.get(id);
  if (!fact || fact.parentId) return;
  document.querySelector(".sw-event-dialog")?.remove();
  const original = fact.color ?? null;
  const startColor = eventColor(page.model.events, id);
  let title = fact.title;
  let titleEdited = false;
  let color = startColor;
  const box = document.createElement("div");
  box.className = "sw-event-dialog";
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-label", "编辑事件");
  box.dataset.noOperation = "";
  const swatches = PRESETS.map(
    ([name, value]) => `<button type="button" class="sw-swatch" data-color="${value}" style="--bar:${value}" aria-label="${name}" title="${name}"></button>`,
  ).join("");
  box.innerHTML =
    `<h3>编辑事件</h3><div class="sw-sample" style="--bar:${startColor}"><button type="button" data-dialog="title" title="点击改名">${esc(factName(fact))}</button></div>` +
    `<p>预设颜色</p><div class="sw-swatches">${swatches}</div>` +
    `<label>自选颜色 <input type="color" data-dialog="picker" value="${startColor.toLowerCase()}"><input type="text" data-dialog="hex" maxlength="7" value="${startColor}"></label>` +
    `<p class="sw-dialog-error" data-dialog="error" role="alert"></p>` +
    `<button type="button" data-dialog="cancel">取消</button><button type="button" data-dialog="ok">确定</button>`;
  const el = (name: string) => box.querySelector<HTMLInputElement>(`[data-dialog="${name}"]`)!;
  const setColor = (value: string) => {
    color = value;
    const ok = validColor(value);
    el("error").textContent = ok ? "" : INVALID_COLOR;
    el("ok").disabled = !ok;
    if (!ok) return;
    box.querySelector<HTMLElement>(".sw-sample")!.style.setProperty("--bar", value.toUpperCase());
    const current = page.model.events.get(id);
    if (current) page.model.events.set(id, { ...current, color: value.toUpperCase() });
    page.redraw();
  };
  const restore = () => {
    const current = page.model.events.get(id);
    if (current) page.model.events.set(id, { ...current, color: original });
  };
  const close = () => {
    box.remove();
    document.removeEventListener("keydown", onKey, true);
  };
  const cancel = () => {
    restore();
    page.redraw();
    close();
  };
  const confirm = () => {
    if (!validColor(color)) return;
    const next = color.toUpperCase();
    const name = titleEdited ? title.trim().slice(0, 80) : fact.title;
    restore();
    if (next === startColor && name === fact.title) return cancel();
    const start = page.startOperation();
    const current = page.model.events.get(id)!;
    page.model.events.set(id, { ...current, color: next, title: name });
    page.redraw();
    page.recordOperation(start);
    page.report(`已更新「${factName(page.model.events.get(id))}」。`);
    close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && !e.isComposing) {
      e.preventDefault();
      cancel();
    }
  };
  box.addEventListener("click", (e) => {
    const target = e.target as HTMLElement;
    const swatch = target.closest<HTMLElement>("[data-color]");
    if (swatch) {
      el("hex").value = swatch.dataset.color!;
      return setColor(swatch.dataset.color!);
    }
    switch (target.closest<HTMLElement>("[data-dialog]")?.dataset.dialog) {
      case "title": {
        const input = document.createElement("input");
        input.setAttribute("aria-label", "事件名称");
        input.placeholder = "未命名事件";
        input.maxLength = 80;
        input.value = title;
        input.addEventListener("input", () => {
          title = input.value;
          titleEdited = true;
        });
        target.replaceWith(input);
        return input.focus();
      }
      case "cancel":
        return cancel();
      case "ok":
        return confirm();
    }
  });
  box.addEventListener("input", (e) => {
    const target = e.target as HTMLInputElement;
    if (target.dataset.dialog === "hex") setColor(target.value.trim());
    if (target.dataset.dialog === "picker") {
      el("hex").value = target.value.toUpperCase();
      setColor(target.value);
    }
  });
  document.addEventListener("keydown", onKey, true);
  (document.getElementById("weave-root") ?? document.body).append(box);
  el("hex").focus();
}
