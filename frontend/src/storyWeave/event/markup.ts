// The event page's fixed markup and its header texts.
import { sceneRangeText } from "../scene/time";
import { shownSpan } from "./duration";
import type { BookEvent, SceneBook } from "./book";
import { sceneOrder } from "./book";

export const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export const PAGE_MARKUP = `
<header class="ep-head">
  <button type="button" data-ep="back" title="返回上次位置" aria-label="返回上次位置">←</button>
  <nav class="ep-crumbs" aria-label="位置"><button type="button" data-ep="overview">故事脉络</button><span aria-hidden="true">›</span><span>事件</span><strong data-ep-title></strong></nav>
  <button type="button" data-ep="info" title="编辑资料" aria-label="编辑资料">✎</button>
  <span class="ep-track" data-ep-track></span>
  <button type="button" class="ep-pending" data-ep-pending hidden></button>
  <span class="ep-fill"></span>
  <button type="button" data-ep="undo">撤销</button><button type="button" data-ep="redo">重做</button>
</header>
<p class="ep-line" data-ep-line></p>
<div class="ep-tools" role="toolbar" aria-label="场景时间轴">
  <strong>场景时间轴</strong>
  <button type="button" data-ep="add-scene">＋ 场景</button>
  <button type="button" data-ep="cut" aria-pressed="false">切分</button>
  <button type="button" data-ep="relate">↗ 关联</button>
  <button type="button" data-ep="collapse" hidden></button>
  <select data-ep="locate" aria-label="定位场景"></select><button type="button" class="ep-scene-length" data-ep="scene-duration" title="调整场景时长"></button>
  <form class="ep-duration" data-ep="duration"><label>事件总时长 <input type="number" min="1" step="1" data-ep-duration></label>
    <select data-ep-unit aria-label="事件时长单位"></select><button type="submit">应用</button></form>
  <span class="ep-zoom" role="group" aria-label="缩放"><button type="button" data-zoom="out" title="缩小" aria-label="缩小">−</button><button type="button" data-zoom="reset" title="回到 100% 和起点" aria-label="缩放比例 · 归位">100%</button><button type="button" data-zoom="in" title="放大" aria-label="放大">＋</button><button type="button" data-zoom="fit" title="全图">全图</button></span>
  <button type="button" class="ep-god" data-ep="god" title="上帝模式 · 为当前场景推演节拍" aria-label="上帝模式 · 为当前场景推演节拍">✦</button>
</div>
<p class="ep-tip" data-ep-tip role="status"></p>
<div class="ep-view" data-ep-view><div class="ep-canvas" data-ep-canvas></div></div>
<footer class="ep-foot"><span>拖边缘调时间 · 从节拍拖线到另一拍，拖到空白处选外部事件</span><span>滚轮居中缩放 · 拖空白平移 · 全图归位</span></footer>
<div class="ep-pop" data-ep-pop role="dialog" hidden></div>
<div class="ep-toast" data-ep-toast role="status" hidden></div>`;

/** The line under the title: range, span, scene count and note. */
export function eventLine(event: BookEvent): string {
  const scenes = event.scenes.filter((s) => !s.provisional).length;
  return [sceneRangeText(event.start, event.end), shownSpan(event.start, event.end, event.entered), `${scenes} 个场景`, event.note]
    .filter((t) => t !== "")
    .join("　·　");
}

export function trackTitle(book: SceneBook, event: BookEvent): string {
  return book.tracks.find((t) => t.id === event.track)?.title ?? "";
}

export function locateOptions(event: BookEvent, current: string | null): string {
  return sceneOrder(event)
    .map((s, i) => `<option value="${esc(s.id)}"${s.id === current ? " selected" : ""}>${String(i + 1).padStart(2, "0")} ${esc(s.name)}</option>`)
    .join("");
}
