// The page's own check of a whole document, used on init, on undo and redo,
// on imports and on every document the event page or a planner applies. It
// answers only pass or fail; the caller decides what to show.
import { AXIS_CAPACITY, CALENDAR_MAX, CALENDAR_MIN, MINUTES_PER_DAY } from "../model/types";
import { findSceneClash, storedScenes } from "../model/overlap";
import { validScenes } from "../scene/book";

type Loose = Record<string, unknown>;

const ID = /^[a-zA-Z0-9_-]+$/;
const U32_MAX = 4294967295;

const isRecord = (v: unknown): v is Loose => typeof v === "object" && v !== null && !Array.isArray(v);
const isU32 = (v: unknown) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= U32_MAX;
const onMidnight = (v: number) => v % MINUTES_PER_DAY === 0;
const optionalText = (v: unknown) => v === undefined || v === null || typeof v === "string";

/** An array of records with valid ids, none repeated. */
export function indexed(list: unknown): list is Loose[] {
  if (!Array.isArray(list)) return false;
  if (list.length === 0) return true;
  // A short list (an event's beats) is checked for repeats without building a set.
  if (list.length <= 8) {
    for (let i = 0; i < list.length; i++) {
      const item = list[i];
      if (!isRecord(item) || typeof item.id !== "string" || !ID.test(item.id)) return false;
      for (let k = 0; k < i; k++) if ((list[k] as Loose).id === item.id) return false;
    }
    return true;
  }
  const seen = new Set<string>();
  for (const item of list) {
    if (!isRecord(item) || typeof item.id !== "string" || !ID.test(item.id) || seen.has(item.id)) return false;
    seen.add(item.id);
  }
  return true;
}

const titled = (list: Loose[]) => list.every((r) => typeof r.title === "string");
const beatsValid = (v: unknown) => indexed(v) && v.every((b) => typeof b.text === "string");

export function validFolds(folds: unknown): boolean {
  if (!Array.isArray(folds)) return false;
  let previousEnd = CALENDAR_MIN;
  for (const f of folds) {
    if (!isRecord(f) || !Number.isSafeInteger(f.start) || !Number.isSafeInteger(f.end) || typeof f.collapsed !== "boolean") return false;
    const start = f.start as number;
    const end = f.end as number;
    if (start < previousEnd || end <= start) return false;
    previousEnd = end;
  }
  return previousEnd <= CALENDAR_MAX;
}

function validRange(range: unknown): boolean {
  if (range === undefined || range === null) return true;
  if (!isRecord(range) || !Number.isInteger(range.start) || !Number.isInteger(range.end)) return false;
  const start = range.start as number;
  const end = range.end as number;
  return onMidnight(start) && onMidnight(end) && CALENDAR_MIN <= start && start < end && end <= CALENDAR_MAX;
}

function validTimes(f: Loose): boolean {
  if (!Number.isSafeInteger(f.start) || !Number.isSafeInteger(f.end)) return false;
  if (typeof f.startClock !== "boolean" || typeof f.endClock !== "boolean") return false;
  const start = f.start as number;
  const end = f.end as number;
  if (start < CALENDAR_MIN || start >= CALENDAR_MAX || end < start || end > CALENDAR_MAX) return false;
  if (!f.startClock && !onMidnight(start)) return false;
  return f.endClock ? end < CALENDAR_MAX : onMidnight(end);
}

