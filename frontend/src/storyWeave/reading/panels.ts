// The reading zone's popover and forms: the row settings ("每行最多放几章"),
// the new unit form, and the inspectors of parts, units and tellings.
import { replace } from "../page/selection";
import { esc } from "./chapters";
import { addUnit, deleteUnit, movePart, partRemovalTexts, unitRemovalNote } from "./edits";
import { chapterRange, partName, partRangeText, unitName } from "./names";
import { laidOutPart, partOffsets } from "./order";
import { partSizeBounds, setPartCount } from "./resize";
import { rangeText } from "../world/time";
import type { ReadingZone } from "./zone";
import { renameFact } from "./rename";
import { mountPlotEditor, plotMarkup } from "../plot/editor";
import { mountLinks, recordLinks } from "../plot/links";

/** "auto" or a positive whole number without leading zero that is a safe integer. */
export function readRowPreference(text: string): "auto" | number | null {
  if (text === "auto") return "auto";
  if (!/^[1-9]\d*$/.test(text)) return null;
  const n = Number(text);
  return Number.isSafeInteger(n) ? n : null;
}

export function rowHelp(zone: ReadingZone): string {
  const layout = zone.rowLayout;
  const u = zone.unit;
  if (!layout) return "";
  const lines = [layout.manual ? "每行放满再换行，最后一行放剩下的。" : `全书不超过 200 ${u}时排成一行，超过后平均分到最少的行。`];
  if (layout.clipped) lines.push(`当前宽度每行最多放 ${layout.capacity} ${u}。窗口变宽后会恢复设定的 ${zone.rowPreference} ${u}。`);
  const sizes = layout.rows.length <= 6 ? `（${layout.rows.map((r) => r.count).join(" / ")}）` : "";
  lines.push(`现在每行最多 ${layout.widest} ${u}，共 ${layout.rows.length} 行${sizes}`);
  return lines.map((l) => `<p>${esc(l)}</p>`).join("");
}

export function wirePanels(zone: ReadingZone): void {
  const { page } = zone;
  const m = page.model;
  const button = zone.q<HTMLButtonElement>('[data-rd="rows"]');
  const pop = zone.q("[data-rd-pop]");

  const paintPop = () => {
    const manual = zone.rowPreference !== "auto";
    const value = manual ? String(zone.rowPreference) : String(zone.rowLayout?.base ?? 1);
    pop.innerHTML =
      `<strong>每行最多放几${zone.unit}</strong>` +
      `<span role="group"><button type="button" data-row="auto" aria-pressed="${!manual}">自动</button><button type="button" data-row="manual" aria-pressed="${manual}">手动</button></span>` +
      `<span><button type="button" data-row="less" aria-label="每行少放一${zone.unit}">−</button><input data-row-field inputmode="numeric" value="${esc(value)}" aria-label="每行最多放几${zone.unit}"><button type="button" data-row="more" aria-label="每行多放一${zone.unit}">＋</button></span>` +
      `<div class="rd-pop-help">${rowHelp(zone)}</div>`;
  };
  const setPreference = (next: "auto" | number) => {
    zone.rowPreference = next;
    m.view.readZoom = 0;
    zone.q("[data-rd-scroller]").scrollTo?.({ left: 0, top: 0 });
    page.send({ type: "story-weave:row-preference", preference: String(next) });
    zone.redraw();
    paintPop();
  };
  const closePop = () => {
    pop.hidden = true;
    button.setAttribute("aria-expanded", "false");
  };
  button.addEventListener("click", () => {
    if (!pop.hidden) return closePop();
    paintPop();
    pop.hidden = false;
    button.setAttribute("aria-expanded", "true");
  });
  pop.addEventListener("click", (event) => {
    const action = (event.target as HTMLElement).closest<HTMLElement>("[data-row]")?.dataset.row;
    const current = zone.rowPreference === "auto" ? (zone.rowLayout?.base ?? 1) : zone.rowPreference;
    if (action === "auto" && zone.rowPreference !== "auto") setPreference("auto");
    else if (action === "manual" && zone.rowPreference === "auto") setPreference(Math.max(1, current));
    else if (action === "less") setPreference(Math.max(1, current - 1));
    else if (action === "more") setPreference(Math.min(Number.MAX_SAFE_INTEGER, current + 1));
  });
  const commitField = (field: HTMLInputElement) => {
    const value = readRowPreference(field.value.trim());
    if (value === null || value === "auto") return paintPop();
    if (value !== zone.rowPreference) setPreference(value);
  };
  pop.addEventListener("change", (event) => commitField(event.target as HTMLInputElement));
  pop.addEventListener("keydown", (event) => {
    if (event.key === "Enter") commitField(event.target as HTMLInputElement);
    if (event.key === "Escape") {
      event.stopPropagation();
      closePop();
      button.focus();
    }
  });
  zone.root.ownerDocument.addEventListener("pointerdown", (event) => {
    if (!pop.hidden && !(event.target as HTMLElement).closest?.(".rd-rows-wrap")) closePop();
  });

  const form = zone.q<HTMLFormElement>("[data-rd-form]");
  const openForm = () => {
    const s = m.view.selection;
    let preselect = 0;
    if (s?.type === "part")
      preselect = Math.max(
        0,
        m.parts.findIndex((p) => p.id === s.primary),
      );
    if (s?.type === "occurrence" || s?.type === "unit")
      preselect = Math.max(
        0,
        m.parts.findIndex((p) => p.occurrences.some((t) => t.id === s.primary) || p.units.some((u) => u.id === s.primary)),
      );
    const options = m.parts.map((p, i) => `<option value="${i}"${i === preselect ? " selected" : ""}>${esc(partName(p))}</option>`).join("");
    form.innerHTML = `<strong>新增情节段</strong><label>情节段名称 <input name="name" data-text-field maxlength="80"></label><label>所属篇章 <select name="part" data-no-operation>${options}</select></label><button type="submit">新建情节段</button><button type="button" data-no-operation data-close>取消</button>`;
    form.hidden = false;
    form.querySelector<HTMLInputElement>("input")!.focus();
  };
  zone.openUnitForm = openForm;
  zone.q('[data-rd="new-unit"]').addEventListener("click", openForm);
  form.addEventListener("click", (event) => {
    if ((event.target as HTMLElement).closest("[data-close]")) form.hidden = true;
  });
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const data = new FormData(form);
    const partIndex = Number(data.get("part"));
    const start = page.startOperation();
    if (zone.apply(addUnit(zone.context(), partIndex, String(data.get("name") ?? "")))) {
      form.hidden = true;
      if (m.view.readMode !== "units") {
        m.view.readMode = "units";
        zone.redraw();
      }
    }
    page.recordOperation(start);
  });
}

