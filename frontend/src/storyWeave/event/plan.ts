// Shift plans: what a change of a duration or a gap does to the open event,
// its scenes and the later events on its story line, worked out on a trial
// copy before anything is touched, so the impact dialog can show it first.
import { elapsed, lower, plus, type TimeUnit, upper, validTime } from "../scene/time";
import type { BookEvent, BookScene, Entered, SceneBook } from "./book";
import { sceneOrder } from "./book";
import { shownSpan, typedText } from "./duration";
import { editEventInfo, type Gap, gaps, type InfoFields, moveSceneEnd, setEventDuration, TEXTS } from "./scenes";

export const GAP_TEXTS = {
  tail: "调整尾部将同步改变事件长度。",
  keepTail: "尾部空档用于保持事件时长",
} as const;

export type PlanKind = "event" | "scene" | "gap" | "info";

export interface ShiftPlan {
  kind: PlanKind;
  event: string;
  /** New times of every scene that changes, the resized one included. */
  scenes: { id: string; start: number; end: number }[];
  /** Scenes that move (not the resized one). */
  moved: number;
  /** Moved scenes followed by a gap before the next scene. */
  gapped: number;
  shift: number;
  end: number;
  /** The change of the event's length; the later events move by it. */
  extra: number;
  later: string[];
  /** Growth taken from the gap right of a resized scene. */
  used: number;
  entered: { scene: string | null; value: Entered } | null;
  /** The details form's other fields, saved with the new end. */
  info?: Pick<InfoFields, "title" | "start" | "note">;
  /** The dialog's first sentence. */
  lead: string;
  /** The typed duration, for the event form's title. */
  duration: string;
  notice: string;
}

/** The other events on the event's story line that start at or after its end, by start. */
export function laterEvents(book: SceneBook, event: BookEvent): BookEvent[] {
  return [...book.events.values()].filter((o) => o.id !== event.id && o.track === event.track && o.start >= event.end).sort((a, b) => a.start - b.start);
}

/** Whether the event may end at `end` with the later events moved by `dt`, all inside the calendar. */
export function shiftFits(later: readonly BookEvent[], end: number, dt: number): boolean {
  if (!Number.isSafeInteger(dt) || !validTime(end) || end > upper) return false;
  const up = Math.max(0, dt);
  // Moving earlier must not leave the calendar either.
  const startFits = (t: number) => t + dt < upper && t + dt >= lower;
  return later.every((o) => o.end + up <= upper && startFits(o.start) && o.scenes.every((s) => startFits(s.start)));
}

const copy = (e: BookEvent): BookEvent => ({ ...e, scenes: e.scenes.map((s) => ({ ...s })) });

export const tailText = (extra: number) => `${extra < 0 ? "尾部扣除 " : "尾部补入 "}${elapsed(Math.abs(extra))}空档`;

/** Counts the moved scenes that a gap follows, in the trial's order. */
function gappedCount(trial: BookEvent, moved: ReadonlySet<string>): number {
  const order = sceneOrder(trial);
  return order.filter((s, i) => moved.has(s.id) && i + 1 < order.length && order[i + 1].start > s.end).length;
}

type Extras = Pick<ShiftPlan, "kind" | "shift" | "used" | "entered" | "lead" | "duration" | "notice">;

/** The plan that takes the event to the trial's times; null when the calendar cannot hold it. */
function planFrom(book: SceneBook, event: BookEvent, trial: BookEvent, resized: string | null, x: Extras): ShiftPlan | null {
  const later = laterEvents(book, event);
  const extra = trial.end - event.end;
  if (!shiftFits(later, trial.end, extra)) return null;
  const before = new Map(event.scenes.map((s) => [s.id, s]));
  const changed = trial.scenes.filter((s) => before.get(s.id)!.start !== s.start || before.get(s.id)!.end !== s.end);
  const moved = new Set(changed.filter((s) => s.id !== resized).map((s) => s.id));
  return {
    ...x,
    event: event.id,
    scenes: changed.map((s) => ({ id: s.id, start: s.start, end: s.end })),
    moved: moved.size,
    gapped: gappedCount(trial, moved),
    end: trial.end,
    extra,
    later: extra === 0 ? [] : later.map((o) => o.id),
  };
}

