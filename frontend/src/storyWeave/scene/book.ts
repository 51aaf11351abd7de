// Facts between the stored minute-plus-second form and the fractional minutes
// the pages work in; beat links re-resolved after splits and deletions; the
// check of scene fields and beat links.
import type { BeatEndpoint, BeatLink, Fact } from "../model/types";

type Loose = Record<string, unknown>;

/** A fact with fractional minutes and no second fields. */
export function timelineFact<T extends Partial<Fact>>(fact: T): Omit<T, "startSecond" | "endSecond"> {
  const { startSecond, endSecond, ...rest } = fact;
  const out = { ...rest } as Omit<T, "startSecond" | "endSecond"> & { start?: number; end?: number };
  if (typeof fact.start === "number") out.start = fact.start + (startSecond ?? 0) / 60;
  if (typeof fact.end === "number") out.end = fact.end + (endSecond ?? 0) / 60;
  return out;
}

function storedEdge(minutes: number): { minute: number; second: number } {
  const seconds = Math.round(minutes * 60);
  const minute = Math.floor(seconds / 60);
  return { minute, second: seconds - minute * 60 };
}

/** The inverse of `timelineFact`: whole minutes, remainders as second fields. */
export function storedFact<T extends { start: number; end: number; startClock: boolean; endClock: boolean }>(
  fact: T,
): T & { startSecond?: number; endSecond?: number } {
  const out: T & { startSecond?: number; endSecond?: number } = { ...fact };
  delete out.startSecond;
  delete out.endSecond;
  const start = storedEdge(fact.start);
  const end = storedEdge(fact.end);
  out.start = start.minute;
  out.end = end.minute;
  if (start.second !== 0) {
    out.startSecond = start.second;
    out.startClock = true;
  }
  if (end.second !== 0) {
    out.endSecond = end.second;
    out.endClock = true;
  }
  return out;
}

interface SceneLike {
  parentId?: string | null;
  beats?: { id: string }[];
}

function resolve(end: BeatEndpoint, facts: ReadonlyMap<string, SceneLike>): BeatEndpoint | null {
  if (end.scene === null) return null;
  const scene = facts.get(end.scene);
  if (!scene || !scene.parentId || !scene.beats?.some((b) => b.id === end.beat)) return null;
  return { event: scene.parentId, scene: end.scene, beat: end.beat };
}

/** Links that follow their scenes after facts were split, moved or deleted. */
export function linksForFacts(links: readonly BeatLink[], facts: ReadonlyMap<string, SceneLike>): BeatLink[] {
  const out: BeatLink[] = [];
  for (const link of links) {
    const from = resolve(link.from, facts);
    if (!from) continue;
    const to = resolve(link.to, facts);
    if (to) {
      out.push({ id: link.id, from, to });
      continue;
    }
    if (link.to.event === from.event || !facts.has(link.to.event)) continue;
    const pending = link.to.scene === null ? { ...link.to } : { event: link.to.event, scene: null, beat: "pending-" + link.id };
    out.push({ id: link.id, from, to: pending });
  }
  return out;
}

const isSecond = (v: unknown) => v === undefined || (Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 59);
const isState = (v: unknown) => v === undefined || v === null || typeof v === "string";
const isSet = (v: unknown) => v !== undefined && v !== null;

function validSceneFields(fact: Loose): boolean {
  if (!isSecond(fact.startSecond) || !isSecond(fact.endSecond)) return false;
  const startSecond = (fact.startSecond as number | undefined) ?? 0;
  const endSecond = (fact.endSecond as number | undefined) ?? 0;
  if (startSecond !== 0 && fact.startClock !== true) return false;
  if (endSecond !== 0 && fact.endClock !== true) return false;
  if (fact.start === fact.end && startSecond > endSecond) return false;
  const top = !isSet(fact.parentId);
  if (top && (isSet(fact.sceneOpening) || isSet(fact.sceneEnding))) return false;
  return isState(fact.sceneOpening) && isState(fact.sceneEnding);
}

function endpointShape(v: unknown): v is BeatEndpoint {
  if (!v || typeof v !== "object") return false;
  const e = v as Loose;
  return typeof e.event === "string" && (e.scene === null || typeof e.scene === "string") && typeof e.beat === "string";
}

function holds(end: BeatEndpoint, facts: ReadonlyMap<string, Loose>): boolean {
  const scene = end.scene === null ? undefined : facts.get(end.scene);
  if (!scene || scene.parentId !== end.event) return false;
  const beats = scene.beats;
  return Array.isArray(beats) && beats.some((b) => (b as Loose)?.id === end.beat);
}

/** The scene-field and beat-link part of the page's document check. */
export function validScenes(document: Loose, facts: ReadonlyMap<string, Loose>, indexed: (list: unknown) => boolean): boolean {
  for (const fact of facts.values()) if (!validSceneFields(fact)) return false;
  const links = document.beatLinks;
  if (links === undefined) return true;
  if (!indexed(links)) return false;
  const pairs = new Set<string>();
  const pending: { id: string }[] = [];
  for (const raw of links as Loose[]) {
    if (!endpointShape(raw.from) || !endpointShape(raw.to)) return false;
    const { from, to } = raw;
    if (!holds(from, facts)) return false;
    if (to.scene === null) {
      const target = facts.get(to.event);
      if (!target || isSet(target.parentId) || to.event === from.event) return false;
      pending.push({ id: to.beat });
    } else if (!holds(to, facts)) return false;
    if (to.scene === from.scene && to.beat === from.beat) return false;
    const key = JSON.stringify([from.event, from.scene, from.beat, to.event, to.scene, to.beat]);
    if (pairs.has(key)) return false;
    pairs.add(key);
  }
  return indexed(pending);
}
