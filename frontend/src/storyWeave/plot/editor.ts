// The plot editor of a scene, drawn inside whichever inspector shows the
// scene (its own, its telling's, or its event's child panel). One delegated
// set of listeners on the inspector serves every copy.
import { quoted } from "../reading/names";
import type { WeavePage } from "../page/context";
import { owners } from "../world/split/timeline";
import {
  typedText,
  addSlot,
  moveSlot,
  plotFields,
  plotRows,
  readPlot,
  removeSlot,
  titleMissing,
  typeInto,
  type Plot,
  type PlotField,
  type PlotStep,
} from "./plan";
import "./plot.css";
import { esc } from "../world/render";

const HELP = "按推进顺序填写每一步，标题必填，概述可选。每个槽对应「后续编排」的一颗主线圆球，按 Enter 可快速添加下一槽。";

function rowsMarkup(plot: Plot): string {
  return plotRows(plot)
    .map(({ slot, empty }, i) => {
      const invalid = titleMissing(plot, i) ? ' aria-invalid="true"' : "";
      const last = i === plot.slots.length - 1;
      return (
        `<li class="sw-plot-row" data-slot-index="${i}"><span aria-hidden="true">→</span>` +
        `<input data-text-field data-plot-field="title" placeholder="情节标题（必填）" aria-label="情节标题（必填）" value="${esc(slot.title)}"${invalid}>` +
        `<input data-text-field data-plot-field="summary" placeholder="概述（可选）" aria-label="概述（可选）" value="${esc(slot.summary ?? "")}">` +
        `<span class="sw-plot-tools">` +
        `<button type="button" data-plot-act="up" title="将情节槽前移" aria-label="将情节槽前移"${empty || i === 0 ? " disabled" : ""}>↑</button>` +
        `<button type="button" data-plot-act="down" title="将情节槽后移" aria-label="将情节槽后移"${empty || last ? " disabled" : ""}>↓</button>` +
        `<button type="button" data-plot-act="remove" title="删除此情节槽" aria-label="删除此情节槽"${empty ? " disabled" : ""}>×</button>` +
        `</span></li>`
      );
    })
    .join("");
}

/** The editor's markup for a scene of the model. */
export function plotMarkup(page: WeavePage, sceneId: string): string {
  const scene = page.model.events.get(sceneId);
  if (!scene) return "";
  const plot = readPlot(scene);
  return (
    `<section class="sw-plot" data-plot="${esc(sceneId)}">` +
    `<label>梗概 <textarea data-text-field data-plot-field="note" maxlength="1500" placeholder="可选填，概括这段子事件的整体内容">${esc(plot.note)}</textarea></label>` +
    `<h4>情节槽</h4><p class="sw-insp-hint">${HELP}</p>` +
    `<ol class="sw-plot-slots">${rowsMarkup(plot)}</ol>` +
    `<button type="button" data-plot-act="add">＋ 添加情节槽</button></section>`
  );
}

/** "开头" and "结尾": the event's opening and ending texts, on the scene that owns each (the event itself when it has none). */
export function endsMarkup(page: WeavePage, sceneId: string): string {
  const scene = page.model.events.get(sceneId);
  // An event without scenes owns both itself.
  const eventId = scene?.parentId ?? (scene && owners(page.model.events, sceneId).opening === sceneId ? sceneId : null);
  if (!eventId) return "";
  const event = page.model.events.get(eventId)!;
  const own = owners(page.model.events, eventId);
  const field = (key: "opening" | "ending", label: string) =>
    `<label>${label} <textarea data-text-field data-end-field="${key}" maxlength="1500">${esc(event[key] ?? "")}</textarea></label>`;
  const fields = (own.opening === sceneId ? field("opening", "开头") : "") + (own.ending === sceneId ? field("ending", "结尾") : "");
  return fields && `<div data-plot-scene="${esc(sceneId)}">${fields}</div>`;
}

/** The scene whose child the event's internal timeline has selected, if any. */
const timelineChild = (panel: HTMLElement) => panel.querySelector<HTMLElement>("[data-internal-timeline]")?.dataset.child ?? null;

/** Edits count only while the inspector shows the scene, its telling, or its event with the scene picked in the timeline. */
export function acceptsPlotEdit(page: WeavePage, panel: HTMLElement, sceneId: string): boolean {
  const m = page.model;
  const editor = m.view.editor;
  const scene = m.events.get(sceneId);
  if (!editor || !scene?.parentId) return false;
  if (editor.type === "fact" && editor.id === sceneId) return true;
  if (editor.type === "occurrence") return m.parts.some((p) => p.occurrences.some((t) => t.id === editor.id && t.factId === sceneId));
  return editor.type === "fact" && editor.id === scene.parentId && timelineChild(panel) === sceneId;
}

const mounted = new WeakSet<HTMLElement>();

