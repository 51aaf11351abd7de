// The scene tip: resting the pointer on a scene bar shows what the scene is
// about without opening it: its range and duration, its two states and its
// first and last beat.
import { sceneRangeText } from "../scene/time";
import { shownSpan } from "./duration";
import type { BookScene } from "./book";
import type { Core } from "./core";
import { esc } from "./markup";

export const TIP_REST_MS = 320;

/** A duration as it was typed while it still matches the interval, else its span. */
export function shownDuration(item: Pick<BookScene, "start" | "end" | "entered">): string {
  return shownSpan(item.start, item.end, item.entered ?? null);
}

export interface SceneTip {
  name: string;
  range: string;
  rows: [string, string][];
}

export function sceneTip(scene: BookScene): SceneTip {
  const beat = (at: number) => (scene.beats.length === 0 ? "暂无节拍" : scene.beats.at(at)!.text.trim() || "空节拍");
  return {
    name: scene.name,
    range: `${sceneRangeText(scene.start, scene.end)} · ${shownDuration(scene)}`,
    rows: [
      ["起始态", scene.opening?.trim() || "未填写"],
      ["结束态", scene.ending?.trim() || "未填写"],
      ["首拍", beat(0)],
      ["末拍", beat(-1)],
    ],
  };
}

function tipMarkup(t: SceneTip): string {
  const rows = t.rows.map(([k, v]) => `<dt>${k}</dt><dd>${esc(v)}</dd>`).join("");
  return `<strong>${esc(t.name)}</strong><p>${esc(t.range)}</p><dl>${rows}</dl>`;
}

/** Shows the tip after the pointer rests on a bar; any press, drag or leaving hides it. */
export function bindSceneTip(c: Core): { hide(): void } {
  const tip = document.createElement("div");
  tip.className = "ep-scene-tip";
  tip.setAttribute("role", "tooltip");
  tip.dataset.epSceneTip = "";
  tip.hidden = true;
  c.app.appendChild(tip);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let over: string | null = null;
  let at = { x: 0, y: 0 };

  const hide = () => {
    clearTimeout(timer);
    over = null;
    tip.hidden = true;
  };
  function show(id: string): void {
    const scene = c.event()?.scenes.find((s) => s.id === id);
    if (!scene || c.s.drag) return;
    tip.innerHTML = tipMarkup(sceneTip(scene));
    tip.hidden = false;
    const room = { x: window.innerWidth - tip.offsetWidth - 8, y: window.innerHeight - tip.offsetHeight - 8 };
    tip.style.left = `${Math.max(8, Math.min(at.x + 12, room.x))}px`;
    tip.style.top = `${Math.max(8, Math.min(at.y + 18, room.y))}px`;
  }

  c.canvas.addEventListener("pointermove", (ev) => {
    at = { x: ev.clientX, y: ev.clientY };
    const id = (ev.target as HTMLElement).closest<HTMLElement>("[data-scene]")?.dataset.scene ?? null;
    if (ev.buttons !== 0 || id === null) return hide();
    // Resting means not moving: each move starts the wait again until the tip shows.
    if (id === over && !tip.hidden) return;
    tip.hidden = true;
    clearTimeout(timer);
    over = id;
    timer = setTimeout(() => show(id), TIP_REST_MS);
  });
  c.canvas.addEventListener("pointerleave", hide);
  c.canvas.addEventListener("pointerdown", hide);
  c.canvas.addEventListener("wheel", hide, { passive: true });
  return { hide };
}
