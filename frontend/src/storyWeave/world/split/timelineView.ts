// The event's internal timeline at the foot of its inspector: the ruler, a
// row of clips per story line, a click selects a scene, a right click on a
// row opens the cut menu at that minute, and a clip dragged along its row
// reorders the scenes.
import { quoted } from "../../reading/names";
import type { WeavePage } from "../../page/context";
import type { EventMenu } from "./menu";
import { envelope, nameOf } from "./records";
import { mountClipDrag } from "./clipDrag";
import { rulerTicks } from "./ruler";
import { inspectCut } from "./plan";
import { cutStep, owners, timelineRows } from "./timeline";
import { childInput, childPanelMarkup } from "./child";
import { keepChildView } from "./childView";
import { onInspectorShown } from "../inspector";
import { esc } from "../render";

/** The timeline's markup for a top event, with `child` the picked scene. */
export function timelineMarkup(page: WeavePage, eventId: string, child: string | null = null): string {
  const m = page.model;
  const events = m.events;
  const env = envelope(events, eventId);
  const span = env.end - env.start;
  const rows = timelineRows(events, eventId);
  const own = owners(events, eventId);
  const scenes = rows.flatMap((r) => r.scenes);
  const bounds = new Set<number>([env.start, env.end]);
  for (const id of scenes) bounds.add(events.get(id)!.start).add(events.get(id)!.end);
  const ticks = rulerTicks({
    start: env.start,
    end: env.end,
    clocked: scenes.some((id) => events.get(id)!.startClock || events.get(id)!.endClock),
    boundaries: bounds.size,
    startClock: env.startClock,
    endClock: env.endClock,
  });
  const pct = (t: number) => (span > 0 ? ((t - env.start) / span) * 100 : 50);
  const picked = child !== null && scenes.includes(child) ? child : null;
  let html = `<section class="sw-inner" data-internal-timeline data-fact="${esc(eventId)}"${picked ? ` data-child="${esc(picked)}"` : ""}><h3>事件内部时间轴</h3>`;
  html += `<div class="sw-inner-ruler">${ticks.map((t) => `<span style="left:${t.fraction * 100}%">${esc(t.label)}</span>`).join("")}</div>`;
  for (const row of rows) {
    const line = m.tracks.find((t) => t.id === row.track)?.title.trim() || "故事线";
    const hint = span === 0 ? "此事件是一个时点。" : "左右键选时刻，回车打开菜单。";
    html += `<div class="sw-inner-row" data-inner-row tabindex="0" aria-label="${esc(`${line}。${hint}`)}">`;
    if (row.scenes.length === 0) {
      html += `<button type="button" class="sw-clip whole" data-select-only style="left:0;width:100%" title="点击查看，双击改名">查看「${esc(nameOf(events.get(eventId)))}」</button>`;
    }
    for (const id of row.scenes) {
      const s = events.get(id)!;
      const left = pct(s.start);
      const width = Math.max(0.5, pct(s.end) - left);
      const marks = `${own.opening === id ? "<i>开头</i>" : ""}${own.ending === id ? "<i>结尾</i>" : ""}`;
      const label = s.title.trim() ? `子事件「${esc(s.title.trim())}」` : "未命名子事件";
      html += `<button type="button" class="sw-clip${width < 7 ? " compact" : ""}${id === picked ? " is-child" : ""}" aria-pressed="${id === picked}" data-scene="${esc(id)}" data-select-only style="left:${left}%;width:${width}%" title="点击查看，双击改名，拖动可重排或安排讲述">${label}${marks}</button>`;
    }
    html += `</div>`;
  }
  return html + `</section>`;
}