/** Wires the editor on the page's inspector; a second call does nothing. */
export function mountPlotEditor(page: WeavePage): void {
  const panel = page.el("weave-inspector");
  if (mounted.has(panel)) return;
  mounted.add(panel);
  const sceneOf = (el: Element) => {
    const section = el.closest<HTMLElement>("[data-plot]");
    const id = section?.dataset.plot;
    return section && id && acceptsPlotEdit(page, panel, id) ? { section, id } : null;
  };
  const write = (id: string, plot: Plot) => {
    const scene = page.model.events.get(id)!;
    page.model.events.set(id, { ...scene, ...plotFields(plot) });
  };
  const redrawRows = (section: HTMLElement, id: string, focus: number) => {
    section.querySelector(".sw-plot-slots")!.innerHTML = rowsMarkup(readPlot(page.model.events.get(id)!));
    section.querySelector<HTMLInputElement>(`[data-slot-index="${focus}"] [data-plot-field="title"]`)?.focus();
  };
  // A click is already an operation of the page; Enter is made one here.
  const runStep = (section: HTMLElement, id: string, step: (plot: Plot) => PlotStep, own = false) => {
    const start = own ? page.startOperation() : null;
    const { plot, focus } = step(readPlot(page.model.events.get(id)!));
    if (plot) write(id, plot);
    redrawRows(section, id, focus);
    if (start) page.recordOperation(start);
  };

  keepPlotView(page, panel);
  panel.addEventListener("input", (e) => {
    const field = e.target as HTMLInputElement;
    const end = field.dataset?.endField as "opening" | "ending" | undefined;
    const owner = end && field.closest<HTMLElement>("[data-plot-scene]")?.dataset.plotScene;
    const own = owner && page.model.view.editor?.type === "fact" && page.model.view.editor.id === owner;
    if (end && owner && (own || acceptsPlotEdit(page, panel, owner))) {
      const eventId = page.model.events.get(owner)!.parentId ?? owner;
      const event = page.model.events.get(eventId)!;
      const text = typedText(event[end] ?? "", field.value);
      if (text !== null) page.model.events.set(eventId, { ...event, [end]: text || null });
      return;
    }
    const name = field.dataset?.plotField as PlotField | undefined;
    const at = name && sceneOf(field);
    if (!at) return;
    const index = Number(field.closest<HTMLElement>("[data-slot-index]")?.dataset.slotIndex ?? 0);
    const next = typeInto(readPlot(page.model.events.get(at.id)!), name, index, field.value, () => page.newId("plot"));
    if (!next) return;
    write(at.id, next);
    // Blank titles are marked while slots exist; the empty row's tools apply once it is a slot.
    at.section.querySelectorAll<HTMLElement>("[data-slot-index]").forEach((row, i) => {
      const title = row.querySelector<HTMLInputElement>('[data-plot-field="title"]')!;
      if (titleMissing(next, i)) title.setAttribute("aria-invalid", "true");
      else title.removeAttribute("aria-invalid");
      if (next.slots[i]) row.querySelector<HTMLButtonElement>('[data-plot-act="remove"]')!.disabled = false;
    });
  });
  panel.addEventListener("click", (e) => {
    const button = (e.target as HTMLElement).closest<HTMLButtonElement>("[data-plot-act]");
    const at = button && sceneOf(button);
    if (!at || button.disabled) return;
    const act = button.dataset.plotAct;
    const rows = at.section.querySelectorAll("[data-slot-index]").length;
    const index = Number(button.closest<HTMLElement>("[data-slot-index]")?.dataset.slotIndex ?? rows - 1);
    const newId = () => page.newId("plot");
    if (act === "add") runStep(at.section, at.id, (plot) => addSlot(plot, index, newId));
    else if (act === "remove") runStep(at.section, at.id, (plot) => removeSlot(plot, index));
    else if (act === "up" || act === "down") runStep(at.section, at.id, (plot) => moveSlot(plot, index, act === "up" ? -1 : 1));
  });
  panel.addEventListener("keydown", (e) => {
    const field = e.target as HTMLInputElement;
    const name = field.dataset?.plotField;
    if (e.key !== "Enter" || (name !== "title" && name !== "summary")) return;
    if (e.shiftKey || e.ctrlKey || e.altKey || e.metaKey || e.repeat || e.isComposing || page.busy()) return;
    const at = sceneOf(field);
    if (!at) return;
    e.preventDefault();
    const index = Number(field.closest<HTMLElement>("[data-slot-index]")!.dataset.slotIndex);
    runStep(at.section, at.id, (plot) => addSlot(plot, index, () => page.newId("plot")), true);
  });
}

/** The focused plot field in the history's view text: the scene, the slot row, the field. */
function keepPlotView(page: WeavePage, panel: HTMLElement): void {
  page.keepView({
    late: true,
    read: () => {
      const active = document.activeElement as HTMLElement | null;
      const section = active && panel.contains(active) ? active.closest<HTMLElement>("[data-plot]") : null;
      const field = active?.dataset.plotField;
      if (!section || !field) return {};
      const row = active!.closest<HTMLElement>("[data-slot-index]");
      return { plotFocus: { scene: section.dataset.plot, slot: row ? Number(row.dataset.slotIndex) : null }, plotField: field };
    },
    restore: (view) => {
      const focus = view.plotFocus as { scene?: unknown; slot?: unknown } | undefined;
      const field = view.plotField;
      if (!focus || typeof focus.scene !== "string" || typeof field !== "string" || !/^(note|title|summary)$/.test(field)) return;
      const section = panel.querySelector<HTMLElement>(`[data-plot="${quoted(focus.scene)}"]`);
      const scope = field === "note" || typeof focus.slot !== "number" ? section : section?.querySelector(`[data-slot-index="${focus.slot}"]`);
      scope?.querySelector<HTMLElement>(`[data-plot-field="${field}"]`)?.focus();
    },
  });
}
