// The parts of the tool row that follow the current scene.
import type { BookEvent } from "./book";
import { shownDuration } from "./tip";

/** The current scene's duration button beside the scene selector. */
export function headerTools(app: HTMLElement, event: BookEvent, currentId: string | null): void {
  const button = app.querySelector<HTMLButtonElement>('[data-ep="scene-duration"]');
  if (!button) return;
  const scene = event.scenes.find((s) => s.id === currentId);
  button.hidden = !scene;
  if (!scene) return;
  button.textContent = shownDuration(scene);
  button.setAttribute("aria-label", `调整场景时长 · ${scene.name}`);
}
