// Deleting an event, a scene or a story line: what goes with it (its scenes,
// the events drawn on the line, their tellings), the impact shown before, and
// the deletion itself, refused when the impact changed since it was shown.
import type { Part, Track, WorkingFact } from "../../model/types";
import { planRemoval } from "../../reading/order";
import { nameOf } from "./records";

export type DeleteKind = "fact" | "track";

export interface DeletionPlan {
  kind: DeleteKind;
  id: string;
  /** "故事线", "事件" or "子事件". */
  noun: string;
  name: string;
  records: string[];
  /** Per affected part, the ids of its tellings that go. */
  tellings: { part: Part; ids: string[] }[];
  stamp: string;
}

export interface DeletionModel {
  tracks: Track[];
  events: Map<string, WorkingFact>;
  parts: Part[];
}

const hasContent = (o: { note: string; beats: { text: string }[] }) => o.note.trim() !== "" || o.beats.some((b) => b.text.trim() !== "");

/** What deleting the record takes with it; null when it no longer exists. */
export function planDeletion(model: DeletionModel, kind: DeleteKind, id: string): DeletionPlan | null {
  const events = model.events;
  let records: string[];
  let noun: string;
  let name: string;
  if (kind === "track") {
    const track = model.tracks.find((t) => t.id === id);
    if (!track) return null;
    noun = "故事线";
    name = track.title.trim() || "未命名故事线";
    const onLine = new Set<string>();
    for (const [fid, fact] of events) if (fact.track === id) onLine.add(fid);
    // Every scene of an event drawn on the line goes with it.
    for (const [fid, fact] of events) if (fact.parentId && onLine.has(fact.parentId)) onLine.add(fid);
    records = [...events.keys()].filter((fid) => onLine.has(fid));
  } else {
    const fact = events.get(id);
    if (!fact) return null;
    noun = fact.parentId ? "子事件" : "事件";
    name = nameOf(fact);
    records = fact.parentId ? [id] : [id, ...[...events].filter(([, f]) => f.parentId === id).map(([fid]) => fid)];
  }
  const gone = new Set(records);
  const tellings = model.parts
    .map((part) => ({ part, ids: part.occurrences.filter((o) => gone.has(o.factId)).map((o) => o.id) }))
    .filter((t) => t.ids.length > 0);
  const stamp = JSON.stringify([
    records,
    tellings.map(({ part }) => part.occurrences.filter((o) => gone.has(o.factId)).map((o) => [o.id, o.note, o.beats.map((b) => b.text)])),
  ]);
  return { kind, id, noun, name, records, tellings, stamp };
}

export interface Impact {
  /** The summary lines; empty when nothing but the record itself goes. */
  lines: string[];
  /** The fold-out list "查看将移除的内容". */
  details: string[];
}

/** The impact block shown before the delete button. */
export function impactOf(model: DeletionModel, plan: DeletionPlan): Impact {
  const count = plan.tellings.reduce((n, t) => n + t.ids.length, 0);
  if (count === 0 && plan.records.length <= 1) return { lines: [], details: [] };
  const contentOf = (part: Part, ids: string[]) => part.occurrences.filter((o) => ids.includes(o.id) && hasContent(o)).length;
  const rich = plan.tellings.reduce((n, t) => n + contentOf(t.part, t.ids), 0);
  const lines = [`将移除 ${plan.records.length} 个事件来源和 ${count} 次讲述。`];
  if (rich > 0) lines.push(`其中 ${rich} 次含独立笔记或情节。`);
  const details = plan.records.map((fid) => {
    const fact = model.events.get(fid)!;
    const track = model.tracks.find((t) => t.id === fact.track);
    return `${fact.parentId ? "子事件「" : "事件「"}${nameOf(fact)}」 · ${track?.title.trim() || "未命名故事线"}`;
  });
  for (const { part, ids } of plan.tellings) {
    const k = contentOf(part, ids);
    details.push(`《${part.title.trim() || "未命名篇章"}》中的 ${ids.length} 次讲述${k > 0 ? `，其中 ${k} 次含笔记或情节` : ""}`);
  }
  return { lines, details };
}

/** The delete button's text. */
export const deleteLabel = (plan: DeletionPlan, confirming: boolean) => `${confirming ? "确认删除" : "删除"}${plan.noun}`;

export const CHANGED = "删除影响已有变化。请查看更新后的范围。";

export type DeletionResult = { ok: true; message: string; removed: string[] } | { ok: false; message: string };

/**
 * Deletes what the plan shown took with it, provided its stamp still holds:
 * the caller's changes first, then the tellings, records and story line.
 */
export function deleteRecords(model: DeletionModel, kind: DeleteKind, id: string, shownStamp: string, changesFirst?: () => void): DeletionResult {
  const plan = planDeletion(model, kind, id);
  if (!plan || plan.stamp !== shownStamp) return { ok: false, message: CHANGED };
  changesFirst?.();
  let told = 0;
  for (const { part, ids } of plan.tellings) {
    part.occurrences = planRemoval(part, new Set(ids));
    told += ids.length;
  }
  for (const fid of plan.records) model.events.delete(fid);
  if (kind === "track") model.tracks = model.tracks.filter((t) => t.id !== id);
  const message = `已删除${plan.noun}「${plan.name}」${told > 0 ? `及其 ${told} 次讲述` : ""}。可撤销。`;
  return { ok: true, message, removed: plan.records };
}