/** "事件总时长": the end at `plus` of the start; only the tail gap changes. */
export function eventDurationPlan(book: SceneBook, event: BookEvent, n: number, unit: TimeUnit): ShiftPlan | string {
  const trial = copy(event);
  const refused = setEventDuration(trial, n, unit);
  if (refused) return refused;
  const value = { value: n, unit };
  const tail = tailText(trial.end - event.end);
  const duration = typedText(value);
  const x: Extras = {
    kind: "event",
    shift: trial.end - event.end,
    used: 0,
    entered: { scene: null, value },
    lead: `${tail}，现有场景不变。`,
    duration,
    notice: `事件总时长已调整为 ${duration}，${tail}`,
  };
  return planFrom(book, event, trial, null, x) ?? TEXTS.eventDuration;
}

/** A scene's end moved: growth takes the gap on its right first, the rest pushes what follows. */
export function sceneEndPlan(book: SceneBook, event: BookEvent, id: string, end: number, value: Entered | null = null): ShiftPlan | string {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene) return TEXTS.sceneDuration;
  const trial = copy(event);
  const refused = moveSceneEnd(trial, id, end);
  if (refused) return refused;
  const extra = trial.end - event.end;
  const duration = value ? typedText(value) : shownSpan(scene.start, end, null);
  const x: Extras = {
    kind: "scene",
    shift: extra,
    used: extra > 0 ? end - scene.end - extra : 0,
    entered: value ? { scene: id, value } : null,
    lead: `「${scene.name}」调整为 ${duration}。`,
    duration,
    notice: `已调整「${scene.name}」 · ${duration}${extra > 0 ? `，后续顺延 ${elapsed(extra)}` : ""}`,
  };
  return planFrom(book, event, trial, id, x) ?? TEXTS.sceneDuration;
}

/** "场景时长": the scene's end at `plus` of its start. */
export function sceneDurationPlan(book: SceneBook, event: BookEvent, id: string, n: number, unit: TimeUnit): ShiftPlan | string {
  const scene = event.scenes.find((s) => s.id === id);
  if (!scene || !Number.isSafeInteger(n) || n < 1) return TEXTS.sceneDuration;
  return sceneEndPlan(book, event, id, plus(scene.start, n, unit), { value: n, unit });
}

/** The scenes after a gap, in time order. */
function scenesAfter(event: BookEvent, gap: Gap): BookScene[] {
  const order = sceneOrder(event);
  return gap.after === null ? order : order.slice(order.findIndex((s) => s.id === gap.after) + 1);
}

export const isTail = (event: BookEvent, gap: Gap) => scenesAfter(event, gap).length === 0;

/** The gap after a scene, or an empty one at its end when none follows it. */
export function gapAfter(event: BookEvent, sceneId: string | null): Gap {
  const found = gaps(event).find((g) => g.after === sceneId);
  if (found) return found;
  const scene = event.scenes.find((s) => s.id === sceneId);
  const at = scene ? scene.end : event.start;
  return { start: at, end: at, after: sceneId };
}

/** Moves everything after the gap by `by`; the event only grows, when its last scene passes the end. */
function moveAfter(book: SceneBook, event: BookEvent, gap: Gap, by: number, notice: (moved: number) => string): ShiftPlan | string {
  const trial = copy(event);
  const after = new Set(scenesAfter(event, gap).map((s) => s.id));
  if (after.size === 0) trial.end = Math.max(gap.start, event.end + by);
  for (const s of trial.scenes.filter((x) => after.has(x.id))) [s.start, s.end] = [s.start + by, s.end + by];
  trial.end = Math.max(trial.end, ...trial.scenes.map((s) => s.end));
  const tail = after.size === 0;
  const extra = trial.end - event.end;
  const x: Extras = {
    kind: "gap",
    shift: tail ? extra : by,
    used: 0,
    entered: null,
    lead: tail ? `${tailText(extra)}，现有场景不变。` : "",
    duration: "",
    notice: notice(after.size),
  };
  return planFrom(book, event, trial, null, x) ?? TEXTS.sceneDuration;
}

