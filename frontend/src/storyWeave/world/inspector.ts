// The inspector panels of story lines, events and scenes: names, the outline,
// the coverage, and a top event's date and time fields with their wheel steps.
import type { Document, WorkingFact } from "../model/types";
import { storedFact } from "../scene/book";
import { coverage, coverageText, readingName, tellingCounts, trackName } from "./events";
import { fieldHint, FIELDS_NOTE, fieldsOf, fieldsRefusal, timingOf, type TimeFields } from "./fields";
import { openEventDialog } from "./dialog";
import { esc } from "./render";
import { durationText, rangeText, type Timing } from "./time";
import { projectTiming, resizePlan, type Edge, type FieldOutcome } from "./timing";
import type { WorldZone } from "./zone";
import { endsMarkup, mountPlotEditor, plotMarkup } from "../plot/editor";
import { mountLinks, recordLinks } from "../plot/links";
import { stepField, type WheelSession } from "./wheel";

const FIELD_NAMES = ["startDate", "startTime", "endDate", "endTime"] as const;
const DATE_HINT = "滚轮 ±1 天 · Shift ±7 天 · Alt ±1 个月 · 子事件按比例伸缩";
const TIME_HINT = "滚轮 ±1 分钟 · Shift ±15 分钟 · Alt ±60 分钟 · 子事件按比例伸缩";
export { FIELDS_NOTE };

const timing = (f: Timing): Timing => ({ start: f.start, end: f.end, startClock: f.startClock, endClock: f.endClock });

function panel(z: WorldZone): HTMLElement {
  return z.page.el("weave-inspector");
}

export function ownsInspector(z: WorldZone): boolean {
  return panel(z).dataset.owner === "world";
}

export function hideInspector(z: WorldZone): void {
  const p = panel(z);
  if (!ownsInspector(z)) return;
  p.hidden = true;
  delete p.dataset.owner;
  for (const hook of shownHooks.get(p) ?? []) hook();
  if (z.page.model.view.editor && (z.page.model.view.editor.type === "fact" || z.page.model.view.editor.type === "track")) z.page.model.view.editor = null;
}

function lengthText(t: Timing): string {
  return t.start === t.end ? "" : ` · ${durationText(t.end - t.start)}`;
}

function trackPanel(z: WorldZone, id: string): string {
  const tracks = z.page.model.tracks;
  const i = tracks.findIndex((t) => t.id === id);
  const name = esc(trackName(tracks[i].title));
  return (
    `<h3 tabindex="-1">故事线详情</h3><p class="sw-insp-sub">${name}</p>` +
    `<button type="button" data-world-act="solo">独看此线</button>` +
    `<button type="button" data-world-act="track-up"${i === 0 ? " disabled" : ""}>↑ 上移</button>` +
    `<button type="button" data-world-act="track-down"${i === tracks.length - 1 ? " disabled" : ""}>↓ 下移</button>`
  );
}

function factPanel(z: WorldZone, id: string): string {
  const m = z.page.model;
  const fact = m.events.get(id)!;
  const index = z.cache.indexOf(m.events);
  const counts = tellingCounts(m.parts);
  const scene = Boolean(fact.parentId);
  const cov = coverageText(coverage(m.events, scene ? [] : (index.scenesByEvent.get(id) ?? []), counts, id));
  const range = index.cards.get(id) ?? fact;
  let html =
    `<h3 tabindex="-1">${scene ? "子事件详情" : "事件详情"}</h3>` +
    `<p class="sw-insp-sub" data-world-sub>${esc(rangeText(range))}${scene ? "" : esc(lengthText(range))}</p>` +
    `<p>呈现状态：${esc(cov)}</p>` +
    `<label>${scene ? "子事件标题" : "事件标题"} <input data-text-field data-world-field="title" maxlength="80" value="${esc(fact.title)}"></label>`;
  if (!scene) {
    const f = fieldsOf(range);
    html +=
      `<label>起始日期 <input type="date" min="0001-01-01" max="9999-12-31" required data-time-field="startDate" title="${DATE_HINT}" value="${f.startDate}"></label>` +
      `<label>开始时间（可空） <input type="time" data-time-field="startTime" title="${TIME_HINT}" value="${f.startTime}"></label>` +
      `<label>截止日期（可空） <input type="date" min="0001-01-01" max="9999-12-31" data-time-field="endDate" title="${DATE_HINT}" value="${f.endDate}"></label>` +
      `<label>结束时间（可空） <input type="time" data-time-field="endTime" title="${TIME_HINT}" value="${f.endTime}"></label>` +
      `<p class="sw-insp-hint" data-world-hint>${FIELDS_NOTE}</p>` +
      `<button type="button" data-world-act="dialog" data-no-operation>编辑事件</button>`;
  } else {
    const parent = fact.parentId!;
    const told = coverageText(coverage(m.events, index.scenesByEvent.get(parent) ?? [], counts, parent));
    html +=
      plotMarkup(z.page, id) +
      `<p>所属事件 <button type="button" data-world-act="parent" data-keep-view title="${esc(told)}">${esc(readingName(m.events, parent))} · ${esc(told)}</button></p>` +
      endsMarkup(z.page, id);
  }
  if (!scene)
    html += `<label>梗概 <textarea data-text-field data-world-field="note" maxlength="1500">${esc(fact.note)}</textarea></label>` + endsMarkup(z.page, id);
  return html + recordLinks(z.page, id, fact.note);
}

