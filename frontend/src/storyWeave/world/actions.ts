// What the buttons, clicks and double clicks of the world zone do to the
// model: story lines, new events, renaming, zooming and the axis endpoints.
import { CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY, TRACK_TONES } from "../model/types";
import { largestSpan, setWindow } from "./axis";
import { newEventTiming } from "./drops";
import { newEventColor, trackName } from "./events";
import { openInlineBox } from "./inline";
import { dayText, INVALID_DATE, parseDate, rangeText } from "./time";
import { zoomFit, zoomIn, zoomOut, zoomToRange } from "./zoom";
import { attr, type WorldZone } from "./zone";

export function addTrack(z: WorldZone): void {
  const m = z.page.model;
  const id = z.page.newId("track");
  m.tracks.push({ id, title: "新的故事线", color: m.tracks.length % TRACK_TONES, hidden: false });
  z.page.redraw("world");
  z.root.querySelector(`[data-track="${attr(id)}"]`)?.scrollIntoView?.({ block: "nearest" });
  z.page.report("已新增「新的故事线」。");
}

export function showAllTracks(z: WorldZone): void {
  for (const t of z.page.model.tracks) t.hidden = false;
  z.page.redraw("world");
}

export function toggleTrack(z: WorldZone, id: string): void {
  const track = z.page.model.tracks.find((t) => t.id === id);
  if (!track) return;
  track.hidden = !track.hidden;
  z.page.redraw("world");
}

export function renameTrack(z: WorldZone, id: string, anchor: HTMLElement): void {
  const track = z.page.model.tracks.find((t) => t.id === id);
  if (!track) return;
  openInlineBox({
    label: "故事线名称",
    value: track.title,
    anchor,
    host: z.root,
    kind: "title",
    pending: (value) =>
      z.page.setPending("world-inline", value && { inline: true, apply: (doc) => void doc.tracks.forEach((t) => t.id === id && (t.title = value())) }),
    commit: (value) => {
      if (value !== track.title) {
        const start = z.page.startOperation();
        track.title = value;
        z.page.redraw();
        z.page.recordOperation(start);
      }
      return null;
    },
  });
}

export function renameEvent(z: WorldZone, id: string, anchor: HTMLElement): void {
  const fact = z.page.model.events.get(id);
  if (!fact) return;
  openInlineBox({
    label: "事件标题",
    value: fact.title,
    anchor,
    host: z.root,
    kind: "title",
    pending: (value) =>
      z.page.setPending("world-inline", value && { inline: true, apply: (doc) => void doc.facts.forEach((f) => f.id === id && (f.title = value())) }),
    commit: (value) => {
      const current = z.page.model.events.get(id);
      if (current && value !== current.title) {
        const start = z.page.startOperation();
        z.page.model.events.set(id, { ...current, title: value });
        z.page.redraw();
        z.page.recordOperation(start);
      }
      return null;
    },
  });
}

/** A double click on an empty spot of a lane: a new event there, named inline. */
export function createEvent(z: WorldZone, track: string, x: number): void {
  const g = z.g ?? z.geometry();
  if (g.tail && x >= g.activeEnd) return;
  const m = z.page.model;
  const timing = newEventTiming(g, x);
  const id = z.page.newId("fact");
  m.events.set(id, { title: "", track, color: newEventColor(m.events, track), ...timing, note: "", beats: [] });
  m.view.editor = null;
  z.page.select({ scope: "world", type: "fact", ids: [id], primary: id });
  z.page.redraw();
  z.page.report(`已新建事件 · ${rangeText(timing)}`);
  const bar = z.root.querySelector<HTMLElement>(`.sw-bar[data-fact="${attr(id)}"]`);
  if (bar) renameEvent(z, id, bar);
}

export function zoomButton(z: WorldZone, which: "in" | "out" | "fit"): void {
  const c = z.zoomContext();
  const next = which === "in" ? zoomIn(c) : which === "out" ? zoomOut(c) : zoomFit(c);
  z.setView(next);
  if (which === "fit") z.page.report("");
}

export function zoomToEvent(z: WorldZone, id: string): void {
  const card = z.cache.indexOf(z.page.model.events).cards.get(id);
  if (card) z.viewOperation(zoomToRange(z.zoomContext(), card));
}

/** The "起点" and "终点" buttons: a date box that fixes the home window. */
export function editEndpoint(z: WorldZone, which: "start" | "end", anchor: HTMLElement): void {
  const home = z.home();
  const refusal = (value: string): string | null => {
    const day = parseDate(value);
    if (day === null || day < CALENDAR_MIN || day >= CALENDAR_MAX - MINUTES_PER_DAY + 1) return INVALID_DATE;
    const start = which === "start" ? day : home.start;
    const end = which === "end" ? day + MINUTES_PER_DAY : home.end;
    return start < end ? null : "终点不能早于起点。";
  };
  const shown = which === "start" ? home.start : home.end - MINUTES_PER_DAY;
  const input = openInlineBox({
    label: which === "start" ? "时间轴起点" : "时间轴终点（含当天）",
    value: dayText(shown),
    anchor,
    host: z.root,
    kind: "date",
    alignEnd: which === "end",
    validate: refusal,
    onLeaveRefused: (text) => z.page.report(text),
    commit: (value) => {
      const text = refusal(value);
      if (text !== null) return text;
      const day = parseDate(value)!;
      const start = z.page.startOperation();
      const m = z.page.model;
      m.axisRange = which === "start" ? { start: day, end: home.end } : { start: home.start, end: day + MINUTES_PER_DAY };
      m.view.worldView = null;
      m.view.factZoom = 0;
      z.page.redraw("world");
      z.page.recordOperation(start, { keepView: true });
      return null;
    },
  });
  input.type = "text";
  input.placeholder = "0001-01-01";
}

export function clampView(z: WorldZone): void {
  const v = z.page.model.view;
  if (!v.worldView) return;
  const home = z.home();
  const next = setWindow(v.worldView, home, largestSpan(z.fit(home)), v.factZoom);
  v.worldView = next.window;
}

export { trackName };