/** "空档时长": the gap becomes n units long; the scenes after it move by the difference. */
export function gapPlan(book: SceneBook, event: BookEvent, gap: Gap, n: number, unit: TimeUnit): ShiftPlan | string {
  if (!Number.isSafeInteger(n) || n < 1) return TEXTS.sceneDuration;
  const end = plus(gap.start, n, unit);
  if (!validTime(end) || end > upper) return TEXTS.sceneDuration;
  return moveAfter(book, event, gap, end - gap.end, (moved) => (isTail(event, gap) ? "已调整空档" : `已调整空档，${moved} 个场景随之移动`));
}

/** The gap form's line: what the change does. */
export function gapPlanText(event: BookEvent, gap: Gap, plan: ShiftPlan): string {
  if (isTail(event, gap)) return GAP_TEXTS.tail;
  const grow = plan.extra > 0 ? `，事件延长 ${elapsed(plan.extra)}` : "";
  return `${plan.moved} 个场景${plan.shift < 0 ? "提前 " : "顺延 "}${elapsed(Math.abs(plan.shift))}${grow}`;
}

/** "删除空档": the later scenes close up and the event keeps its length; the tail gap stays. */
export function dropGapPlan(book: SceneBook, event: BookEvent, gap: Gap): ShiftPlan | string {
  if (isTail(event, gap)) return GAP_TEXTS.keepTail;
  const length = gap.end - gap.start;
  return moveAfter(book, event, gap, -length, () => `已删除空档，后续前移 ${elapsed(length)}，事件时长不变`);
}

export const dropGapNote = (gap: Gap) => `后续前移 ${elapsed(gap.end - gap.start)}，等长空档补到尾部`;

export const INFO_TEXTS = { calendar: "顺延后超出可用年份。", saved: "已保存事件资料" } as const;

/** The event's details form with a new end: checked as the form is, then planned like any change of length. */
export function eventInfoPlan(book: SceneBook, event: BookEvent, f: InfoFields): ShiftPlan | string {
  const trial = copy(event);
  const refused = editEventInfo(trial, f);
  if (refused) return refused;
  const extra = trial.end - event.end;
  const x: Extras = { kind: "info", shift: extra, used: 0, entered: null, lead: "", duration: "", notice: INFO_TEXTS.saved };
  const plan = planFrom(book, event, trial, null, x);
  return plan ? { ...plan, info: { title: trial.title, start: trial.start, note: trial.note } } : INFO_TEXTS.calendar;
}

/** Applies a plan to the working copy: scenes, the event's end, the later events and their scenes. */
export function applyPlan(book: SceneBook, event: BookEvent, plan: ShiftPlan, sizing: unknown = event.sizing): void {
  for (const t of plan.scenes) {
    const s = event.scenes.find((x) => x.id === t.id);
    if (s) [s.start, s.end] = [t.start, t.end];
  }
  const typed = plan.entered;
  if (typed?.scene === null) event.entered = typed.value;
  else if (typed) {
    const s = event.scenes.find((x) => x.id === typed.scene);
    if (s) s.entered = typed.value;
  }
  if (plan.info) Object.assign(event, plan.info);
  event.end = plan.end;
  event.sizing = plan.info ? null : sizing;
  for (const id of plan.later) {
    const o = book.events.get(id);
    if (!o) continue;
    [o.start, o.end, o.sizing] = [o.start + plan.extra, o.end + plan.extra, null];
    for (const s of o.scenes) [s.start, s.end] = [s.start + plan.extra, s.end + plan.extra];
  }
}