/** The links a telling's inspector shows, to notice when the host's list changed them. */
function linksOf(zone: ReadingZone, type: string, id: string): string {
  if (type !== "occurrence") return "";
  const factId = zone.page.model.parts.flatMap((p) => p.occurrences).find((t) => t.id === id)?.factId;
  const fact = factId ? zone.page.model.events.get(factId) : undefined;
  return fact ? recordLinks(zone.page, factId!, fact.note) : "";
}

/** Fills the inspector for a part, a unit or a telling. */
export function showInspector(zone: ReadingZone, type: "occurrence" | "part" | "unit", id: string): void {
  const { page } = zone;
  const m = page.model;
  const panel = page.el("weave-inspector");
  const parts = m.parts.map(laidOutPart);
  const offsets = partOffsets(parts);
  const u = zone.unit;
  const pi = m.parts.findIndex((p) => p.id === id || p.units.some((x) => x.id === id) || p.occurrences.some((t) => t.id === id));
  if (pi < 0) return;
  const part = m.parts[pi];
  let html = "";
  if (type === "part") {
    const size = parts[pi].chapters!;
    const { min, max } = partSizeBounds(m.parts, pi);
    const note = partRemovalTexts(part).inspectorNote;
    html =
      `<h3 tabindex="-1" data-part="${esc(part.id)}">篇章详情</h3><p>${esc(partRangeText(offsets[pi], size, u))}</p>` +
      `<label>篇章标题 <input data-text-field data-field="part-title" maxlength="80" value="${esc(part.title)}"></label>` +
      `<label>${u}数 <input data-field="part-count" type="number" min="${min}" max="${max}" value="${size}"></label>` +
      `<label>篇章概况 <textarea data-text-field data-field="part-summary" maxlength="1500">${esc(part.summary ?? "")}</textarea></label>` +
      `<button type="button" data-act="part-back"${pi === 0 ? " disabled" : ""}>← 前移一篇</button><button type="button" data-act="part-on"${pi === m.parts.length - 1 ? " disabled" : ""}>后移一篇 →</button>` +
      `<button type="button" data-act="part-unit" data-no-operation>＋ 情节段</button>${note ? `<p>${esc(note)}</p>` : ""}<button type="button" data-act="part-delete" data-no-operation>删除呈现篇章</button>`;
  } else if (type === "unit") {
    const unit = part.units.find((x) => x.id === id)!;
    const note = unitRemovalNote(part, id);
    html =
      `<h3>情节段详情</h3><p>${esc(partName(part))}</p><label>情节段名称 <input data-text-field data-field="unit-title" maxlength="80" value="${esc(unit.title)}"></label>` +
      `${note ? `<p>${esc(note)}</p>` : ""}<button type="button" data-act="unit-delete">删除情节段</button>`;
  } else {
    const t = part.occurrences.find((x) => x.id === id)!;
    const fact = m.events.get(t.factId);
    const scene = !!fact?.parentId;
    const unit = part.units.find((x) => x.id === t.unitId);
    const laid = parts[pi].occurrences.find((x) => x.id === id)!;
    const range = chapterRange(offsets[pi] + laid.from + 1, offsets[pi] + laid.from + laid.span, u);
    html =
      `<h3>${scene ? "子事件详情" : "事件详情"}</h3><p>${esc([partName(part), unitName(unit), range].join(" · "))}</p>` +
      `<p>${scene ? "子事件名称" : "事件名称"}：<button type="button" data-act="rename-fact" data-no-operation data-fact-id="${esc(t.factId)}">${esc(fact?.title.trim() || "未命名事件")}</button></p>` +
      (fact ? `<p>发生时间：${esc(rangeText(fact))}</p>` : "") +
      (scene ? plotMarkup(page, t.factId) + `<p>所属事件：${esc(zone.nameOf(fact!.parentId!))}</p>` : `<p>梗概：${esc(fact?.note ?? "")}</p>`) +
      (fact ? recordLinks(page, t.factId, fact.note) : "") +
      `<label>本次讲述要点 <textarea data-text-field data-field="telling-note" maxlength="1500">${esc(t.note)}</textarea></label>`;
  }
  panel.innerHTML = html;
  panel.dataset.links = linksOf(zone, type, id);
  panel.dataset.owner = "reading";
  panel.dataset.record = id;
  panel.hidden = false;
  m.view.editor = { type, id };
}