const shownHooks = new WeakMap<HTMLElement, (() => void)[]>();

/** Runs `hook` each time the world's inspector has been drawn, before anything else reads it. */
export function onInspectorShown(panelElement: HTMLElement, hook: () => void): void {
  shownHooks.set(panelElement, [...(shownHooks.get(panelElement) ?? []), hook]);
}

export function showInspector(z: WorldZone, type: "fact" | "track", id: string): void {
  const m = z.page.model;
  if (type === "fact" ? !m.events.has(id) : !m.tracks.some((t) => t.id === id)) return hideInspector(z);
  const p = panel(z);
  p.innerHTML = type === "fact" ? factPanel(z, id) : trackPanel(z, id);
  p.dataset.owner = "world";
  p.dataset.record = id;
  p.dataset.kind = type;
  p.hidden = false;
  m.view.editor = { type, id };
  for (const hook of shownHooks.get(p) ?? []) hook();
}

/** Draws the open panel again for its record, keeping the focused field's place. */
export function refreshInspector(z: WorldZone): void {
  const p = panel(z);
  if (!ownsInspector(z) || p.hidden) return;
  const focused = document.activeElement instanceof HTMLElement && p.contains(document.activeElement) ? document.activeElement : null;
  if (focused) return;
  showInspector(z, p.dataset.kind as "fact" | "track", p.dataset.record!);
}

function readFields(p: HTMLElement): TimeFields {
  const get = (name: string) => p.querySelector<HTMLInputElement>(`[data-time-field="${name}"]`)?.value ?? "";
  return { startDate: get("startDate"), startTime: get("startTime"), endDate: get("endDate"), endTime: get("endTime") };
}

function writeFields(p: HTMLElement, f: TimeFields): void {
  for (const name of FIELD_NAMES) {
    const input = p.querySelector<HTMLInputElement>(`[data-time-field="${name}"]`);
    if (input) input.value = f[name];
  }
}

/** The fields' timing projected onto the event and its scenes, or the refusal. */
export function planFields(
  events: ReadonlyMap<string, WorkingFact>,
  scenes: readonly string[],
  id: string,
  fields: TimeFields,
  edited: Edge,
): FieldOutcome | string {
  const refusal = fieldsRefusal(fields, scenes.length > 0);
  if (refusal !== null) return refusal;
  const fact = events.get(id)!;
  const proposed = timingOf(fields)!;
  const days = !proposed.startClock && !proposed.endClock;
  const plan = resizePlan(
    timing(fact),
    scenes.map((s) => ({ id: s, ...timing(events.get(s)!) })),
    days,
  );
  return projectTiming(plan, proposed, edited) ?? "结束日期或时间须在开始之后。";
}

/** Applies the fields of a top event; answers whether anything was applied. */
export function commitFields(z: WorldZone, edited: Edge): boolean {
  const p = panel(z);
  const id = p.dataset.record!;
  const m = z.page.model;
  const scenes = z.cache.indexOf(m.events).scenesByEvent.get(id) ?? [];
  const out = planFields(m.events, scenes, id, readFields(p), edited);
  const hint = p.querySelector<HTMLElement>("[data-world-hint]");
  const endDate = p.querySelector<HTMLInputElement>('[data-time-field="endDate"]');
  if (typeof out === "string") {
    endDate?.setAttribute("aria-invalid", "true");
    if (hint) hint.textContent = out;
    return false;
  }
  endDate?.removeAttribute("aria-invalid");
  const before = new Map(scenes.map((s) => [s, timing(m.events.get(s)!)]));
  const was = timing(m.events.get(id)!);
  m.events.set(id, { ...m.events.get(id)!, ...out.source });
  for (const s of out.scenes) {
    const { id: sceneId, ...t } = s;
    m.events.set(sceneId, { ...m.events.get(sceneId)!, ...t });
  }
  z.page.redraw();
  writeFields(p, fieldsOf(out.source));
  const shown = p.querySelector<HTMLElement>("[data-world-hint]");
  if (shown) shown.textContent = fieldHint(out, was, [...before.values()], m.flags.shortcuts?.undo ?? "");
  const sub = p.querySelector("[data-world-sub]");
  if (sub) sub.textContent = rangeText(out.source) + lengthText(out.source);
  return true;
}

