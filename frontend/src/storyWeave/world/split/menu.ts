// The event menu of a bar ("事件操作"): cutting the event or a scene in two at
// the minute under the pointer, toggling a scene in the selection, editing,
// and deleting with the impact shown first. It renders into the page's menu
// container; every change is one operation of the history.
import type { WeavePage } from "../../page/context";
import { prune, toggle } from "../../page/selection";
import { linksForFacts } from "../../scene/book";
import { newEventColor } from "../events";
import { deleteLabel, deleteRecords, impactOf, planDeletion, type DeleteKind } from "./deletion";
import { inspectCut, split, TEXT, type CutMode } from "./plan";
import { envelope, nameOf } from "./records";
import { cutMinute, sceneDeletionChanges, successorOf } from "./timeline";
import { esc } from "../render";

const pad = (n: number) => String(n).padStart(2, "0");

/** The cut's time: its day alone for day steps, else day and clock. */
function cutText(minute: number, withClock: boolean): string {
  const d = new Date(minute * 60000);
  const day = `${String(d.getUTCFullYear()).padStart(4, "0")}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
  return withClock ? `${day} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}` : day;
}

interface Open {
  recordId: string;
  eventId: string;
  cut: number;
  anchor: HTMLElement | null;
  deleting: { kind: DeleteKind; id: string; stamp: string } | null;
}

export interface EventMenu {
  /**
   * Opens the menu for a bar at a pointer position; a timeline row gives its
   * own box, and the keyboard its minute.
   */
  open(bar: HTMLElement, sceneId: string | null, clientX: number, clientY: number, at?: { box?: DOMRect; minute?: number }): void;
  /** Closes it; answers whether it was open. */
  close(returnFocus?: boolean): boolean;
  isOpen(): boolean;
  /** Deletes a record as "删除事件" does: at once, or through the confirmation. */
  requestDelete(kind: DeleteKind, id: string, anchor: HTMLElement | null): void;
  /** Deletes what a control showed, refused when its impact stamp no longer holds. */
  deleteShown(kind: DeleteKind, id: string, stamp: string): boolean;
  /** Told after a scene of `event` was deleted, with the scene to pick next (or none). */
  afterSceneDeleted: (event: string, successor: string | null) => void;
}

export function mountEventMenu(page: WeavePage): EventMenu {
  const menu = page.el("weave-event-menu");
  const guide = page.el("weave-split-guide");
  let open: Open | null = null;
  const m = () => page.model;

  const close = (returnFocus = false) => {
    if (!open) return false;
    const anchor = open.anchor;
    open = null;
    menu.hidden = true;
    menu.innerHTML = "";
    guide.hidden = true;
    if (returnFocus) anchor?.focus();
    return true;
  };

  const place = (x: number, y: number) => {
    menu.hidden = false;
    const w = menu.offsetWidth || 240;
    const h = menu.offsetHeight || 200;
    menu.style.left = `${Math.max(6, Math.min(x, window.innerWidth - w - 6))}px`;
    menu.style.top = `${Math.max(6, Math.min(y, window.innerHeight - h - 6))}px`;
  };

  const cutEntry = (mode: CutMode, label: string, sub: string, blocked: boolean) => {
    const o = open!;
    const check = inspectCut(m().events, m().parts, o.recordId, o.cut, mode);
    const disabled = blocked || !check.allowed;
    const other = check.targetId && check.targetId !== o.recordId ? `「${esc(check.targetName)}」 ` : "";
    const note = blocked ? "" : `<small>${other}${esc(check.message)}</small>`;
    return `<button type="button" role="menuitem" data-menu="cut" data-mode="${mode}" ${disabled ? "disabled" : ""}><span>${label}</span><small>${sub}</small>${note}</button>`;
  };

  const render = (x: number, y: number) => {
    const o = open!;
    const events = m().events;
    const env = envelope(events, o.eventId);
    const instant = env.start === env.end;
    const boundary = o.cut <= env.start || o.cut >= env.end;
    const reason = instant ? TEXT.instant : boundary ? "请选事件开始和结束之间的时间。事件太短时，可以先放大。" : "";
    const dayStep = env.end - env.start >= 10 * 1440;
    const record = events.get(o.recordId)!;
    const scene = record.parentId ? o.recordId : null;
    const selected = m().view.selection?.type === "fact" && m().view.selection!.ids.includes(o.recordId);
    let html = `<header><strong>事件操作</strong><span>从 ${esc(cutText(o.cut, !dayStep))} 分开</span>${reason ? `<small>${esc(reason)}</small>` : ""}</header>`;
    html += cutEntry("external", "拆成两个事件", "两个事件独立排列", !!reason);
    html += cutEntry("internal", "拆成两个小节", "两个小节仍在原事件里", !!reason);
    if (scene) html += `<button type="button" role="menuitem" data-menu="toggle">${selected ? "移出选择" : "加入选择"}「${esc(nameOf(record))}」</button>`;
    if (m().flags.materials) html += `<button type="button" role="menuitem" data-menu="materials">找现实对照</button>`;
    html += `<button type="button" role="menuitem" data-menu="edit">编辑</button>`;
    html += `<button type="button" role="menuitem" data-menu="delete">删除事件</button>`;
    menu.innerHTML = html;
    menu.setAttribute("aria-label", "事件操作");
    place(x, y);
    menu.querySelector<HTMLElement>("button:not([disabled])")?.focus();
  };

  const renderDeletion = () => {
    const o = open!;
    const d = o.deleting!;
    const plan = planDeletion(m(), d.kind, d.id);
    if (!plan) return close();
    d.stamp = plan.stamp;
    const impact = impactOf(m(), plan);
    let html = `<header><strong>删除「${esc(plan.name)}」</strong></header>`;
    for (const line of impact.lines) html += `<p>${esc(line)}</p>`;
    if (impact.details.length > 0)
      html += `<details><summary>查看将移除的内容</summary><ul>${impact.details.map((t) => `<li>${esc(t)}</li>`).join("")}</ul></details>`;
    html += `<button type="button" data-menu="confirm-delete">${esc(deleteLabel(plan, true))}</button><button type="button" data-menu="cancel">取消</button>`;
    menu.innerHTML = html;
    menu.setAttribute("aria-label", `删除「${plan.name}」`);
    menu.hidden = false;
    menu.querySelector<HTMLElement>("[data-menu=confirm-delete]")?.focus();
  };

  const relinkAndPrune = () => {
    const model = m();
    model.beatLinks = linksForFacts(model.beatLinks, model.events);
    const sel = model.view.selection;
    const next = prune(sel, (type, id) => (type === "fact" ? model.events.has(id) : type === "track" ? model.tracks.some((t) => t.id === id) : true));
    if (next !== sel) page.select(next, { announce: false });
  };

  const runDelete = (kind: DeleteKind, id: string, stamp: string) => {
    const model = m();
    const fact = kind === "fact" ? model.events.get(id) : undefined;
    let changesFirst: (() => void) | undefined;
    let successor: string | null = null;
    if (fact?.parentId) {
      const changes = sceneDeletionChanges(model.events, id);
      if (typeof changes === "string") {
        page.report(changes);
        return false;
      }
      successor = successorOf(model.events, id, changes.stretched?.id ?? null);
      changesFirst = () => {
        if (changes.stretched) model.events.set(changes.stretched.id, { ...model.events.get(changes.stretched.id)!, ...changes.stretched });
        if (changes.event) model.events.set(fact.parentId!, { ...model.events.get(fact.parentId!)!, ...changes.event });
      };
    }
    const start = page.startOperation();
    const result = deleteRecords(model, kind, id, stamp, changesFirst);
    if (!result.ok) {
      page.report(result.message);
      return false;
    }
    relinkAndPrune();
    // With no event left the time axis goes back to its home window.
    if (model.events.size === 0) model.view.worldView = null;
    page.redraw();
    if (fact?.parentId) api.afterSceneDeleted(fact.parentId, successor);
    page.recordOperation(start);
    page.report(result.message);
    if (page.el("weave-inspector").hidden) document.querySelector<HTMLElement>('[data-action="add-track"]')?.focus();
    return true;
  };

  const requestDelete = (kind: DeleteKind, id: string, anchor: HTMLElement | null) => {
    const plan = planDeletion(m(), kind, id);
    if (!plan) return;
    if (plan.records.length === 1 && plan.tellings.length === 0) {
      close();
      runDelete(kind, id, plan.stamp);
      return;
    }
    const rect = anchor?.getBoundingClientRect();
    if (!open) open = { recordId: id, eventId: id, cut: 0, anchor, deleting: null };
    open.deleting = { kind, id, stamp: plan.stamp };
    renderDeletion();
    if (rect) place(rect.left, rect.bottom + 4);
  };

  const cut = (mode: CutMode) => {
    const o = open!;
    const model = m();
    const start = page.startOperation();
    const result = split(model, o.recordId, o.cut, mode, {
      newId: (kind) => page.newId(kind),
      colour: (track, avoid) => newEventColor(model.events, track, avoid ?? undefined),
    });
    close();
    if (!result.ok) {
      page.report(result.message);
      return;
    }
    page.select({ scope: "world", type: "fact", ids: [result.firstNew], primary: result.firstNew }, { announce: false });
    page.redraw();
    page.recordOperation(start);
    page.report(`已拆分「${result.targetName}」。可撤销。`);
    [...document.querySelectorAll<HTMLElement>(".sw-bar[data-fact]")].find((el) => el.dataset.fact === result.firstNew)?.focus();
  };

  menu.addEventListener("click", (e) => {
    const button = (e.target as HTMLElement).closest<HTMLButtonElement>("button[data-menu]");
    if (!button || button.disabled || !open) return;
    const o = open;
    switch (button.dataset.menu) {
      case "cut":
        return cut(button.dataset.mode as CutMode);
      case "toggle": {
        const next = toggle(m().view.selection, "fact", o.recordId);
        close(true);
        return page.select(next);
      }
      case "materials":
        close();
        return page.send({ type: "story-weave:materials-find", eventId: o.recordId });
      case "edit":
        close();
        return page.select({ scope: "world", type: "fact", ids: [o.recordId], primary: o.recordId }, { reveal: true });
      case "delete":
        return requestDelete("fact", o.recordId, o.anchor);
      case "confirm-delete": {
        const d = o.deleting!;
        const plan = planDeletion(m(), d.kind, d.id);
        if (!plan || plan.stamp !== d.stamp) {
          renderDeletion();
          page.report("删除影响已有变化。请查看更新后的范围。");
          return;
        }
        close();
        runDelete(d.kind, d.id, d.stamp);
        return;
      }
      case "cancel":
        return void close(true);
    }
  });

  menu.addEventListener("keydown", (e) => {
    if (!open) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = [...menu.querySelectorAll<HTMLButtonElement>("button:not([disabled])")];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const next = e.key === "ArrowDown" ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
    items[next].focus();
  });

  document.addEventListener(
    "pointerdown",
    (e) => {
      if (open && !menu.contains(e.target as Node)) close();
    },
    true,
  );
  document.addEventListener(
    "scroll",
    (e) => {
      if (open && !menu.contains(e.target as Node)) close();
    },
    true,
  );

  const api: EventMenu = {
    open(bar, sceneId, clientX, clientY, at = {}) {
      const barId = bar.dataset.fact!;
      const events = m().events;
      const recordId = sceneId ?? barId;
      const record = events.get(recordId);
      if (!record) return;
      const eventId = record.parentId ?? recordId;
      const env = envelope(events, eventId);
      // The minute under the pointer, read off the bar's own extent.
      const box = at.box ?? bar.getBoundingClientRect();
      const card = events.get(barId)!;
      const cardRange = card.parentId ? card : env;
      const minute =
        at.minute !== undefined
          ? at.minute
          : box.width > 0
            ? cardRange.start + ((clientX - box.left) / box.width) * (cardRange.end - cardRange.start)
            : cardRange.start;
      const cutAt = env.start === env.end ? env.start : cutMinute(minute, env);
      open = { recordId, eventId, cut: cutAt, anchor: bar, deleting: null };
      // A redraw of the deck moves its bars under the menu, not the inspector's rows.
      menu.dataset.over = page.el("weave-deck").contains(bar) ? "deck" : "panel";
      render(clientX, clientY);
      const lanes = bar.closest<HTMLElement>("[data-world=lanes]")?.getBoundingClientRect();
      guide.hidden = false;
      guide.style.left = `${clientX}px`;
      if (lanes) Object.assign(guide.style, { top: `${lanes.top}px`, height: `${lanes.height}px` });
    },
    close,
    // Others may hide the menu outright (a redraw, the event page).
    isOpen: () => open !== null && !menu.hidden,
    requestDelete,
    deleteShown: runDelete,
    afterSceneDeleted: () => undefined,
  };
  return api;
}
