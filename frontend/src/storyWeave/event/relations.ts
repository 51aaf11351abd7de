// Relations between beats in the working copy: where a link lands (a beat,
// a new empty beat of a scene, or a pending beat at another event's entry),
// re-assigning, sending back to the entry and removing, and how a link's two
// ends and a list of links are named.
import { type BookBeat, type BookEvent, type BookScene, linksOf, type SceneBook, sceneOfBeat, sceneOrder, type WorkEnd, type WorkLink } from "./book";
import { addBeat, BEAT_TEXTS, linkBeats } from "./beats";
import type { Allocate } from "./write";

export const REL_TEXTS = {
  noOther: "请先在故事脉络里添加另一个事件。",
  noScenes: "请先添加场景",
  pendingHelp: "在目标事件的待分配入口创建空节拍，暂不计入场景。",
  beatHelp: "两端各对应一个节拍。展开横条即可补写空节拍。",
  unassigned: "已移回待分配入口",
  unlinked: "已解除关联，场景节拍保留",
  cleared: "内容已清空，空节拍保留原关联",
  pending: "待分配",
  pendingChoice: "待分配 · 空节拍",
  newBeat: "＋ 新建空节拍",
  emptyBeat: "空节拍",
} as const;

/** Where a link is to land: a beat, a new beat of a scene (`beat` null), or the entry (`scene` null). */
export interface Target {
  event: string;
  scene: string | null;
  beat: string | null;
}

export interface Place {
  event: BookEvent;
  /** null: a pending beat at the event's entry. */
  scene: BookScene | null;
  index: number;
  beat: BookBeat;
}

/** Finds the beat a link end names. */
export function placeOf(book: SceneBook, end: WorkEnd): Place | null {
  const event = book.events.get(end.event);
  if (!event) return null;
  const scene = sceneOfBeat(event, end.beat);
  if (scene) {
    const index = scene.beats.findIndex((b) => b.id === end.beat);
    return { event, scene, index, beat: scene.beats[index] };
  }
  const pending = event.inbox.find((b) => b.id === end.beat);
  return pending ? { event, scene: null, index: -1, beat: pending } : null;
}

/** "第 n 拍 · " and the first 36 characters of the text, or "空节拍". */
export const beatChoice = (index: number, text: string) => `第 ${index + 1} 拍 · ${text === "" ? REL_TEXTS.emptyBeat : [...text].slice(0, 36).join("")}`;

/** The events a link from `source` may reach outside it, in book order. */
export const otherEvents = (book: SceneBook, source: string) => [...book.events.values()].filter((e) => e.id !== source);

/** The end a target names, making the new empty beat it asks for. */
function landing(book: SceneBook, from: WorkEnd, target: Target, allocate: Allocate): WorkEnd | null {
  const event = book.events.get(target.event);
  if (!event) return null;
  if (target.scene === null) {
    if (event.id === from.event) return null;
    const beat: BookBeat = { id: allocate("beat"), text: "", storedScene: null, storedBeat: null };
    event.inbox.push(beat);
    return { event: event.id, beat: beat.id };
  }
  // A beat chosen before a reload may be gone.
  if (target.beat !== null) return sceneOfBeat(event, target.beat) ? { event: event.id, beat: target.beat } : null;
  const made = addBeat(event, target.scene, allocate);
  return made ? { event: event.id, beat: made.id } : null;
}

/** Whether a link of this direction between the two beats exists (other than `except`). */
export function linked(book: SceneBook, from: WorkEnd, to: string, except?: string): boolean {
  const source = book.events.get(from.event);
  return !!source && linksOf(book, source).some((l) => l.id !== except && l.from.beat === from.beat && l.to.beat === to);
}

/** The toast naming where a link landed. */
export function landedText(book: SceneBook, end: WorkEnd): string {
  const p = placeOf(book, end);
  if (!p) return "";
  return p.scene ? `关联已指向「${p.scene.name}」第 ${p.index + 1} 拍` : `已接出到「${p.event.title}」的待分配入口`;
}

/** Links a beat to a target; answers the toast, or a refusal as `{ refused }`. */
export function relate(book: SceneBook, from: WorkEnd, target: Target, allocate: Allocate): { done: string; to: WorkEnd } | { refused: string } {
  if (target.beat !== null && target.beat === from.beat) return { refused: BEAT_TEXTS.same };
  if (target.beat !== null && linked(book, from, target.beat)) return { refused: BEAT_TEXTS.twice };
  const to = landing(book, from, target, allocate);
  if (!to) return { refused: REL_TEXTS.noScenes };
  const refused = linkBeats(book, from, to, allocate);
  return refused ? { refused } : { done: landedText(book, to), to };
}

export interface Found {
  link: WorkLink;
  /** The event holding it in its `links`, or null for a cross link. */
  owner: BookEvent | null;
}

export function findLink(book: SceneBook, id: string): Found | null {
  const cross = book.xlinks.find((l) => l.id === id);
  if (cross) return { link: cross, owner: null };
  for (const e of book.events.values()) {
    const link = e.links.find((l) => l.id === id);
    if (link) return { link, owner: e };
  }
  return null;
}

