// Edits of an event's scenes and times in the working copy. Each edit either
// changes the event and answers null, or leaves it untouched and answers the
// text the author sees.
import { collide } from "../model/overlap";
import { elapsed, lower, plus, sceneRangeText, type TimeUnit, upper, validTime } from "../scene/time";
import { type BookEvent, type BookScene, sceneOrder, type SceneBook } from "./book";
import type { Allocate } from "./write";

const DAY = 86400;
const NEW_SCENE_LONGEST = 5 * DAY;

export const TEXTS = {
  full: "这个事件已排满，请先留出空档。",
  sameSecond: "两个瞬间不能排在同一秒，请先留出间隔。",
  cover: "事件时间需要覆盖全部场景。",
  inside: "请在所属事件的时间内选择。",
  titleDate: "请检查标题和日期。",
  tooShort: "场景不足两秒，无法切分",
  eventDuration: "请输入正整数，调整后需在公元 1 至 9999 年内。",
  sceneDuration: "请输入正整数，调整后的时间需在公元 1 至 9999 年内。",
} as const;

export interface Gap {
  start: number;
  end: number;
  /** The scene before the gap, or null for the leading gap. */
  after: string | null;
}

/** Every stretch of the event that no scene covers, the leading and trailing ones included. */
export function gaps(event: BookEvent): Gap[] {
  const out: Gap[] = [];
  let at = event.start;
  let after: string | null = null;
  for (const s of sceneOrder(event)) {
    if (s.start > at) out.push({ start: at, end: s.start, after });
    at = Math.max(at, s.end);
    after = s.id;
  }
  if (event.end > at) out.push({ start: at, end: event.end, after });
  return out;
}

function blankScene(id: string, start: number, end: number): BookScene {
  return { id, name: "新场景", note: "", opening: null, ending: null, start, end, beats: [], entered: null, provisional: false };
}

/** Adds "新场景" into the longest gap (the earliest when tied); answers the new scene or a refusal. */
export function addScene(event: BookEvent, allocate: Allocate, within?: Gap): BookScene | string {
  const real = event.scenes.filter((s) => !s.provisional);
  const open = within ? [within] : real.length === 0 ? [{ start: event.start, end: event.end, after: null }] : gaps(event);
  let best: Gap | null = null;
  for (const g of open) if (!best || g.end - g.start > best.end - best.start) best = g;
  if (!best || best.end <= best.start) return TEXTS.full;
  const end = real.length === 0 ? best.end : Math.min(best.end, best.start + NEW_SCENE_LONGEST);
  const scene = blankScene(allocate("scene"), best.start, end);
  event.scenes = [...real, scene];
  return scene;
}

/** The first clash among the scenes in their time order, as a refusal text. */
function clashText(scenes: readonly BookScene[]): string | null {
  const sorted = [...scenes].sort((a, b) => a.start - b.start || a.end - b.end);
  for (let i = 1; i < sorted.length; i++) {
    const [a, b] = [sorted[i - 1], sorted[i]];
    if (collide({ id: a.id, parent: "", title: a.name, start: a.start, end: a.end }, { id: b.id, parent: "", title: b.name, start: b.start, end: b.end }))
      return a.start === a.end && b.start === b.end ? TEXTS.sameSecond : `会与「${a.name}」重叠，请调整时间。`;
  }
  return null;
}

/** Re-orders the scenes by ids, keeping each duration and, by position, the gaps between them. */
export function reorderScenes(event: BookEvent, ids: readonly string[]): string | null {
  const before = sceneOrder(event);
  const next = ids.map((id) => event.scenes.find((s) => s.id === id)).filter((s): s is BookScene => s !== undefined);
  if (next.length !== before.length) return null;
  const spaces = before.slice(1).map((s, i) => s.start - before[i].end);
  const times: [number, number][] = [];
  let at = before[0]?.start ?? event.start;
  next.forEach((s, i) => {
    if (i > 0) at += spaces[i - 1];
    times.push([at, at + (s.end - s.start)]);
    at += s.end - s.start;
  });
  for (let i = 1; i < times.length; i++)
    if (times[i][0] === times[i][1] && times[i - 1][0] === times[i - 1][1] && times[i][0] === times[i - 1][0]) return TEXTS.sameSecond;
  next.forEach((s, i) => {
    [s.start, s.end] = times[i];
  });
  event.end = Math.max(event.end, at);
  return null;
}

/** Moves a scene's end: growing uses the gap on its right first, then pushes the later scenes and the event. */
export function moveSceneEnd(event: BookEvent, id: string, end: number): string | null {
  const order = sceneOrder(event);
  const index = order.findIndex((s) => s.id === id);
  if (index < 0) return null;
  const scene = order[index];
  if (!validTime(end) || end < scene.start || end >= upper) return TEXTS.sceneDuration;
  const nextStart = index + 1 < order.length ? order[index + 1].start : event.end;
  const push = Math.max(0, end - nextStart);
  if (event.end + push > upper) return TEXTS.sceneDuration;
  scene.end = end;
  for (const later of order.slice(index + 1)) {
    later.start += push;
    later.end += push;
  }
  event.end = Math.max(event.end + push, end);
  return clashText(event.scenes);
}

/** Moves a scene's start: left only within the gap before it, right while it keeps `least` seconds. */
export function moveSceneStart(event: BookEvent, id: string, start: number, least = 1): string | null {
  const order = sceneOrder(event);
  const index = order.findIndex((s) => s.id === id);
  if (index < 0) return null;
  const scene = order[index];
  const floor = index > 0 ? order[index - 1].end : event.start;
  scene.start = Math.min(Math.max(start, floor), Math.max(scene.start, scene.end - least));
  return null;
}

