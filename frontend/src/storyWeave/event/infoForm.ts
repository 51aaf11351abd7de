// The details form of an event or a scene ("事件资料", "场景资料"): dates with an
// inclusive last day, the exact times folded under "精确到秒", the story line of
// an event and the two states of a scene. A new end of the event goes through
// the impact dialog, since it moves the later events of its line.
import { clock, iso, lower, upper } from "../scene/time";
import type { BookEvent, BookScene } from "./book";
import type { Core } from "./core";
import { confirmPlan } from "./impact";
import { esc } from "./markup";
import { eventInfoPlan } from "./plan";
import { closePop } from "./popovers";
import { editEventInfo, editSceneInfo, type InfoFields } from "./scenes";

export const INFO_FORM_TEXTS = {
  trackFirst: "请先保存故事线，再调整事件结束时间。",
} as const;

const DAY = 86400;

interface Shown {
  title: string;
  start: number;
  end: number;
  note: string;
  track?: string;
  opening?: string;
  ending?: string;
}

/** The inclusive last second of an interval; an instant's is its start. */
const lastSecond = (start: number, end: number) => (end === start ? start : end - 1);

export function infoFormMarkup(kind: "event" | "scene", v: Shown, tracks: readonly { id: string; title: string }[] = []): string {
  const scene = kind === "scene";
  const last = lastSecond(v.start, v.end);
  const exact = v.start % DAY !== 0 || v.end % DAY !== 0;
  const date = (t: number) => (t >= lower && t < upper ? iso(t) : "");
  const track = scene
    ? ""
    : `<label>故事线<select data-f="track">${tracks.map((t) => `<option value="${esc(t.id)}"${t.id === v.track ? " selected" : ""}>${esc(t.title)}</option>`).join("")}</select></label>`;
  const states = scene
    ? `<label>起始态<input data-f="opening" maxlength="120" value="${esc(v.opening ?? "")}"></label><label>结束态<input data-f="ending" maxlength="120" value="${esc(v.ending ?? "")}"></label>`
    : "";
  return (
    `<form class="ep-info" data-info="${kind}"><h3>${scene ? "场景资料" : "事件资料"}</h3>` +
    `<label>${scene ? "场景标题" : "事件标题"}<input data-f="title" maxlength="72" required value="${esc(v.title)}"></label>${track}` +
    `<label>开始日<input data-f="startDay" type="date" min="0001-01-01" max="9999-12-31" value="${date(v.start)}"></label>` +
    `<label>结束日（含）<input data-f="endDay" type="date" min="0001-01-01" max="9999-12-31" value="${date(last)}"></label>` +
    `<details data-f-exact${exact ? " open" : ""}><summary>精确到秒</summary>` +
    `<label>起始时刻<input data-f="startTime" type="time" step="1" value="${clock(v.start)}"></label>` +
    `<label>结束时刻（含）<input data-f="endTime" type="time" step="1" value="${clock(last)}"></label></details>` +
    `${states}<label>备注<textarea data-f="note">${esc(v.note)}</textarea></label>` +
    `<p class="ep-error" data-info-error role="alert"></p><button type="submit">保存</button><button type="button" data-ep="close-pop">取消</button></form>`
  );
}

/** A date ("YYYY-MM-DD") and a time of day ("HH:MM" or "HH:MM:SS") as seconds (UTC); NaN when either does not read. */
export function readDayTime(day: string, time: string): number {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const t = /^(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/.exec(time);
  if (!d || !t) return NaN;
  const [h, m, s] = [Number(t[1]), Number(t[2]), Number(t[3] ?? 0)];
  if (h > 23 || m > 59 || s > 59) return NaN;
  const at = new Date(0);
  at.setUTCFullYear(Number(d[1]), Number(d[2]) - 1, Number(d[3]));
  if (at.getUTCDate() !== Number(d[3])) return NaN;
  return at.getTime() / 1000 + h * 3600 + m * 60 + s;
}

/**
 * The interval a form names: the end is the inclusive last second plus one,
 * except that an instant whose last second stays its start stays an instant.
 */
export function readInterval(was: { start: number; end: number }, f: { startDay: string; startTime: string; endDay: string; endTime: string }) {
  const start = readDayTime(f.startDay, f.startTime);
  const last = readDayTime(f.endDay, f.endTime);
  return { start, end: last === start && was.start === was.end ? last : last + 1 };
}

export function openInfo(c: Core, kind: "event" | "scene", sceneId: string | null): void {
  const e = c.event();
  if (!e || !c.s.book) return;
  const s = sceneId ? e.scenes.find((x) => x.id === sceneId) : undefined;
  if (kind === "scene" && !s) return;
  closePop(c);
  const pop = c.q("[data-ep-pop]");
  pop.innerHTML = infoFormMarkup(kind, s ? shownScene(s) : { ...e }, c.s.book.tracks);
  pop.hidden = false;
  pop.onclick = null;
  const form = pop.querySelector("form")!;
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    const error = s ? saveScene(c, form, s) : saveEvent(c, form, e);
    form.querySelector("[data-info-error]")!.textContent = error ?? "";
  });
}

const shownScene = (s: BookScene): Shown => ({ title: s.name, start: s.start, end: s.end, note: s.note, opening: s.opening ?? "", ending: s.ending ?? "" });

const field = (form: HTMLFormElement, k: string) => form.querySelector<HTMLInputElement | HTMLSelectElement>(`[data-f="${k}"]`)?.value ?? "";

function fieldsOf(form: HTMLFormElement, was: { start: number; end: number }): InfoFields {
  const at = readInterval(was, {
    startDay: field(form, "startDay"),
    startTime: field(form, "startTime"),
    endDay: field(form, "endDay"),
    endTime: field(form, "endTime"),
  });
  return { title: field(form, "title"), note: field(form, "note"), ...at };
}

/** Saves a scene's details; answers the refusal to show in the form, or null when it closed. */
function saveScene(c: Core, form: HTMLFormElement, s: BookScene): string | null {
  const fields = { ...fieldsOf(form, s), opening: field(form, "opening"), ending: field(form, "ending") };
  let error: string | null = null;
  c.edit((e) => (error = editSceneInfo(e, s.id, fields)), "已保存资料");
  // A refusal redraws the page: the form stays open with its text.
  c.q("[data-ep-pop]").hidden = !error;
  return error;
}

function saveEvent(c: Core, form: HTMLFormElement, e: BookEvent): string | null {
  const fields = fieldsOf(form, e);
  const track = field(form, "track") || e.track;
  if (fields.end !== e.end && !Number.isNaN(fields.end)) {
    // A new end moves the later events of the line: the line must be the one they are on.
    if (track !== e.track) return INFO_FORM_TEXTS.trackFirst;
    const plan = eventInfoPlan(c.s.book!, e, fields);
    if (typeof plan === "string") return plan;
    const pop = c.q("[data-ep-pop]");
    confirmPlan(
      c,
      plan,
      () => (pop.hidden = true),
      () => {},
    );
    return null;
  }
  let error: string | null = null;
  c.edit((ev) => {
    error = editEventInfo(ev, fields);
    if (!error) ev.track = track;
    return error;
  }, "已保存资料");
  c.q("[data-ep-pop]").hidden = !error;
  return error;
}