function validFact(f: Loose, tracks: Set<string>, facts: Map<string, Loose>): boolean {
  if (typeof f.track !== "string" || !tracks.has(f.track) || typeof f.note !== "string" || !beatsValid(f.beats)) return false;
  if (!validTimes(f)) return false;
  const scene = f.parentId !== undefined && f.parentId !== null;
  if (scene) {
    const parent = typeof f.parentId === "string" ? facts.get(f.parentId) : undefined;
    if (!parent || (parent.parentId !== undefined && parent.parentId !== null)) return false;
  }
  if (f.plotSlots !== undefined && f.plotSlots !== null) {
    if (!scene || !indexed(f.plotSlots) || !titled(f.plotSlots) || !f.plotSlots.every((p) => p.summary === undefined || typeof p.summary === "string"))
      return false;
  }
  for (const key of ["opening", "ending"]) {
    if (f[key] === undefined || f[key] === null) continue;
    if (scene || typeof f[key] !== "string") return false;
  }
  if (f.color !== undefined && f.color !== null) {
    if (scene || typeof f.color !== "string" || !/^#[0-9a-fA-F]{6}$/.test(f.color)) return false;
  }
  return true;
}

function validTellings(part: Loose, facts: Map<string, Loose>, episodes: boolean): boolean {
  const units = (part.units as Loose[]).map((u) => u.id as string);
  const sized = part.chapters !== null;
  const chapters = sized ? (part.chapters as number) : AXIS_CAPACITY;
  let unitIndex = 0;
  let previous: { from: number; span: number } | null = null;
  for (const t of part.occurrences as Loose[]) {
    if (typeof t.factId !== "string" || !facts.has(t.factId) || typeof t.note !== "string" || !beatsValid(t.beats)) return false;
    if (!("unitId" in t)) return false;
    const index = t.unitId === null ? units.length : units.indexOf(t.unitId as string);
    if (index < 0 || index < unitIndex) return false;
    unitIndex = index;
    if (!isU32(t.from) || !isU32(t.span)) return false;
    const from = t.from as number;
    const span = t.span as number;
    if (span < 1 || from + span > chapters) return false;
    if (!sized && from !== 0) return false;
    if (sized && !episodes && previous && from < previous.from + previous.span - 1) return false;
    previous = { from, span };
  }
  return true;
}

function validParts(parts: unknown[], facts: Map<string, Loose>, episodes: boolean): boolean {
  if (!indexed(parts) || !titled(parts)) return false;
  const units = new Set<string>();
  const tellings = new Set<string>();
  let total = 0;
  for (const part of parts) {
    if (!indexed(part.units) || !titled(part.units) || !indexed(part.occurrences)) return false;
    if (!("chapters" in part) || (part.chapters !== null && !(isU32(part.chapters) && (part.chapters as number) >= 1))) return false;
    if (!optionalText(part.summary)) return false;
    for (const u of part.units) {
      if (units.has(u.id as string)) return false;
      units.add(u.id as string);
    }
    for (const t of part.occurrences) {
      if (tellings.has(t.id as string)) return false;
      tellings.add(t.id as string);
    }
    if (!validTellings(part, facts, episodes)) return false;
    if (part.chapters !== null) total += part.chapters as number;
  }
  return total <= AXIS_CAPACITY;
}

/** Whether the page accepts the document; `episodes` for the screenplay wording. */
export function checkPageDocument(document: unknown, episodes = false): boolean {
  if (!isRecord(document) || document.version !== 1) return false;
  const { tracks, facts, parts } = document;
  if (!Array.isArray(tracks) || !Array.isArray(facts) || !Array.isArray(parts)) return false;
  if (document.timeFolds !== undefined && !validFolds(document.timeFolds)) return false;
  if (!validRange(document.axisRange)) return false;
  if (!indexed(tracks) || !titled(tracks) || !tracks.every((t) => isU32(t.color) && typeof t.hidden === "boolean")) return false;
  if (!indexed(facts) || !titled(facts)) return false;
  const trackIds = new Set(tracks.map((t) => t.id as string));
  const byId = new Map(facts.map((f) => [f.id as string, f]));
  if (!facts.every((f) => validFact(f, trackIds, byId))) return false;
  if (findSceneClash(storedScenes(facts))) return false;
  if (!validScenes(document, byId, indexed)) return false;
  return validParts(parts, byId, episodes);
}
