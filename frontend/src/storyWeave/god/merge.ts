// Merging a finished route into its scene: rows with the same text as an
// existing beat reuse it in order, the others become new beats placed before
// the next reused one, and each forced cause becomes a beat link.
import { sameDocument } from "../model/compare";
import type { Beat, BeatLink, Document, Fact } from "../model/types";
import { bypassed, type Route, routeRows } from "./route";

export const MERGE_TEXTS = {
  changed: "场景已有变化，请返回事件后重新查看。",
  reopen: "场景已有变化，请重新打开。",
  ends: "关联端点已变化，请检查路线。",
} as const;

export interface MergeTarget {
  eventId: string;
  sceneId: string;
  sceneName: string;
  /** The scene fact the dialog was opened with; null for the event's provisional scene. */
  stored: Fact | null;
}

export interface Merged {
  document: Document;
  beats: { text: string; added: boolean }[];
  added: number;
  links: number;
}

function provisionalScene(doc: Document, t: MergeTarget): Fact | string {
  const event = doc.facts.find((f) => f.id === t.eventId && !f.parentId);
  if (!event || doc.facts.some((f) => f.parentId === t.eventId)) return MERGE_TEXTS.reopen;
  const scene: Fact = {
    id: t.sceneId,
    parentId: t.eventId,
    title: t.sceneName,
    track: event.track,
    start: event.start,
    end: event.end,
    startClock: event.startClock,
    endClock: event.endClock,
    note: "",
    beats: [],
  };
  if (event.startSecond !== undefined) scene.startSecond = event.startSecond;
  if (event.endSecond !== undefined) scene.endSecond = event.endSecond;
  doc.facts.push(scene);
  return scene;
}

function mergeBeats(existing: readonly Beat[], rows: readonly string[], allocate: () => string): { beats: Beat[]; rowBeats: string[]; marks: boolean[] } {
  const out: Beat[] = [];
  const marks: boolean[] = [];
  const rowBeats: string[] = [];
  let next = 0;
  let buffer: Beat[] = [];
  const flush = () => {
    for (const b of buffer) {
      out.push(b);
      marks.push(true);
    }
    buffer = [];
  };
  for (const text of rows) {
    const j = existing.findIndex((b, i) => i >= next && b.text === text);
    if (j < 0) {
      const beat = { id: allocate(), text };
      buffer.push(beat);
      rowBeats.push(beat.id);
      continue;
    }
    for (; next < j; next++) {
      out.push(existing[next]);
      marks.push(false);
    }
    flush();
    out.push(existing[j]);
    marks.push(false);
    rowBeats.push(existing[j].id);
    next = j + 1;
  }
  for (; next < existing.length; next++) {
    out.push(existing[next]);
    marks.push(false);
  }
  flush();
  return { beats: out, rowBeats, marks };
}

/** The document with the route merged into the scene, or the refusal text. */
export function routeUpdate(document: Document, target: MergeTarget, route: Route, allocate: (kind: "beat" | "link") => string): Merged | string {
  const doc = structuredClone(document);
  let scene: Fact | string | undefined;
  if (target.stored) {
    scene = doc.facts.find((f) => f.id === target.sceneId);
    if (!scene || !sameDocument(scene, target.stored)) return MERGE_TEXTS.changed;
  } else scene = provisionalScene(doc, target);
  if (typeof scene === "string") return scene;
  const rows = routeRows(route);
  const merged = mergeBeats(scene.beats, rows, () => allocate("beat"));
  scene.beats = merged.beats;
  const skip = bypassed(route.config);
  const rowOf = new Map<number, number>();
  for (let n = 1, row = 0; n <= route.config.total; n++) if (!skip.has(n)) rowOf.set(n, row++);
  const links: BeatLink[] = [...(doc.beatLinks ?? [])];
  let added = 0;
  for (const l of route.config.links ?? []) {
    const from = merged.rowBeats[rowOf.get(l.lo) ?? -1];
    const to = merged.rowBeats[rowOf.get(l.hi) ?? -1];
    if (!from || !to) return MERGE_TEXTS.ends;
    if (links.some((x) => x.from.scene === scene.id && x.from.beat === from && x.to.scene === scene.id && x.to.beat === to)) continue;
    links.push({
      id: allocate("link"),
      from: { event: target.eventId, scene: scene.id, beat: from },
      to: { event: target.eventId, scene: scene.id, beat: to },
    });
    added++;
  }
  if (links.length > 0) doc.beatLinks = links;
  return {
    document: doc,
    beats: merged.beats.map((b, i) => ({ text: b.text, added: merged.marks[i] })),
    added: merged.marks.filter(Boolean).length,
    links: added,
  };
}