export function mountTimelineView(page: WeavePage, menu: EventMenu): void {
  const inspector = page.el("weave-inspector");
  const clipDrag = mountClipDrag(page, inspector, (scene) => selectDetail(scene, true));
  const eventShown = () => {
    const { owner, kind, record } = inspector.dataset;
    if (inspector.hidden || owner !== "world" || kind !== "fact" || !record) return null;
    const fact = page.model.events.get(record);
    return fact && !fact.parentId ? record : null;
  };
  // The scene picked in the timeline, for the event it belongs to.
  let child: { event: string; scene: string } | null = null;
  const childOf = (eventId: string) => (child?.event === eventId && page.model.events.get(child.scene)?.parentId === eventId ? child.scene : null);
  let drawn = "";
  const placeChild = (eventId: string | null) => {
    const scene = eventId && childOf(eventId);
    const shown = inspector.querySelector<HTMLElement>("[data-child-panel]");
    if (!scene) return shown?.remove();
    if (shown?.dataset.childPanel === scene) return;
    const html = childPanelMarkup(page, scene);
    if (shown) shown.outerHTML = html;
    else inspector.querySelector("[data-internal-timeline]")?.insertAdjacentHTML("afterend", html);
  };
  const place = () => {
    const id = eventShown();
    const shown = inspector.querySelector<HTMLElement>("[data-internal-timeline]");
    if (!id) {
      inspector.querySelector("[data-child-panel]")?.remove();
      return shown?.remove();
    }
    const html = timelineMarkup(page, id, childOf(id));
    // Compared with what was put in: the element's own serialisation differs.
    if (!(shown && drawn === html)) {
      drawn = html;
      if (shown) shown.outerHTML = html;
      else {
        const controls = inspector.querySelector("[data-deletion]");
        if (controls) controls.insertAdjacentHTML("beforebegin", html);
        else inspector.insertAdjacentHTML("beforeend", html);
      }
    }
    placeChild(id);
  };
  onInspectorShown(inspector, place);
  new MutationObserver(place).observe(inspector, { childList: true, attributes: true, attributeFilter: ["hidden", "data-record"] });

  /** Picks a scene of the shown event for the panel (null clears it); refused while a composition holds the panel. */
  const selectDetail = (scene: string | null, focus: boolean) => {
    const id = eventShown();
    if (!id || page.model.view.editor?.id !== id) return;
    if (page.busy() && inspector.querySelector("[data-child-panel]")?.contains(document.activeElement)) return;
    child = scene ? { event: id, scene } : null;
    place();
    if (focus && scene) inspector.querySelector<HTMLElement>(`[data-internal-timeline] [data-scene="${quoted(scene)}"]`)?.focus();
  };
  inspector.addEventListener("click", (e) => {
    const target = e.target as HTMLElement;
    const clip = target.closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    if (clip && !clipDrag.justDragged()) return selectDetail(clip.dataset.scene!, true);
    if (!clip && target.matches("[data-internal-timeline] [data-inner-row]")) return selectDetail(null, false);
    if (target.closest("[data-child-act='open']")) {
      const scene = target.closest<HTMLElement>("[data-child-panel]")!.dataset.childPanel!;
      page.select({ scope: "world", type: "fact", ids: [scene], primary: scene }, { reveal: true });
    }
  });
  inspector.addEventListener("focusin", (e) => {
    const clip = (e.target as HTMLElement).closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    // Picking redraws the clip: the focus follows it.
    if (clip && clip.dataset.scene !== child?.scene) selectDetail(clip.dataset.scene!, true);
  });
  inspector.addEventListener("dblclick", (e) => {
    const clip = (e.target as HTMLElement).closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    if (!clip) return;
    selectDetail(clip.dataset.scene!, false);
    inspector.querySelector<HTMLInputElement>('[data-child-panel] [data-child-field="title"]')?.focus();
  });
  inspector.addEventListener("input", (e) => {
    if (!childInput(page, e.target as HTMLElement, () => page.redraw())) return;
    drawn = "";
    place();
  });
  keepChildView(page, inspector, () => child?.scene ?? null, selectDetail);
  // After a scene goes, its successor is picked: in the event's timeline when it shows, else as the selection.
  menu.afterSceneDeleted = (event, successor) => {
    if (eventShown() === event) return selectDetail(successor, true);
    if (successor) page.select({ scope: "world", type: "fact", ids: [successor], primary: successor });
  };

  inspector.addEventListener("contextmenu", (e) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-inner-row]");
    const section = row?.closest<HTMLElement>("[data-internal-timeline]");
    if (!row || !section) return;
    e.preventDefault();
    // The row spans the event's range: the menu reads the minute off it.
    const scene = (e.target as HTMLElement).closest<HTMLElement>("[data-scene]")?.dataset.scene ?? null;
    menu.open(section, scene, e.clientX, e.clientY, { box: row.getBoundingClientRect() });
  });

  // The keyboard guide on a focused row: the arrows move it a step, Enter or
  // the context-menu key opens the cut menu there.
  let guide: { row: HTMLElement; minute: number } | null = null;
  inspector.addEventListener("keydown", (e) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-inner-row]");
    const section = row?.closest<HTMLElement>("[data-internal-timeline]");
    if (!row || !section || e.target !== row) return;
    const eventId = section.dataset.fact!;
    const env = envelope(page.model.events, eventId);
    const span = env.end - env.start;
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      const step = cutStep(span);
      const from = guide?.row === row ? guide.minute : env.start + Math.round(span / 2 / step) * step;
      const minute = Math.min(env.end, Math.max(env.start, from + (e.key === "ArrowLeft" ? -step : step)));
      guide = { row, minute };
      row.querySelector("[data-inner-guide]")?.remove();
      const allowed = inspectCut(page.model.events, page.model.parts, eventId, minute, "internal").allowed;
      const left = span > 0 ? ((minute - env.start) / span) * 100 : 50;
      row.insertAdjacentHTML("beforeend", `<span class="sw-inner-guide${allowed ? "" : " blocked"}" data-inner-guide style="left:${left}%"></span>`);
      return;
    }
    if (e.key === "Enter" || e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const box = row.getBoundingClientRect();
      const minute = guide?.row === row ? guide.minute : env.start + span / 2;
      const x = box.left + (span > 0 ? ((minute - env.start) / span) * box.width : box.width / 2);
      menu.open(section, null, x, box.bottom, { box, minute });
    }
  });
}
