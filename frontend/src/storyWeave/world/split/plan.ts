// Cutting an event or a scene in two at a minute: the planner says whether a
// cut is allowed and what it divides; the applier changes the model's events,
// tellings and beat links in place (the caller wraps it in one operation).
import type { BeatLink, Part, WorkingFact } from "../../model/types";
import { divideTelling } from "../../reading/order";
import { linksForFacts } from "../../scene/book";
import { clockAt, envelope, nameOf, scenesOf, type Events, type Range } from "./records";

export type CutMode = "external" | "internal";

export interface CutCheck {
  allowed: boolean;
  message: string;
  targetId: string | null;
  targetName: string;
  pieces: number;
  tellingsCut: number;
  newRecords: number;
}

interface SplitPlan {
  eventId: string;
  targetId: string;
  /** Records cut at the minute, each keeping its id for the front. */
  pieces: string[];
  /** Scenes that move to the new back event. */
  moved: string[];
  /** The free stretch filled with two new scenes. */
  fill: Range | null;
}

export const TEXT = {
  gone: "此事件已不存在。",
  badMinute: "请在事件横条上选择有效时间。",
  badMode: "请选择一种拆分方式。",
  noEvent: "所属事件已不存在。",
  inside: "请选事件开始和结束之间的时间。",
  instant: "只发生在一个时刻的事件无法拆分。",
  noIds: "拆分时未能分配新编号。",
  filling: "在原事件下新建两个子事件。",
  neighbours: "生成相邻的前后两段。",
};

const told = (n: number) => `${n} 次讲述会在原处拆开，笔记和情节留在前一段。`;

type Planned = { ok: true; plan: SplitPlan } | { ok: false; message: string; targetId: string | null };

function plan(events: Events, recordId: string, cut: number, mode: string): Planned {
  const record = events.get(recordId);
  if (!record) return { ok: false, message: TEXT.gone, targetId: null };
  if (!Number.isInteger(cut)) return { ok: false, message: TEXT.badMinute, targetId: null };
  if (mode !== "external" && mode !== "internal") return { ok: false, message: TEXT.badMode, targetId: null };
  const eventId = record.parentId ?? recordId;
  const event = events.get(eventId);
  if (!event || event.parentId) return { ok: false, message: TEXT.noEvent, targetId: null };
  const env = envelope(events, eventId);
  const strictly = (f: { start: number; end: number }) => f.start < cut && cut < f.end;
  const refuse = (targetId: string): Planned => ({ ok: false, message: TEXT.inside, targetId });
  const scenes = scenesOf(events, eventId);
  if (mode === "external") {
    if (!strictly(env)) return refuse(eventId);
    const pieces = [eventId, ...scenes.filter((id) => strictly(events.get(id)!))];
    const moved = scenes.filter((id) => events.get(id)!.start >= cut);
    return { ok: true, plan: { eventId, targetId: eventId, pieces, moved, fill: null } };
  }
  if (record.parentId) {
    if (!strictly(record)) return refuse(recordId);
    return { ok: true, plan: { eventId, targetId: recordId, pieces: [recordId], moved: [], fill: null } };
  }
  if (!strictly(env)) return refuse(eventId);
  const hit = scenes.find((id) => {
    const s = events.get(id)!;
    return s.start === s.end ? s.start === cut : s.start <= cut && cut < s.end;
  });
  if (hit) {
    if (!strictly(events.get(hit)!)) return refuse(hit);
    return { ok: true, plan: { eventId, targetId: hit, pieces: [hit], moved: [], fill: null } };
  }
  const edge = scenes.find((id) => events.get(id)!.start === cut || events.get(id)!.end === cut);
  if (edge) return refuse(edge);
  const fill: Range = { ...env };
  for (const id of scenes) {
    const s = events.get(id)!;
    if (s.end < cut && s.end >= fill.start) {
      fill.start = s.end;
      fill.startClock = s.endClock;
    }
    if (s.start > cut && s.start <= fill.end) {
      fill.end = s.start;
      fill.endClock = s.startClock;
    }
  }
  return { ok: true, plan: { eventId, targetId: eventId, pieces: [], moved: [], fill } };
}

function countTellings(parts: readonly Part[], ids: ReadonlySet<string>): number {
  let n = 0;
  for (const part of parts) for (const o of part.occurrences) if (ids.has(o.factId)) n += 1;
  return n;
}

/** Whether a cut is allowed, what it names as target and what it divides. */
export function inspectCut(events: Events, parts: readonly Part[], recordId: string, cut: number, mode: CutMode): CutCheck {
  const record = events.get(recordId);
  const eventId = record?.parentId ?? recordId;
  const event = events.get(eventId);
  if (event && !event.parentId) {
    const env = envelope(events, eventId);
    if (env.start === env.end) return refusal(TEXT.instant, eventId, events);
  }
  const planned = plan(events, recordId, cut, mode);
  if (!planned.ok) return refusal(planned.message, planned.targetId, events);
  const p = planned.plan;
  const tellingsCut = countTellings(parts, new Set([...p.pieces, p.eventId]));
  const message = tellingsCut > 0 ? told(tellingsCut) : p.fill ? TEXT.filling : TEXT.neighbours;
  return {
    allowed: true,
    message,
    targetId: p.targetId,
    targetName: nameOf(events.get(p.targetId)),
    pieces: p.pieces.length,
    tellingsCut,
    newRecords: p.fill ? 2 : p.pieces.length,
  };
}

function refusal(message: string, targetId: string | null, events: Events): CutCheck {
  return { allowed: false, message, targetId, targetName: targetId ? nameOf(events.get(targetId)) : "", pieces: 0, tellingsCut: 0, newRecords: 0 };
}

