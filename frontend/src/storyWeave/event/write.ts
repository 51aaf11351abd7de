// Writing the working copy back into a whole document: stored fields kept,
// times written as minutes plus seconds, beat ids kept where they stay
// unique, links translated back to stored beats, tellings of deleted scenes
// re-pointed to their event.
import type { BeatEndpoint, BeatLink, Document, Fact } from "../model/types";
import { upper } from "../scene/time";
import { type BookEvent, type BookScene, type SceneBook, storedSeconds, UNTITLED_EVENT, UNTITLED_SCENE, type WorkLink } from "./book";

export type Allocate = (kind: "scene" | "beat" | "link") => string;

const DAY = 86400;

/** Writes one end in seconds: whole minutes plus a second field, and its clock flag. */
export function writeEnd(fact: Fact, side: "start" | "end", seconds: number, instant: boolean): void {
  const minute = Math.floor(seconds / 60);
  const second = seconds - minute * 60;
  const secondKey = side === "start" ? "startSecond" : "endSecond";
  fact[side] = minute;
  if (second === 0) delete fact[secondKey];
  else fact[secondKey] = second;
  fact[side === "start" ? "startClock" : "endClock"] = seconds < upper && (seconds % DAY !== 0 || instant);
}

function writeEventTimes(fact: Fact, event: BookEvent): void {
  const shiftStart = event.start - event.readStart;
  const shiftEnd = event.end - event.readEnd;
  const storedStart = storedSeconds(fact.start, fact.startSecond);
  const storedEnd = storedSeconds(fact.end, fact.endSecond);
  if (shiftStart === shiftEnd) {
    if (shiftStart === 0) return;
    const instant = storedStart === storedEnd;
    writeEnd(fact, "start", storedStart + shiftStart, instant);
    writeEnd(fact, "end", storedEnd + shiftEnd, instant);
    return;
  }
  const instant = event.start === event.end;
  if (shiftStart !== 0) writeEnd(fact, "start", event.start, instant);
  if (shiftEnd !== 0) writeEnd(fact, "end", event.end, instant);
}

interface Writer {
  book: SceneBook;
  allocate: Allocate;
  /** Working beat id → stored endpoint. */
  ends: Map<string, BeatEndpoint>;
}

function beatIds(w: Writer, event: BookEvent, scene: BookScene): Fact["beats"] {
  return scene.beats.map((b) => {
    let id = b.id;
    if (b.storedBeat !== null) {
      const stays = b.storedScene === scene.id || (w.book.beatUse.get(b.storedBeat) ?? 0) <= 1;
      if (stays) id = b.storedBeat;
      else {
        id = w.book.renamed.get(b.id) ?? w.allocate("beat");
        w.book.renamed.set(b.id, id);
      }
    }
    w.ends.set(b.id, { event: event.id, scene: scene.id, beat: id });
    return { id, text: b.text };
  });
}

function setState(fact: Fact, key: "sceneOpening" | "sceneEnding", value: string | null): void {
  if (value !== null && value !== "") fact[key] = value;
  else delete fact[key];
}

function writeScene(w: Writer, event: BookEvent, scene: BookScene, stored: Fact | null, oldTrack: string): Fact {
  const fact: Fact = stored
    ? structuredClone(stored)
    : { id: scene.id, title: "", track: event.track, start: 0, end: 0, startClock: false, endClock: false, note: "", beats: [] };
  fact.parentId = event.id;
  fact.title = scene.name === UNTITLED_SCENE && stored?.title === "" ? "" : scene.name;
  fact.note = scene.note ?? "";
  fact.beats = beatIds(w, event, scene);
  setState(fact, "sceneOpening", scene.opening);
  setState(fact, "sceneEnding", scene.ending);
  if (!stored || stored.track === oldTrack) fact.track = event.track;
  const instant = scene.start === scene.end;
  if (!stored || storedSeconds(stored.start, stored.startSecond) !== scene.start || instant) writeEnd(fact, "start", scene.start, instant);
  if (!stored || storedSeconds(stored.end, stored.endSecond) !== scene.end || instant) writeEnd(fact, "end", scene.end, instant);
  return fact;
}

