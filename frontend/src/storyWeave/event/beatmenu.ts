// A beat's menu ("第 n 拍"): moving it, inserting below it, linking from it,
// moving it to another scene, and deleting it. A related beat is emptied
// rather than deleted unless the author confirms, since its links would go.
import { sceneOfBeat, sceneOrder } from "./book";
import { addBeat, deleteBeat, moveBeat, related } from "./beats";
import type { Core } from "./core";
import { undoAction } from "./undo";
import { esc } from "./markup";
import { openRelationForm, type ShowEnd } from "./relform";
import { clearBeat, otherEvents, REL_TEXTS } from "./relations";

/** Opens the form from a beat: its scene and beat as source, the first other event as target. */
export function relateFromBeat(c: Core, show: ShowEnd, beatId: string): void {
  const e = c.event();
  const scene = e && sceneOfBeat(e, beatId);
  if (!e || !scene || !c.s.book) return;
  const other = otherEvents(c.s.book, e.id)[0];
  openRelationForm(c, show, { source: { scene: scene.id, beat: beatId }, target: other ? { event: other.id } : undefined });
}

/** Deletes an unrelated beat at once; a related one is asked about first. */
export function deleteOrAsk(c: Core, beatId: string): void {
  const e = c.event();
  if (!e || !c.s.book) return;
  if (!related(c.s.book, e, beatId)) {
    c.edit((ev, bk) => deleteBeat(bk, ev, beatId), "已删除节拍");
    return;
  }
  const scene = sceneOfBeat(e, beatId);
  const n = (scene?.beats.findIndex((b) => b.id === beatId) ?? 0) + 1;
  const pop = c.q("[data-ep-pop]");
  pop.innerHTML =
    `<div class="ep-info" role="alertdialog" aria-label="${esc(`删除第 ${n} 拍？`)}"><h3>${esc(`删除第 ${n} 拍？`)}</h3>` +
    `<p>解除相关的内部关系和发出的关系。收到的外部关系转回事件入口，生成待分配空节拍。</p>` +
    `<button type="button" data-ep="close-pop">取消</button><button type="button" data-confirm-beat-delete>确认删除</button></div>`;
  pop.hidden = false;
  pop.onclick = (ev) => {
    if (!(ev.target as HTMLElement).closest("[data-confirm-beat-delete]")) return;
    pop.hidden = true;
    c.edit((ev2, bk) => deleteBeat(bk, ev2, beatId), "已删除节拍");
  };
}

function entries(c: Core, beatId: string): string {
  const e = c.event()!;
  const item = (key: string, label: string) => `<button type="button" data-beat-choice="${key}">${esc(label)}</button>`;
  const more = e.scenes.length > 1 ? item("move", "移到其他场景") : "";
  const remove = related(c.s.book!, e, beatId) ? item("clear", "清空内容，保留关联") + item("delete", "删除节拍…") : item("delete", "删除节拍");
  return item("up", "上移一拍") + item("down", "下移一拍") + item("insert", "在下方插入空节拍") + item("relate", "从这一拍建立关联") + more + remove;
}

/** Lists the other scenes of the event to move the beat to (at their end). */
function moveChoices(c: Core, show: ShowEnd, beatId: string): void {
  const e = c.event()!;
  const from = sceneOfBeat(e, beatId);
  const pop = c.q("[data-ep-pop]");
  const others = sceneOrder(e).filter((s) => s !== from);
  pop.innerHTML =
    `<div class="ep-menu-list" role="menu" aria-label="移到其他场景"><h3>移到其他场景</h3>` +
    others.map((s) => `<button type="button" role="menuitem" data-move-to="${esc(s.id)}">${esc(s.name)}</button>`).join("") +
    `</div>`;
  pop.onclick = (ev) => {
    const to = (ev.target as HTMLElement).closest<HTMLElement>("[data-move-to]")?.dataset.moveTo;
    const scene = others.find((s) => s.id === to);
    if (!scene) return;
    pop.hidden = true;
    if (c.edit((ev2) => void moveBeat(ev2, beatId, scene.id, scene.beats.length)))
      c.toast(`已移到「${scene.name}」，关联随节拍移动`, [{ label: "查看", run: () => show({ event: e.id, beat: beatId }) }, undoAction(c)]);
  };
}

export function openBeatMenu(c: Core, show: ShowEnd, beatId: string): void {
  const e = c.event();
  const scene = e && sceneOfBeat(e, beatId);
  if (!e || !scene) return;
  const index = scene.beats.findIndex((b) => b.id === beatId);
  const pop = c.q("[data-ep-pop]");
  pop.innerHTML = `<div class="ep-menu-list" role="menu" aria-label="${esc(`第 ${index + 1} 拍`)}"><h3>${esc(`第 ${index + 1} 拍`)}</h3>${entries(c, beatId)}</div>`;
  pop.hidden = false;
  pop.onclick = (ev) => {
    const choice = (ev.target as HTMLElement).closest<HTMLElement>("[data-beat-choice]")?.dataset.beatChoice;
    if (!choice) return;
    pop.hidden = true;
    if (choice === "up" || choice === "down") c.edit((ev2) => void moveBeat(ev2, beatId, scene.id, index + (choice === "up" ? -1 : 1)));
    else if (choice === "insert") {
      let made: string | undefined;
      c.edit((ev2) => void (made = addBeat(ev2, scene.id, c.host.allocate, index + 1)?.id));
      if (made) c.canvas.querySelector<HTMLTextAreaElement>(`[data-beat="${made}"]`)?.focus();
    } else if (choice === "relate") relateFromBeat(c, show, beatId);
    else if (choice === "move") {
      pop.hidden = false;
      moveChoices(c, show, beatId);
    } else if (choice === "clear") {
      if (c.edit((ev2) => void clearBeat(ev2, beatId))) c.toast(REL_TEXTS.cleared, [undoAction(c)]);
    } else deleteOrAsk(c, beatId);
  };
}