/** The inspector's fields and buttons; they change the model in place and the page records them. */
export function wireInspector(zone: ReadingZone): void {
  const { page } = zone;
  const m = page.model;
  const panel = page.el("weave-inspector");
  const mine = () => panel.dataset.owner === "reading";
  mountPlotEditor(page);
  mountLinks(page);
  // A telling's links follow the host's pictures and materials settings; a field being typed in keeps its panel.
  page.onRedraw(() => {
    const editor = m.view.editor;
    if (!mine() || panel.hidden || !editor || panel.contains(document.activeElement)) return;
    if (linksOf(zone, editor.type, editor.id) !== panel.dataset.links) showInspector(zone, editor.type as "occurrence", editor.id);
  });
  const where = () => {
    const id = panel.dataset.record!;
    const pi = m.parts.findIndex((p) => p.id === id || p.units.some((x) => x.id === id) || p.occurrences.some((t) => t.id === id));
    return { id, pi, part: m.parts[pi] };
  };
  panel.addEventListener("input", (event) => {
    const field = event.target as HTMLInputElement;
    if (!mine() || !field.dataset.field) return;
    const { id, part } = where();
    if (!part) return;
    if (field.dataset.field === "part-title") part.title = field.value;
    if (field.dataset.field === "part-summary") part.summary = field.value || null;
    if (field.dataset.field === "unit-title") part.units = part.units.map((x) => (x.id === id ? { ...x, title: field.value } : x));
    if (field.dataset.field === "telling-note") part.occurrences = part.occurrences.map((t) => (t.id === id ? { ...t, note: field.value } : t));
    if (field.dataset.field !== "part-count") zone.redraw();
  });
  panel.addEventListener("change", (event) => {
    const field = event.target as HTMLInputElement;
    if (!mine() || field.dataset.field !== "part-count") return;
    const { pi } = where();
    const plan = setPartCount(zone.context(), pi, field.value);
    if (plan && "error" in plan) {
      page.report(plan.error);
      field.value = String(laidOutPart(m.parts[pi]).chapters);
      return;
    }
    zone.apply(plan);
    showInspector(zone, "part", m.parts[pi].id);
  });
  panel.addEventListener("click", (event) => {
    const act = (event.target as HTMLElement).closest<HTMLElement>("[data-act]")?.dataset.act;
    if (!mine() || !act) return;
    const { id, pi } = where();
    if (act === "rename-fact") {
      return renameFact(zone, (event.target as HTMLElement).closest<HTMLElement>("[data-fact-id]")!, () => {
        page.redraw();
        showInspector(zone, "occurrence", id);
      });
    }
    if (act === "part-back" || act === "part-on") {
      if (zone.apply(movePart(zone.context(), pi, act === "part-back" ? pi - 1 : pi + 2))) showInspector(zone, "part", id);
    } else if (act === "part-unit") zone.openUnitForm();
    else if (act === "part-delete") zone.askPartRemoval(id);
    else if (act === "unit-delete") {
      const done = zone.apply(deleteUnit(zone.context(), pi, id));
      if (done) {
        page.select(replace("part", [m.parts[pi].id]), { announce: false });
        zone.removed(true);
        showInspector(zone, "part", m.parts[pi].id);
      }
    }
  });
}
