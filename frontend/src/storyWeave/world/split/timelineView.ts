// The event's internal timeline at the foot of its inspector: the ruler, a
// row of clips per story line, a click selects a scene, a right click on a
// row opens the cut menu at that minute, and a clip dragged along its row
// reorders the scenes.
import type { WeavePage } from "../../page/context";
import type { EventMenu } from "./menu";
import { envelope, nameOf } from "./records";
import { planReorder, reorderTarget } from "./reorder";
import { rulerTicks } from "./ruler";
import { owners, timelineRows } from "./timeline";

const esc = (s: string) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);

/** The timeline's markup for a top event. */
export function timelineMarkup(page: WeavePage, eventId: string): string {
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
  let html = `<section class="sw-inner" data-internal-timeline data-fact="${esc(eventId)}"><h3>事件内部时间轴</h3>`;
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
      html += `<button type="button" class="sw-clip${width < 7 ? " compact" : ""}" data-scene="${esc(id)}" data-select-only style="left:${left}%;width:${width}%" title="点击查看，双击改名，拖动可重排或安排讲述">${label}${marks}</button>`;
    }
    html += `</div>`;
  }
  return html + `</section>`;
}

export function mountTimelineView(page: WeavePage, menu: EventMenu): void {
  const inspector = page.el("weave-inspector");
  const eventShown = () => {
    const { owner, kind, record } = inspector.dataset;
    if (inspector.hidden || owner !== "world" || kind !== "fact" || !record) return null;
    const fact = page.model.events.get(record);
    return fact && !fact.parentId ? record : null;
  };
  let drawn = "";
  const place = () => {
    const id = eventShown();
    const shown = inspector.querySelector<HTMLElement>("[data-internal-timeline]");
    if (!id) return shown?.remove();
    const html = timelineMarkup(page, id);
    // Compared with what was put in: the element's own serialisation differs.
    if (shown && drawn === html) return;
    drawn = html;
    if (shown) {
      shown.outerHTML = html;
      return;
    }
    const controls = inspector.querySelector("[data-deletion]");
    if (controls) controls.insertAdjacentHTML("beforebegin", html);
    else inspector.insertAdjacentHTML("beforeend", html);
  };
  new MutationObserver(place).observe(inspector, { childList: true, attributes: true, attributeFilter: ["hidden", "data-record"] });

  inspector.addEventListener("click", (e) => {
    const clip = (e.target as HTMLElement).closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    if (!clip || dragged) return;
    const id = clip.dataset.scene!;
    page.select({ scope: "world", type: "fact", ids: [id], primary: id }, { announce: false });
    clip.focus();
  });
  inspector.addEventListener("contextmenu", (e) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>("[data-inner-row]");
    const section = row?.closest<HTMLElement>("[data-internal-timeline]");
    if (!row || !section) return;
    e.preventDefault();
    // The row spans the event's range: the menu reads the minute off it.
    const scene = (e.target as HTMLElement).closest<HTMLElement>("[data-scene]")?.dataset.scene ?? null;
    menu.open(section, scene, e.clientX, e.clientY, row.getBoundingClientRect());
  });

  // Reordering by dragging a clip along its row.
  let press: { id: string; x: number; row: HTMLElement; started: boolean } | null = null;
  let dragged = false;
  inspector.addEventListener("pointerdown", (e) => {
    const clip = (e.target as HTMLElement).closest<HTMLElement>("[data-internal-timeline] [data-scene]");
    dragged = false;
    if (!clip || e.button !== 0 || page.busy()) return;
    press = { id: clip.dataset.scene!, x: e.clientX, row: clip.closest<HTMLElement>("[data-inner-row]")!, started: false };
  });
  document.addEventListener("pointermove", (e) => {
    if (press && !press.started && Math.abs(e.clientX - press.x) >= 5) press.started = true;
  });
  document.addEventListener("pointerup", (e) => {
    const p = press;
    press = null;
    if (!p?.started) return;
    dragged = true;
    const clips = [...p.row.querySelectorAll<HTMLElement>("[data-scene]")].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.dataset.scene!, left: r.left, right: r.right };
    });
    const target = reorderTarget(clips, p.id, e.clientX, page.model.events);
    if (!target) return;
    const plan = planReorder(page.model.events, page.model.tracks, p.id, target.anchor, target.side);
    if (plan.ok === "unchanged") return;
    if (plan.ok === false) return page.report(plan.message);
    const start = page.startOperation();
    for (const [id, timing] of plan.changes) page.model.events.set(id, { ...page.model.events.get(id)!, ...timing });
    page.select({ scope: "world", type: "fact", ids: [p.id], primary: p.id }, { announce: false });
    page.redraw();
    page.recordOperation(start);
    page.report("已调整子事件顺序。");
  });
}