function dropPendingEnd(book: SceneBook, end: WorkEnd): void {
  const event = book.events.get(end.event);
  if (event) event.inbox = event.inbox.filter((b) => b.id !== end.beat);
}

/** Files a link in its event's `links` or the cross list by where its ends now lie. */
function refile(book: SceneBook, found: Found): void {
  if (found.owner) found.owner.links = found.owner.links.filter((l) => l !== found.link);
  else book.xlinks = book.xlinks.filter((l) => l !== found.link);
  const { link } = found;
  const inside = link.from.event === link.to.event ? book.events.get(link.from.event) : undefined;
  if (inside) inside.links.push(link);
  else book.xlinks.push(link);
}

/** Points a link's arriving end to a new target (the pending beat it leaves goes). */
export function reassign(book: SceneBook, id: string, target: Target, allocate: Allocate): { done: string } | { refused: string } {
  const found = findLink(book, id);
  if (!found) return { refused: REL_TEXTS.noScenes };
  const { link } = found;
  if (target.beat !== null && target.beat === link.from.beat) return { refused: BEAT_TEXTS.same };
  if (target.beat !== null && linked(book, link.from, target.beat, id)) return { refused: BEAT_TEXTS.twice };
  if (target.beat === link.to.beat) return { done: landedText(book, link.to) };
  const old = link.to;
  const to = landing(book, link.from, target, allocate);
  if (!to) return { refused: REL_TEXTS.noScenes };
  if (!placeOf(book, old)?.scene) dropPendingEnd(book, old);
  link.to = to;
  refile(book, found);
  return { done: landedText(book, to) };
}

/** Sends a cross link's arrival back to its event's entry as a new pending beat. */
export function unassign(book: SceneBook, id: string, allocate: Allocate): string | null {
  const found = findLink(book, id);
  if (!found || found.owner) return null;
  const r = reassign(book, id, { event: found.link.to.event, scene: null, beat: null }, allocate);
  return "refused" in r ? r.refused : null;
}

/** Removes a link; a pending beat it pointed to goes with it. */
export function unlink(book: SceneBook, id: string): boolean {
  const found = findLink(book, id);
  if (!found) return false;
  if (found.owner) found.owner.links = found.owner.links.filter((l) => l !== found.link);
  else book.xlinks = book.xlinks.filter((l) => l !== found.link);
  if (!placeOf(book, found.link.to)?.scene) dropPendingEnd(book, found.link.to);
  return true;
}

/** Empties a beat's text and keeps its links. */
export function clearBeat(event: BookEvent, id: string): boolean {
  const beat = sceneOfBeat(event, id)?.beats.find((b) => b.id === id);
  if (!beat) return false;
  beat.text = "";
  return true;
}

/** Cross links waiting at the event's entry. */
export const pendingLinks = (book: SceneBook, event: BookEvent) =>
  book.xlinks.filter((l) => l.to.event === event.id && event.inbox.some((b) => b.id === l.to.beat));

/** An end as a list shows it: the event's title › the scene · 第 n 拍 (or 待分配), and the text. */
export function endLabel(book: SceneBook, end: WorkEnd): { place: string; text: string } {
  const p = placeOf(book, end);
  if (!p) return { place: "", text: "" };
  const where = p.scene ? `${p.scene.name} · 第 ${p.index + 1} 拍` : REL_TEXTS.pending;
  return { place: `${p.event.title} › ${where}`, text: p.beat.text === "" ? REL_TEXTS.emptyBeat : p.beat.text };
}

/** A relation list's title: the label of what was chosen and the count. */
export const listTitle = (label: string, count: number) => `${label} · ${count} 条`;

/**
 * The label of a beat's outside relations: "接入" or "接出" with the other
 * event's title (" 等" for several); opened from the beat's own label, with
 * every link on that beat, the title names the other event only when there is one.
 */
export function outsideLabel(kind: "in" | "out", others: readonly string[], shared: boolean): string {
  const word = kind === "in" ? "接入" : "接出";
  const titles = [...new Set(others)];
  if (shared) return titles.length === 1 ? `${word} · ${titles[0]}` : word;
  return titles.length === 0 ? word : `${word} · ${titles[0]}${titles.length > 1 ? " 等" : ""}`;
}

/** The label of a wire's list: the two scene names. */
export function wireLabel(book: SceneBook, link: WorkLink): string {
  return [link.from, link.to].map((end) => placeOf(book, end)?.scene?.name ?? REL_TEXTS.pending).join(" → ");
}

/** The scene choices of a target event: the entry first for another event, then its scenes in time order. */
export function sceneChoices(book: SceneBook, source: string, target: string, editing: boolean): { value: string; label: string }[] {
  const event = book.events.get(target);
  if (!event) return [];
  const scenes = sceneOrder(event).map((s) => ({ value: s.id, label: s.name }));
  const entry = target !== source && (!editing || event.scenes.every((s) => s.provisional));
  return entry ? [{ value: "", label: REL_TEXTS.pendingChoice }, ...scenes] : scenes;
}
