// Draws the relation lines over the time axis's lanes after each draw: the
// "⇢ 事件关系" toggle, the routed arrows with their badges, and the panel
// that opens either end of a link in the event page.
import type { WeavePage } from "../page/context";
import { linksForFacts } from "../scene/book";
import type { Rect, Segment } from "./geometry";
import { badgeOf, endText, groupLinks, visibility, type Group } from "./lines";
import { route } from "./route";
import "./relations.css";

export interface Relations {
  /** Draws the lines again (after a draw of the lanes or a change of selection). */
  refresh(): void;
  closePanel(): boolean;
}

const SVG = "http://www.w3.org/2000/svg";
const esc = (s: string) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);

export function mountRelations(page: WeavePage): Relations {
  let all = false;
  let hovered: string | null = null;
  let hoverTimer: ReturnType<typeof setTimeout> | undefined;
  let drawing = false;
  let groups: Group[] = [];
  let panel: HTMLElement | null = null;

  const lanes = () => document.querySelector<HTMLElement>("[data-world=lanes]");

  const toggleButton = (show: boolean) => {
    const tools = document.querySelector<HTMLElement>(".sw-world-tools");
    if (!tools) return;
    let button = tools.querySelector<HTMLButtonElement>("[data-relations-toggle]");
    if (!button) {
      button = document.createElement("button");
      button.type = "button";
      button.dataset.relationsToggle = "";
      button.dataset.viewOnly = "";
      button.textContent = "⇢ 事件关系";
      button.addEventListener("click", () => {
        all = !all;
        refresh();
      });
      tools.prepend(button);
    }
    button.hidden = !show;
    button.setAttribute("aria-pressed", String(all));
  };

  const closePanel = () => {
    if (!panel) return false;
    panel.remove();
    panel = null;
    return true;
  };

  const openPanel = (group: Group, x: number, y: number) => {
    closePanel();
    const events = page.model.events;
    const el = document.createElement("div");
    el.className = "sw-relation-panel";
    el.setAttribute("role", "dialog");
    el.setAttribute("aria-label", "事件关系");
    let html = `<header><strong>事件关系</strong><button type="button" data-relation="close">关闭</button></header>`;
    for (const link of group.links) {
      for (const [prefix, end] of [
        ["从 ", link.from],
        ["至 ", link.to],
      ] as const) {
        const text = endText(prefix, end, events);
        html += `<button type="button" class="sw-relation-end" data-relation="open" data-event="${esc(end.event)}" data-scene="${esc(end.scene ?? "")}" data-beat="${esc(end.beat)}"><span>${esc(text.label)}</span><span class="sw-relation-beat">${esc(text.beat)}</span></button>`;
      }
    }
    el.innerHTML = html;
    el.style.left = `${Math.max(6, Math.min(x, window.innerWidth - 320))}px`;
    el.style.top = `${Math.max(6, Math.min(y, window.innerHeight - 200))}px`;
    el.addEventListener("click", (e) => {
      const button = (e.target as HTMLElement).closest<HTMLElement>("[data-relation]");
      if (!button) return;
      if (button.dataset.relation === "close") return void closePanel();
      closePanel();
      page.openEvent(button.dataset.event!, button.dataset.scene || undefined, button.dataset.beat);
    });
    document.body.append(el);
    panel = el;
    el.querySelector<HTMLElement>("button")?.focus();
  };

  const refresh = () => {
    const area = lanes();
    const model = page.model;
    groups = groupLinks(linksForFacts(model.beatLinks, model.events));
    toggleButton(groups.length > 0);
    if (!area) return;
    area.querySelector(":scope > svg.sw-relations")?.remove();
    if (groups.length === 0) return;
    const sel = model.view.selection;
    const selected = new Set(sel?.type === "fact" ? sel.ids.map((id) => model.events.get(id)?.parentId ?? id) : []);
    const shown = visibility(groups, { all, hovered, selected });
    if (shown.size === 0) return;
    const origin = area.getBoundingClientRect();
    const bars = new Map<string, Rect>();
    for (const el of area.querySelectorAll<HTMLElement>(".sw-bar[data-fact]")) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 || r.height > 0) bars.set(el.dataset.fact!, { x: r.left - origin.left, y: r.top - origin.top, w: r.width, h: r.height });
    }
    const width = Math.max(area.scrollWidth, origin.width);
    const height = Math.max(area.scrollHeight, origin.height);
    const drawn: Segment[] = [];
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "sw-relations");
    svg.setAttribute("width", String(width));
    svg.setAttribute("height", String(height));
    let html = `<defs><marker id="sw-arrow" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="8" markerHeight="8" orient="auto"><path d="M0,0 L8,4 L0,8 z"/></marker><marker id="sw-arrow-open" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="8" markerHeight="8" orient="auto"><path d="M0,0 L8,4 L0,8" fill="none"/></marker></defs>`;
    groups.forEach((group, index) => {
      const strength = shown.get(group.key);
      const source = bars.get(group.from);
      const target = bars.get(group.to);
      if (strength === undefined || !source || !target) return;
      const obstacles = [...bars].filter(([id]) => id !== group.from && id !== group.to).map(([, r]) => r);
      const points = route({ width, height, source, target, obstacles, drawn });
      if (!points) return;
      for (let i = 1; i < points.length; i += 1) drawn.push({ a: points[i - 1], b: points[i] });
      const d = points.map((p, i) => `${i === 0 ? "M" : "L"}${p.x},${p.y}`).join(" ");
      const cls = `sw-relation${group.pending ? " pending" : ""}`;
      html += `<g class="${cls}" data-group="${index}" style="opacity:${strength}" role="button" tabindex="0" aria-label="查看事件关系">`;
      html += `<path class="sw-relation-band" d="${d}"/><path class="sw-relation-line" d="${d}" marker-end="url(#${group.pending ? "sw-arrow-open" : "sw-arrow"})"/>`;
      const badge = badgeOf(group, points, model.events);
      if (badge)
        html += `<g class="sw-relation-badge"><title>${esc(badge.hint)}</title><circle cx="${badge.at.x}" cy="${badge.at.y}" r="8"/><text x="${badge.at.x}" y="${badge.at.y}">${esc(badge.text)}</text></g>`;
      html += `</g>`;
    });
    svg.innerHTML = html;
    area.append(svg);
  };

  const openFrom = (target: Element, x: number, y: number) => {
    const g = target.closest<SVGGElement>("g.sw-relation");
    if (!g) return false;
    openPanel(groups[Number(g.dataset.group)], x, y);
    return true;
  };

  document.addEventListener("click", (e) => {
    const target = e.target as Element;
    if (openFrom(target, e.clientX + 8, e.clientY + 8)) return;
    if (panel && !panel.contains(target)) closePanel();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && e.target instanceof Element) {
      const box = e.target.getBoundingClientRect();
      if (openFrom(e.target, box.left, box.bottom)) e.preventDefault();
    }
  });
  document.addEventListener("pointerover", (e) => {
    const bar = (e.target as HTMLElement).closest?.<HTMLElement>(".sw-bar[data-fact]");
    const id = bar ? (page.model.events.get(bar.dataset.fact!)?.parentId ?? bar.dataset.fact!) : null;
    clearTimeout(hoverTimer);
    if (id === hovered) return;
    if (id) {
      hovered = id;
      refresh();
    } else if (hovered) {
      // Leaving the bars clears the hover a little later.
      hoverTimer = setTimeout(() => {
        hovered = null;
        refresh();
      }, 150);
    }
  });

  // Draw after every draw of the lanes; the reading zone's rows, written as it scrolls, move no bar.
  const deck = document.getElementById("weave-deck") ?? document.body;
  const reading = document.getElementById("weave-reading");
  new MutationObserver((records) => {
    if (drawing) return;
    const ours = records.every(
      (r) =>
        !!reading?.contains(r.target) ||
        [...r.addedNodes, ...r.removedNodes].every((n) => n instanceof SVGElement || (n as Element).classList?.contains("sw-relations")),
    );
    // Lines wait for the end of a drag: its frames redraw the lanes.
    if (ours || page.busy()) return;
    drawing = true;
    queueMicrotask(() => {
      refresh();
      drawing = false;
    });
  }).observe(deck, { childList: true, subtree: true });

  return { refresh, closePanel };
}