/** A scene's duration as typed: its end at `plus` of its start. */
export function setSceneDuration(event: BookEvent, id: string, n: number, unit: TimeUnit): string | null {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene) return null;
  if (!Number.isSafeInteger(n) || n < 1) return TEXTS.sceneDuration;
  const end = plus(scene.start, n, unit);
  const refused = moveSceneEnd(event, id, end);
  if (refused) return refused;
  scene.entered = { value: n, unit };
  return null;
}

/** The event's total duration as typed; scenes keep their times, only the tail gap changes. */
export function setEventDuration(event: BookEvent, n: number, unit: TimeUnit): string | null {
  if (!Number.isSafeInteger(n) || n < 1) return TEXTS.eventDuration;
  const end = plus(event.start, n, unit);
  if (!validTime(end) || end > upper) return TEXTS.eventDuration;
  const order = sceneOrder(event);
  const last = order[order.length - 1];
  const least = Math.max(last?.end ?? event.start, event.start + 1);
  if (end < least) return `会截断「${last?.name ?? event.title}」。请先调整场景，或保留至少 ${elapsed(least - event.start)}。`;
  event.end = end;
  event.entered = { value: n, unit };
  return null;
}

export interface InfoFields {
  title: string;
  start: number;
  end: number;
  note: string;
}

const badDates = (f: InfoFields) =>
  f.title.trim() === "" || f.title.length > 72 || !validTime(f.start) || f.start < lower || f.start >= upper || !validTime(f.end) || f.end < f.start;

/** The event's details form: the times must still cover every scene. */
export function editEventInfo(event: BookEvent, f: InfoFields): string | null {
  if (badDates(f)) return TEXTS.titleDate;
  if (event.scenes.some((s) => !s.provisional && (s.start < f.start || s.end > f.end))) return TEXTS.cover;
  Object.assign(event, { title: f.title.trim(), start: f.start, end: f.end, note: f.note, sizing: null });
  return null;
}

/** A scene's details form: inside its event and clear of the other scenes. */
export function editSceneInfo(event: BookEvent, id: string, f: InfoFields & { opening: string; ending: string }): string | null {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene) return null;
  if (badDates(f) || f.opening.length > 120 || f.ending.length > 120) return TEXTS.titleDate;
  if (f.start < event.start || f.end > event.end) return TEXTS.inside;
  const moved = { ...scene, start: f.start, end: f.end };
  for (const other of event.scenes) {
    if (
      other === scene ||
      !collide({ id, parent: "", title: "", start: f.start, end: f.end }, { id: other.id, parent: "", title: "", start: other.start, end: other.end })
    )
      continue;
    return moved.start === moved.end && other.start === other.end
      ? `这一秒已有「${other.name}」，请换一个时刻。`
      : `会与「${other.name}」（${sceneRangeText(other.start, other.end)}）重叠，请调整时间。`;
  }
  Object.assign(scene, {
    name: f.title.trim(),
    start: f.start,
    end: f.end,
    note: f.note,
    opening: f.opening.trim() || null,
    ending: f.ending.trim() || null,
    provisional: false,
  });
  event.sizing = null;
  return null;
}

/** Splits a scene at `cut`; the new part takes the later beats and the end state. */
export function splitScene(event: BookEvent, id: string, cut: number, allocate: Allocate): BookScene | string {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene) return TEXTS.tooShort;
  const length = scene.end - scene.start;
  if (length < 2) return TEXTS.tooShort;
  const wholeDays = scene.start % DAY === 0 && scene.end % DAY === 0 && length >= 2 * DAY;
  let at = wholeDays ? Math.round(cut / DAY) * DAY : Math.round(cut);
  at = Math.min(Math.max(at, scene.start + (wholeDays ? DAY : 1)), scene.end - (wholeDays ? DAY : 1));
  const from = Math.ceil((scene.beats.length * (at - scene.start)) / length);
  const next: BookScene = {
    ...blankScene(allocate("scene"), at, scene.end),
    name: `${scene.name}（续）`,
    ending: scene.ending,
    beats: scene.beats.slice(from),
  };
  scene.beats = scene.beats.slice(0, from);
  scene.end = at;
  scene.ending = null;
  scene.provisional = false;
  event.scenes.splice(event.scenes.indexOf(scene) + 1, 0, next);
  return next;
}

/** Deletes a scene: its beats and departing links go, arrivals from other events wait at the entry. */
export function deleteScene(book: SceneBook, event: BookEvent, id: string): void {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene) return;
  const beats = new Set(scene.beats.map((b) => b.id));
  event.scenes = event.scenes.filter((s) => s !== scene);
  releaseBeats(book, event, beats);
}

/** Drops links of the given beats; arrivals from other events become pending beats at this event. */
export function releaseBeats(book: SceneBook, event: BookEvent, beats: ReadonlySet<string>): void {
  event.links = event.links.filter((l) => !beats.has(l.from.beat) && !beats.has(l.to.beat));
  const kept = [];
  for (const l of book.xlinks) {
    if (l.from.event === event.id && beats.has(l.from.beat)) {
      dropPending(book, l);
      continue;
    }
    if (l.to.event === event.id && beats.has(l.to.beat)) {
      const id = `pending-${l.id}`;
      event.inbox.push({ id, text: "", storedScene: null, storedBeat: id });
      l.to = { event: event.id, beat: id };
    }
    kept.push(l);
  }
  book.xlinks = kept;
}

function dropPending(book: SceneBook, link: { to: { event: string; beat: string } }): void {
  const target = book.events.get(link.to.event);
  if (target) target.inbox = target.inbox.filter((b) => b.id !== link.to.beat);
}
