// Edits of beats and of the links between them in the working copy. A link
// end names a working beat id, so a beat that moves carries its links along.
import { type BookBeat, type BookEvent, linksOf, type SceneBook, sceneOfBeat } from "./book";
import { releaseBeats } from "./scenes";
import type { Allocate } from "./write";

export const BEAT_TEXTS = {
  same: "不能连到同一拍",
  twice: "两拍已有此方向的关联。",
} as const;

/** Appends (or inserts at `index`) an empty beat to a scene; answers it. */
export function addBeat(event: BookEvent, sceneId: string, allocate: Allocate, index?: number): BookBeat | null {
  const scene = event.scenes.find((s) => s.id === sceneId);
  if (!scene) return null;
  const beat: BookBeat = { id: allocate("beat"), text: "", storedScene: null, storedBeat: null };
  scene.beats.splice(index ?? scene.beats.length, 0, beat);
  scene.provisional = scene.provisional && scene.beats.length === 0;
  return beat;
}

export function setBeatText(event: BookEvent, beatId: string, text: string): boolean {
  const beat = sceneOfBeat(event, beatId)?.beats.find((b) => b.id === beatId);
  if (!beat || beat.text === text) return false;
  beat.text = text;
  return true;
}

export function related(book: SceneBook, event: BookEvent, beatId: string): boolean {
  return linksOf(book, event).some((l) => l.from.beat === beatId || l.to.beat === beatId);
}

/** Deletes a beat with its links; arrivals from other events wait at the entry. */
export function deleteBeat(book: SceneBook, event: BookEvent, beatId: string): void {
  const scene = sceneOfBeat(event, beatId);
  if (!scene) return;
  scene.beats = scene.beats.filter((b) => b.id !== beatId);
  releaseBeats(book, event, new Set([beatId]));
}

/** Moves a beat to `index` of a scene (the same or another one of the event). */
export function moveBeat(event: BookEvent, beatId: string, sceneId: string, index: number): boolean {
  const from = sceneOfBeat(event, beatId);
  const to = event.scenes.find((s) => s.id === sceneId);
  if (!from || !to) return false;
  const beat = from.beats.find((b) => b.id === beatId)!;
  const at = from.beats.indexOf(beat);
  from.beats.splice(at, 1);
  const target = Math.max(0, Math.min(index, to.beats.length));
  to.beats.splice(target, 0, beat);
  to.provisional = false;
  return from !== to || at !== target;
}

/** Links two beats of the event (or a beat to another event's beat); answers a refusal or null. */
export function linkBeats(book: SceneBook, from: { event: string; beat: string }, to: { event: string; beat: string }, allocate: Allocate): string | null {
  if (from.beat === to.beat) return BEAT_TEXTS.same;
  const source = book.events.get(from.event);
  if (!source) return null;
  if (linksOf(book, source).some((l) => l.from.beat === from.beat && l.to.beat === to.beat)) return BEAT_TEXTS.twice;
  const link = { id: allocate("link"), from: { ...from }, to: { ...to }, fresh: true };
  if (from.event === to.event) source.links.push(link);
  else book.xlinks.push(link);
  return null;
}