function writeEvent(fact: Fact, event: BookEvent): Fact {
  const out = structuredClone(fact);
  out.title = event.title === UNTITLED_EVENT && fact.title === "" ? "" : event.title;
  out.note = event.note;
  out.track = event.track;
  writeEventTimes(out, event);
  return out;
}

function pendingEnds(w: Writer): void {
  for (const event of w.book.events.values()) for (const b of event.inbox) w.ends.set(b.id, { event: event.id, scene: null, beat: b.storedBeat ?? b.id });
}

function writeLinks(w: Writer, stored: readonly BeatLink[]): BeatLink[] | undefined {
  const all = new Map<string, WorkLink>();
  for (const event of w.book.events.values()) for (const l of event.links) all.set(l.id, l);
  for (const l of w.book.xlinks) all.set(l.id, l);
  const ordered = [...stored.filter((l) => all.has(l.id)).map((l) => all.get(l.id)!), ...[...all.values()].filter((l) => l.fresh)];
  const out: BeatLink[] = [];
  for (const l of ordered) {
    const from = w.ends.get(l.from.beat);
    const to = w.ends.get(l.to.beat);
    if (from && to && from.scene !== null) out.push({ id: l.id, from, to });
  }
  return out.length === 0 && stored.length === 0 ? undefined : out;
}

const written = (scene: BookScene, event: BookEvent, editedId: string | null) => !scene.provisional || event.id === editedId || scene.beats.length > 0;

/** The document with the working copy written into it; `editedId` is the event being edited. */
export function writeBook(book: SceneBook, document: Document, allocate: Allocate, editedId: string | null, ends = new Map<string, BeatEndpoint>()): Document {
  const w: Writer = { book, allocate, ends };
  const storedFacts = new Map(document.facts.map((f) => [f.id, f]));
  const facts: Fact[] = [];
  const removed = new Map<string, string>();
  const tracks = new Map(document.facts.filter((f) => !f.parentId).map((f) => [f.id, f.track]));
  for (const f of document.facts) {
    const event = book.events.get(f.parentId ?? f.id);
    if (!event) {
      facts.push(f);
      continue;
    }
    if (!f.parentId) {
      facts.push(writeEvent(f, event));
      continue;
    }
    const scene = event.scenes.find((s) => s.id === f.id);
    if (scene) facts.push(writeScene(w, event, scene, f, tracks.get(event.id) ?? event.track));
    else removed.set(f.id, event.id);
  }
  for (const event of book.events.values())
    for (const scene of event.scenes)
      if (!storedFacts.has(scene.id) && written(scene, event, editedId)) facts.push(writeScene(w, event, scene, null, event.track));
  pendingEnds(w);
  const out: Document = { ...document, facts };
  const links = writeLinks(w, document.beatLinks ?? []);
  if (links) out.beatLinks = links;
  else delete out.beatLinks;
  out.parts = document.parts.map((p) => ({
    ...p,
    occurrences: p.occurrences.map((o) => (removed.has(o.factId) ? { ...o, factId: removed.get(o.factId)! } : o)),
  }));
  return out;
}

/**
 * Makes the working copy match the document just written from it (with the
 * endpoints `writeBook` filled in), keeping every working id, so a field
 * being typed in stays where it is.
 */
export function rebase(book: SceneBook, document: Document, ends: ReadonlyMap<string, BeatEndpoint>): void {
  const stored = new Set(document.facts.map((f) => f.id));
  book.beatUse.clear();
  for (const f of document.facts) for (const b of f.beats) book.beatUse.set(b.id, (book.beatUse.get(b.id) ?? 0) + 1);
  book.renamed.clear();
  for (const event of book.events.values()) {
    event.readStart = event.start;
    event.readEnd = event.end;
    for (const scene of event.scenes) {
      if (stored.has(scene.id)) scene.provisional = false;
      for (const b of [...scene.beats]) {
        const end = ends.get(b.id);
        if (end) [b.storedScene, b.storedBeat] = [end.scene, end.beat];
      }
    }
    for (const b of event.inbox) b.storedBeat = ends.get(b.id)?.beat ?? b.storedBeat;
    for (const l of event.links) l.fresh = false;
  }
  for (const l of book.xlinks) l.fresh = false;
}