/** The pending value of a focused time field: the typed timing applied to a copy. */
function pendingFields(z: WorldZone, id: string): (doc: Document) => void {
  return (doc) => {
    const m = z.page.model;
    const scenes = z.cache.indexOf(m.events).scenesByEvent.get(id) ?? [];
    const out = planFields(m.events, scenes, id, readFields(panel(z)), "start");
    if (typeof out === "string") return;
    const byId = new Map([[id, out.source], ...out.scenes.map((s) => [s.id, timing(s)] as const)]);
    doc.facts = doc.facts.map((f) => {
      const t = byId.get(f.id);
      return t ? storedFact({ ...f, ...t }) : f;
    });
  };
}

const sessions = new WeakMap<HTMLElement, WheelSession>();

export function wireInspector(z: WorldZone): void {
  const p = panel(z);
  const mine = () => ownsInspector(z);
  mountPlotEditor(z.page);
  mountLinks(z.page);
  p.addEventListener("input", (e) => {
    const field = e.target as HTMLInputElement;
    if (!mine()) return;
    const id = p.dataset.record!;
    const fact = z.page.model.events.get(id);
    if (field.dataset.worldField === "title" && fact) {
      z.page.model.events.set(id, { ...fact, title: field.value });
      z.page.redraw();
    } else if (field.dataset.worldField === "note" && fact) {
      z.page.model.events.set(id, { ...fact, note: field.value });
    } else if (field.dataset.timeField && fact) {
      const scenes = z.cache.indexOf(z.page.model.events).scenesByEvent.get(id) ?? [];
      const refusal = fieldsRefusal(readFields(p), scenes.length > 0);
      const hint = p.querySelector<HTMLElement>("[data-world-hint]");
      if (hint) hint.textContent = refusal ?? FIELDS_NOTE;
      const endDate = p.querySelector('[data-time-field="endDate"]');
      if (refusal === null) endDate?.removeAttribute("aria-invalid");
      else endDate?.setAttribute("aria-invalid", "true");
      z.page.setPending("world-time", refusal === null ? { apply: pendingFields(z, id) } : null);
    }
  });
  p.addEventListener("change", (e) => {
    const field = e.target as HTMLInputElement;
    if (!mine() || !field.dataset.timeField) return;
    z.page.setPending("world-time", null);
    commitFields(z, field.dataset.timeField.startsWith("start") ? "start" : "end");
  });
  p.addEventListener(
    "wheel",
    (e) => {
      const field = (e.target as HTMLElement).closest<HTMLInputElement>("[data-time-field]");
      if (!field || !mine() || e.ctrlKey) return;
      e.preventDefault();
      if (z.page.busy()) return;
      const session = stepField(field, e, sessions.get(field));
      sessions.set(field, session.session);
      if (!session.changed) return;
      z.page.dateStep(field);
      commitFields(z, field.dataset.timeField!.startsWith("start") ? "start" : "end");
    },
    { passive: false },
  );
  p.addEventListener("click", (e) => {
    const act = (e.target as HTMLElement).closest<HTMLElement>("[data-world-act]");
    if (!act || !mine()) return;
    trackAction(z, act.dataset.worldAct!, p.dataset.record!);
  });
}

function trackAction(z: WorldZone, action: string, id: string): void {
  const m = z.page.model;
  const i = m.tracks.findIndex((t) => t.id === id);
  if (action === "solo") {
    for (const t of m.tracks) t.hidden = t.id !== id;
    hideInspector(z);
    z.page.redraw("world");
  } else if ((action === "track-up" && i > 0) || (action === "track-down" && i >= 0 && i < m.tracks.length - 1)) {
    const j = action === "track-up" ? i - 1 : i + 1;
    [m.tracks[i], m.tracks[j]] = [m.tracks[j], m.tracks[i]];
    z.page.redraw("world");
    showInspector(z, "track", id);
  } else if (action === "parent") {
    const parent = m.events.get(id)?.parentId;
    // Revealing shows the event's lane when it is hidden.
    if (parent && !z.page.zoneOf("world")?.reveal?.("event", parent))
      z.page.select({ scope: "world", type: "fact", ids: [parent], primary: parent }, { reveal: true });
  } else if (action === "dialog") {
    openEventDialog(z.page, id);
  }
}