export interface SplitModel {
  events: Map<string, WorkingFact>;
  parts: Part[];
  beatLinks: BeatLink[];
}

export interface SplitTools {
  /** A new record id of the page. */
  newId(kind: "fact" | "scene" | "occ"): string;
  /** A colour for the new back event on a story line, avoiding a colour. */
  colour(track: string, avoid: string | null): string;
}

export type SplitResult = { ok: true; targetName: string; firstNew: string } | { ok: false; message: string };

/** Cuts the record in two at the minute; the model is left unchanged on a refusal. */
export function split(model: SplitModel, recordId: string, cut: number, mode: CutMode, tools: SplitTools): SplitResult {
  const check = inspectCut(model.events, model.parts, recordId, cut, mode);
  if (!check.allowed) return { ok: false, message: check.message };
  const planned = plan(model.events, recordId, cut, mode);
  if (!planned.ok) return { ok: false, message: planned.message };
  const p = planned.plan;
  const saved = { events: new Map(model.events), parts: structuredClone(model.parts), beatLinks: model.beatLinks };
  try {
    return apply(model, p, cut, mode, tools, check.targetName);
  } catch (error) {
    if (!(error instanceof TakenId)) throw error;
    model.events.clear();
    for (const [id, fact] of saved.events) model.events.set(id, fact);
    model.parts = saved.parts;
    model.beatLinks = saved.beatLinks;
    return { ok: false, message: TEXT.noIds };
  }
}

/** Thrown when the page hands out an id already in use. */
class TakenId extends Error {}

function apply(model: SplitModel, p: SplitPlan, cut: number, mode: CutMode, tools: SplitTools, targetName: string): SplitResult {
  const events = model.events;
  const taken = new Set<string>([...events.keys()]);
  for (const part of model.parts) for (const o of part.occurrences) taken.add(o.id);
  const fresh = (kind: "fact" | "scene" | "occ") => {
    const id = tools.newId(kind);
    if (taken.has(id)) throw new TakenId(id);
    taken.add(id);
    return id;
  };
  const cutClock = clockAt(cut);
  // New records, each after the record it comes from.
  const after = new Map<string, [string, WorkingFact][]>();
  const backOf = new Map<string, string>();
  const added: string[] = [];
  if (p.fill) {
    const event = events.get(p.eventId)!;
    const halves: [string, WorkingFact][] = [
      [fresh("scene"), half(event, p.eventId, p.fill.start, p.fill.startClock, cut, cutClock, "（前段）")],
      [fresh("scene"), half(event, p.eventId, cut, cutClock, p.fill.end, p.fill.endClock, "（后段）")],
    ];
    after.set(p.eventId, halves);
    added.push(...halves.map(([id]) => id));
  } else {
    for (const id of p.pieces) {
      const kind = events.get(id)!.parentId ? "scene" : "fact";
      const back = fresh(kind);
      backOf.set(id, back);
      added.push(back);
    }
  }
  const backEvent = mode === "external" ? backOf.get(p.eventId) : undefined;
  for (const id of p.pieces) {
    const fact = events.get(id)!;
    const back: WorkingFact = {
      ...fact,
      title: `${nameOf(fact)}（后段）`,
      start: cut,
      startClock: cutClock,
      note: "",
      beats: [],
      plotSlots: null,
    };
    const front: WorkingFact = { ...fact, end: cut, endClock: cutClock };
    if (fact.parentId) {
      if (backEvent) back.parentId = backEvent;
      back.sceneOpening = null;
      front.sceneEnding = null;
    } else {
      front.ending = null;
      back.opening = null;
      back.color = tools.colour(fact.track, fact.color ?? null);
    }
    events.set(id, front);
    after.set(id, [[backOf.get(id)!, back]]);
  }
  if (backEvent) for (const id of p.moved) events.set(id, { ...events.get(id)!, parentId: backEvent });
  const ordered = [...events];
  events.clear();
  for (const [id, fact] of ordered) {
    events.set(id, fact);
    for (const [newId, newFact] of after.get(id) ?? []) events.set(newId, newFact);
  }
  divideTellings(model, p, backOf, backEvent, fresh);
  model.beatLinks = linksForFacts(model.beatLinks, events);
  return { ok: true, targetName, firstNew: added[0] };
}

function half(event: WorkingFact, eventId: string, start: number, startClock: boolean, end: number, endClock: boolean, suffix: string): WorkingFact {
  return {
    ...event,
    parentId: eventId,
    title: `${nameOf(event)}${suffix}`,
    color: null,
    start,
    end,
    startClock,
    endClock,
    note: "",
    beats: [],
    plotSlots: null,
    opening: null,
    ending: null,
  };
}

function divideTellings(model: SplitModel, p: SplitPlan, backOf: ReadonlyMap<string, string>, backEvent: string | undefined, fresh: (kind: "occ") => string) {
  const events = model.events;
  // Events that got their first scenes: their whole-event tellings go to the scenes.
  const firstScenes = new Set<string>();
  if (p.fill && p.pieces.length === 0 && scenesOf(events, p.eventId).length === 2) firstScenes.add(p.eventId);
  if (backEvent && scenesOf(events, backEvent).length > 0) firstScenes.add(backEvent);
  for (const part of model.parts) {
    const out = [];
    for (const telling of part.occurrences) {
      const back = backOf.get(telling.factId);
      const pieces = back ? divideTelling([telling.factId, back], telling, part.chapters, () => fresh("occ")) : [telling];
      for (const piece of pieces) {
        if (firstScenes.has(piece.factId)) out.push(...divideTelling(scenesOf(events, piece.factId), piece, part.chapters, () => fresh("occ")));
        else out.push(piece);
      }
    }
    part.occurrences = out;
  }
}
