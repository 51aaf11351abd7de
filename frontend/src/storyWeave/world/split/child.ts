// The child details panel under an event's internal timeline: the picked
// scene's title, its plot and the opening or ending it owns, edited without
// leaving the event's inspector.
import type { WeavePage } from "../../page/context";
import { endsMarkup, plotMarkup } from "../../plot/editor";
import { recordLinks } from "../../plot/links";
import { nameOf } from "./records";
import { esc } from "../render";

export const CHILD_PANEL = "子事件详情模块";

/** The panel's markup for a scene of the shown event, or "" when it is gone. */
export function childPanelMarkup(page: WeavePage, sceneId: string): string {
  const scene = page.model.events.get(sceneId);
  if (!scene?.parentId) return "";
  return (
    `<section class="sw-child" data-child-panel="${esc(sceneId)}" aria-label="${CHILD_PANEL}">` +
    `<h4 data-child-name>${esc(nameOf(scene))}</h4>` +
    `<label>子事件标题 <input data-text-field data-child-field="title" maxlength="80" value="${esc(scene.title)}"></label>` +
    plotMarkup(page, sceneId) +
    endsMarkup(page, sceneId) +
    recordLinks(page, sceneId, scene.note) +
    `<button type="button" data-child-act="open" data-keep-view>查看子事件详情</button></section>`
  );
}

/**
 * Typing a child's title renames the scene at once; `redrawn` draws the zones
 * and the timeline again. Answers whether the input was the panel's.
 */
export function childInput(page: WeavePage, field: HTMLElement, redrawn: () => void): boolean {
  const panel = field.closest<HTMLElement>("[data-child-panel]");
  if (!panel || (field as HTMLInputElement).dataset.childField !== "title") return false;
  const id = panel.dataset.childPanel!;
  const scene = page.model.events.get(id);
  if (!scene) return false;
  const title = (field as HTMLInputElement).value;
  page.model.events.set(id, { ...scene, title });
  panel.querySelector("[data-child-name]")!.textContent = nameOf({ ...scene, title });
  redrawn();
  return true;
}
