// The event page's working copy of the weave: events with their scenes and
// beats in whole seconds, beat ids made unique per scene, links split into
// those inside one event and those across events. Rebuilt from the document
// on every reload; written back by write.ts.
import type { BeatLink, Document, Fact } from "../model/types";
import type { TimeUnit } from "../scene/time";

export const UNTITLED_EVENT = "未命名事件";
export const UNTITLED_SCENE = "未命名场景";
export const UNTITLED_TRACK = "未命名故事线";

export interface BookBeat {
  /** Working id: unique over the whole book. */
  id: string;
  text: string;
  /** The stored scene and beat id; a beat made here has none. */
  storedScene: string | null;
  storedBeat: string | null;
}

export interface Entered {
  value: number;
  unit: TimeUnit;
}

export interface BookScene {
  id: string;
  name: string;
  note: string;
  opening: string | null;
  ending: string | null;
  /** Seconds. */
  start: number;
  end: number;
  beats: BookBeat[];
  entered: Entered | null;
  /** Made on drawing an event without scenes; written only once edited. */
  provisional: boolean;
}

export interface WorkEnd {
  event: string;
  /** Working beat id. */
  beat: string;
}

export interface WorkLink {
  id: string;
  from: WorkEnd;
  to: WorkEnd;
  /** Made here; written after the stored ones in order of creation. */
  fresh: boolean;
}

export interface BookEvent {
  id: string;
  title: string;
  track: string;
  note: string;
  /** The stored interval widened over the scenes, in seconds. */
  start: number;
  end: number;
  /** The interval as read, to tell a shift from a resize on write-back. */
  readStart: number;
  readEnd: number;
  scenes: BookScene[];
  /** Pending beats waiting at the entry (always empty text). */
  inbox: BookBeat[];
  links: WorkLink[];
  sizing: unknown;
  entered: Entered | null;
}

export interface SceneBook {
  events: Map<string, BookEvent>;
  xlinks: WorkLink[];
  tracks: { id: string; title: string; tone: number }[];
  /** How often each stored beat id occurs in the whole book. */
  beatUse: Map<string, number>;
  /** Stored beats moved off their scene: the id written for them, kept across writes. */
  renamed: Map<string, string>;
}

export const workingBeatId = (scene: string, beat: string) => `b${scene.length}_${scene}_${beat}`;

export const storedSeconds = (minutes: number, second: number | undefined) => minutes * 60 + (second ?? 0);

function readBeat(scene: string, id: string, text: string): BookBeat {
  return { id: workingBeatId(scene, id), text, storedScene: scene, storedBeat: id };
}

function readScene(f: Fact): BookScene {
  return {
    id: f.id,
    name: f.title === "" ? UNTITLED_SCENE : f.title,
    note: f.note ?? "",
    opening: f.sceneOpening ?? null,
    ending: f.sceneEnding ?? null,
    start: storedSeconds(f.start, f.startSecond),
    end: storedSeconds(f.end, f.endSecond),
    beats: f.beats.map((b) => readBeat(f.id, b.id, b.text)),
    entered: null,
    provisional: false,
  };
}

function readEvent(f: Fact): BookEvent {
  const start = storedSeconds(f.start, f.startSecond);
  const end = storedSeconds(f.end, f.endSecond);
  return {
    id: f.id,
    title: f.title === "" ? UNTITLED_EVENT : f.title,
    track: f.track,
    note: f.note,
    start,
    end,
    readStart: start,
    readEnd: end,
    scenes: [],
    inbox: [],
    links: [],
    sizing: null,
    entered: null,
  };
}

function endOf(link: BeatLink["from"], book: SceneBook): WorkEnd {
  if (link.scene !== null) return { event: link.event, beat: workingBeatId(link.scene, link.beat) };
  const id = workingBeatId("", link.beat);
  const event = book.events.get(link.event);
  if (event && !event.inbox.some((b) => b.id === id)) event.inbox.push({ id, text: "", storedScene: null, storedBeat: link.beat });
  return { event: link.event, beat: id };
}

/** The working copy of a stored document. */
export function readSceneBook(document: Document): SceneBook {
  const book: SceneBook = {
    events: new Map(),
    xlinks: [],
    tracks: document.tracks.map((t) => ({ id: t.id, title: t.title === "" ? UNTITLED_TRACK : t.title, tone: t.color % 4 })),
    beatUse: new Map(),
    renamed: new Map(),
  };
  for (const f of document.facts) {
    for (const b of f.beats) book.beatUse.set(b.id, (book.beatUse.get(b.id) ?? 0) + 1);
    if (!f.parentId) book.events.set(f.id, readEvent(f));
  }
  for (const f of document.facts) {
    const event = f.parentId ? book.events.get(f.parentId) : undefined;
    if (!event) continue;
    const scene = readScene(f);
    event.scenes.push(scene);
    event.start = Math.min(event.start, scene.start);
    event.end = Math.max(event.end, scene.end);
    event.readStart = event.start;
    event.readEnd = event.end;
  }
  for (const link of document.beatLinks ?? []) {
    const work: WorkLink = { id: link.id, from: endOf(link.from, book), to: endOf(link.to, book), fresh: false };
    const inside = link.from.event === link.to.event ? book.events.get(link.from.event) : undefined;
    if (inside) inside.links.push(work);
    else book.xlinks.push(work);
  }
  return book;
}

/** The event's scenes in time order (start, end, then document order). */
export function sceneOrder(event: BookEvent): BookScene[] {
  return event.scenes
    .map((s, i) => ({ s, i }))
    .sort((a, b) => a.s.start - b.s.start || a.s.end - b.s.end || a.i - b.i)
    .map((x) => x.s);
}

/** Gives an event without scenes its provisional "场景 1" over the whole event. */
export function ensureDefaultScene(event: BookEvent, allocate: (kind: "scene") => string): void {
  if (event.scenes.length > 0) return;
  event.scenes.push({
    id: allocate("scene"),
    name: "场景 1",
    note: "",
    opening: null,
    ending: null,
    start: event.start,
    end: event.end,
    beats: [],
    entered: null,
    provisional: true,
  });
}

/** Every link that names a working beat (inside its event or across events). */
export function linksOf(book: SceneBook, event: BookEvent): WorkLink[] {
  return [...event.links, ...book.xlinks.filter((l) => l.from.event === event.id || l.to.event === event.id)];
}

/** The scene holding a working beat, if any. */
export function sceneOfBeat(event: BookEvent, beat: string): BookScene | undefined {
  return event.scenes.find((s) => s.beats.some((b) => b.id === beat));
}
