// The form that writes a beat by hand after a node, or edits one: its state
// survives redraws, so typed text is never lost to an answer arriving.
import { esc } from "../event/markup";
import { editFields, editHelp, planWrite, type Written, writeHelp } from "./beatEdit";
import { fixedBeats, type Route } from "./route";

export const FORM_OPEN = "请先保存或取消正在编辑的节拍。";

export interface BeatForm {
  mode: "write" | "edit";
  /** The origin node (write) or the edited node (edit). */
  key: string;
  n: number;
  help: string;
  /** The need field is left out: fixed beats and a beat written after the last. */
  needless: boolean;
  fields: Written;
  /** The node's title when the form opened: a node key may name another beat once the route moves on. */
  origin: string;
  typed: boolean;
  error: string;
}

/** The title of a node: a fixed beat's text or a candidate's title. */
export function nodeTitle(route: Route, key: string): string {
  const [n, slot] = key.split("-");
  if (slot === "pin") return fixedBeats(route.config).get(Number(n)) ?? "";
  return route.frames[n]?.items[Number(slot)]?.title ?? "";
}

/** Opens "新建节拍" after a node, or answers why not. */
export function writeForm(route: Route, key: string, running: boolean): BeatForm | string {
  const plan = planWrite(route, key, running);
  if (typeof plan === "string") return plan;
  return {
    mode: "write",
    key,
    n: plan.n + 1,
    help: writeHelp(plan, nodeTitle(route, key)),
    needless: plan.last,
    fields: { title: "", summary: "", need: "" },
    origin: nodeTitle(route, key),
    typed: false,
    error: "",
  };
}

/** Opens "编辑第 n 拍" for a node, or null when it is not on the map. */
export function editForm(route: Route, key: string): BeatForm | null {
  const found = editFields(route, key);
  if (!found) return null;
  const { n, fixed, ...fields } = found;
  return { mode: "edit", key, n, help: editHelp(route, key), needless: fixed, fields, origin: fields.title, typed: false, error: "" };
}

export function formMarkup(f: BeatForm): string {
  const head = f.mode === "write" ? "新建节拍" : `编辑第 ${f.n} 拍`;
  const need = f.needless ? "" : `<label>待补铺垫（可留空）<input data-w="need" maxlength="200" value="${esc(f.fields.need ?? "")}"></label>`;
  return (
    `<form class="gm-write" data-gm-write aria-label="${head}"><h4>${head}</h4><p class="gm-help">${esc(f.help)}</p>` +
    `<label>标题<input data-w="title" maxlength="500" value="${esc(f.fields.title)}"></label>` +
    `<label>节拍梗概<textarea data-w="summary" maxlength="1000">${esc(f.fields.summary)}</textarea></label>${need}` +
    `<p class="gm-error" data-w-error role="alert">${esc(f.error)}</p>` +
    `<button type="submit" class="gm-primary">${f.mode === "write" ? "新建并接上" : "保存"}</button><button type="button" data-gm="write-cancel">取消</button></form>`
  );
}

/** Takes typed input into the form's state. */
export function formInput(f: BeatForm, field: string, value: string): void {
  if (field !== "title" && field !== "summary" && field !== "need") return;
  f.fields[field] = value;
  f.typed = true;
}

/** The form's fields as they will be written: trimmed and bounded; an error text when the title is empty. */
export function formValue(f: BeatForm): Written | string {
  const title = f.fields.title.trim().slice(0, 500);
  if (title === "") return "请填写标题。";
  const out: Written = { title, summary: f.fields.summary.trim().slice(0, 1000) };
  const need = (f.fields.need ?? "").trim().slice(0, 200);
  if (!f.needless && need) out.need = need;
  return out;
}
