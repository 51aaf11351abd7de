// What the direction bar shows for the open chapter, computed from the story
// weave document, the chapter's weave anchor and the direction answer.
import type {
  CastEntry,
  ChapterPeople,
  ClueDue,
  DirectionClue,
  DirectionRelated,
  RelationPlan,
  WeaveAnchor,
  WeaveDocument,
  WeaveEvent,
  WeaveTelling,
} from "../../../bridge/wireFrames";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import type { RelationTrack } from "../../../bridge/wireFacts";
import { placeChapter } from "./placeChapter";

/** One event the chapter tells. */
export interface WeaveLine {
  occurrenceId: string;
  eventId: string;
  title: string;
  color: number;
  note: string;
  selectable: boolean;
}

const ceilDiv = (a: number, b: number) => Math.ceil(a / b);
const orBlank = (title: string | undefined) => (title && title.trim() !== "" ? title : "未命名事件");

const timeKey = (e: WeaveEvent) => [e.start ?? 0, e.startSecond ?? 0, e.end ?? 0, e.endSecond ?? 0];
function byTime(a: WeaveEvent, b: WeaveEvent): number {
  const [x, y] = [timeKey(a), timeKey(b)];
  for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return x[i] - y[i];
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** A telling of an event with scenes becomes one telling per scene, sharing its span out. */
function splitScenes(doc: WeaveDocument, tellings: WeaveTelling[], counted: boolean): WeaveTelling[] {
  const taken = new Set(doc.parts.flatMap((p) => p.occurrences.map((o) => o.id)));
  const out: WeaveTelling[] = [];
  for (const t of tellings) {
    const scenes = doc.facts.filter((f) => f.parentId === t.factId).sort(byTime);
    if (scenes.length === 0) {
      out.push(t);
      continue;
    }
    const S = t.span;
    const k = scenes.length;
    scenes.forEach((scene, a) => {
      const offset = Math.min(S - 1, ceilDiv(a * S, k));
      const from = counted ? t.from + offset : 0;
      const span = counted ? Math.max(1, ceilDiv((a + 1) * S, k) - offset) : a === 0 ? S : 1;
      if (a === 0) return out.push({ ...t, factId: scene.id, from, span });
      let id = `${t.id}-segment-${a + 1}`;
      for (let n = 1; taken.has(id); n += 1) id = `${t.id}-segment-${a + 1}-${n}`;
      taken.add(id);
      out.push({ id, factId: scene.id, unitId: t.unitId, from, span, note: "", beats: [] });
    });
  }
  return out;
}

/** Where the open chapter stands in its draft: the top-level arc of each chapter in reading order, and its index there. */
export interface ChapterSeat {
  topArcs: (number | null)[];
  index: number;
}

/**
 * The events the chapter tells, in the order of its part: in the part named
 * after its top-level arc when one holds it, else by its ordinal through the
 * parts' chapter ranges. A line is selectable when the placement the back end
 * computes lists the same telling for the same event.
 */
export function weaveLines(doc: WeaveDocument | null, seat: ChapterSeat | null, anchor: WeaveAnchor | null, picked: string | null = null): WeaveLine[] {
  if (!doc || !seat || seat.index < 0 || seat.index >= seat.topArcs.length) return [];
  const placed = placeChapter({ parts: doc.parts, topArcs: seat.topArcs, index: seat.index, anchor, wanted: picked });
  if (placed.status === "anchor_missing") return [];
  const agreed = new Set(placed.here.map((t) => `${t.id}\n${t.factId}`));
  const mark = (lines: WeaveLine[]) => lines.map((l) => ({ ...l, selectable: agreed.has(`${l.occurrenceId}\n${l.eventId}`) }));
  if (placed.status === "arc_part" && placed.partIndex !== null && placed.position !== null) {
    const part = doc.parts[placed.partIndex];
    return mark(linesAt(doc, splitScenes(doc, part.occurrences, true), placed.position));
  }
  return mark(linesByOrdinal(doc, seat.index + 1));
}

/** The lines of the chapter at `ordinal` (1-based), the parts' chapter ranges following each other from chapter 1. */
function linesByOrdinal(doc: WeaveDocument, ordinal: number): WeaveLine[] {
  let start = 1;
  for (const part of doc.parts) {
    const counted = part.chapters !== null;
    let tellings = splitScenes(doc, part.occurrences, counted);
    if (!counted) {
      let at = 0;
      tellings = tellings.map((t) => {
        const laid = { ...t, from: at };
        at += t.span;
        return laid;
      });
    }
    const count =
      part.chapters ??
      Math.max(
        50,
        tellings.reduce((n, t) => n + t.span, 0),
      );
    if (ordinal < start + count) return linesAt(doc, tellings, ordinal - start);
    start += count;
  }
  return [];
}

function linesAt(doc: WeaveDocument, tellings: WeaveTelling[], position: number): WeaveLine[] {
  const lines: WeaveLine[] = [];
  for (const t of tellings) {
    if (!(t.from <= position && position < t.from + t.span)) continue;
    const event = doc.facts.find((f) => f.id === t.factId);
    if (!event) continue;
    const parent = event.parentId ? doc.facts.find((f) => f.id === event.parentId) : undefined;
    const title = parent ? `${orBlank(parent.title)}：${orBlank(event.title)}` : orBlank(event.title);
    const track = doc.tracks.find((tr) => tr.id === event.track);
    lines.push({ occurrenceId: t.id, eventId: event.id, title, color: track?.color ?? 0, note: t.note || event.note || "", selectable: false });
  }
  return lines;
}

/** The plot slots of the telling the chapter's placement works on. */
export interface SlotSource {
  tellingId: string;
  slots: { id: string; title: string }[];
  anchor: WeaveAnchor | null;
  /** The author picked this telling in the direction bar. */
  selected?: boolean;
}

/** The target's event's plot slots, else its beats (the telling's, else the event's); only for a placed chapter. */
export function slotSource(doc: WeaveDocument | null, lines: WeaveLine[], picked: string | null, anchor: WeaveAnchor | null): SlotSource | null {
  const placed = lines.filter((l) => l.selectable);
  const line = placed.find((l) => l.occurrenceId === picked) ?? placed[0];
  const event = line && doc?.facts.find((f) => f.id === line.eventId);
  if (!doc || !line || !event) return null;
  const telling = doc.parts.flatMap((p) => p.occurrences).find((t) => t.id === line.occurrenceId);
  const beats = telling?.beats?.length ? telling.beats : (event.beats ?? []);
  const slots = event.plotSlots?.length ? event.plotSlots.map(({ id, title }) => ({ id, title })) : beats.map((b) => ({ id: b.id, title: b.text }));
  return { tellingId: line.occurrenceId, slots, anchor, ...(line.occurrenceId === picked ? { selected: true } : {}) };
}

export function targetLine(lines: WeaveLine[], picked: string | null): WeaveLine | null {
  return lines.find((l) => l.selectable && l.occurrenceId === picked) ?? lines[0] ?? null;
}

const pressing = (due: ClueDue) => due.kind === "due" || due.kind === "overdue";

export interface ChipText {
  label: string;
  pressing: number;
}

export function chipText(target: WeaveLine | null, weaveOn: boolean, clues: DirectionClue[]): ChipText {
  return { label: weaveOn && target ? `本章计划：${target.title}` : "本章计划", pressing: clues.filter((c) => pressing(c.due)).length };
}

export function dueText(due: ClueDue): string {
  switch (due.kind) {
    case "overdue":
      return `已超期 ${due.by} 章`;
    case "due":
      return "本章到期";
    case "approaching":
      return `${due.within} 章后到期`;
    case "dormant":
      return `${due.since} 章没有提到`;
  }
}

export interface PlanGroup {
  pairKey: string;
  names: string;
  plans: RelationPlan[];
}

/** The plans from this chapter on that touch the cast: near ones in at most three pairs, the rest later. */
export function planGroups(related: DirectionRelated, ordinal: number): { near: PlanGroup[]; later: PlanGroup[] } {
  const near: PlanGroup[] = [];
  const later: PlanGroup[] = [];
  if (ordinal < 1) return { near, later };
  const castKeys = new Set(related.cast.map((c) => c.key));
  const plans = related.plans
    .filter((p) => p.ordinal >= ordinal && (castKeys.has(p.a.key) || castKeys.has(p.b.key)))
    .sort((x, y) => x.ordinal - y.ordinal || x.id - y.id);
  const join = (groups: PlanGroup[], p: RelationPlan) => {
    const group = groups.find((g) => g.pairKey === p.pairKey);
    if (group) group.plans.push(p);
    else groups.push({ pairKey: p.pairKey, names: `${p.a.name}和${p.b.name}`, plans: [p] });
  };
  for (const p of plans) {
    const close = p.ordinal <= ordinal + 5 && (near.some((g) => g.pairKey === p.pairKey) || near.length < 3);
    join(close ? near : later, p);
  }
  return { near, later };
}

const AFFINITY: Record<string, string> = { hostile: "敌对", strained: "紧张", neutral: "中立", friendly: "友好", close: "亲密" };

export function planText(plan: RelationPlan, ordinal: number): string {
  const when = plan.ordinal === ordinal ? "本章" : plan.ordinal === ordinal + 1 ? "下一章" : `第${plan.ordinal}章`;
  return `计划 · ${when} ${plan.label || AFFINITY[plan.affinity ?? ""] || ""}`.trimEnd();
}

/** The pair's relation as of the chapter: its latest mark up to there that is not a plan (undated marks hold from the start). */
export function currentRelation(tracks: RelationTrack[] | null, pairKey: string, ordinal: number): string | null {
  const track = tracks?.find((t) => t.pair.key === pairKey);
  let best: { at: number; label: string } | null = null;
  for (const mark of track?.marks ?? []) {
    if (mark.planned || mark.at > ordinal || mark.label.trim() === "") continue;
    if (!best || mark.at >= best.at) best = { at: mark.at, label: mark.label };
  }
  return best?.label ?? null;
}

export interface CastRow {
  name: string;
  gone: string | null;
}

function goneWord(value: string): string {
  if (/死|故|亡|殁/u.test(value)) return "已故";
  if (/离|走|退/u.test(value)) return "已离场";
  return "已故或离场";
}

/** The cast (or the people of the facts), the gone ones last, each marked. */
export function castRows(cast: CastEntry[] | null, people: ChapterPeople | null): CastRow[] {
  const names = cast ? cast.map((c) => c.name) : (people?.entities.map((e) => e.name) ?? []);
  const gone = new Map<string, string>();
  for (const e of people?.entities ?? []) {
    const end = e.items.find((i) => i.terminal);
    if (end) gone.set(e.name, goneWord(end.value));
  }
  for (const t of people?.terminal ?? []) if (!gone.has(t.name)) gone.set(t.name, "已故或离场");
  const rows = names.map((name) => ({ name, gone: gone.get(name) ?? null }));
  return [...rows.filter((r) => !r.gone), ...rows.filter((r) => r.gone)];
}

/** Up to three recent changes of the people, the latest first, one per person. */
export function recentChanges(people: ChapterPeople | null): string[] {
  const changes = (people?.entities ?? []).flatMap((e) =>
    e.items.filter((i) => i.since.kind === "chapter").map((i) => ({ name: e.name, value: i.value, at: i.since.ordinal ?? 0 })),
  );
  changes.sort((a, b) => b.at - a.at);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const c of changes) {
    if (seen.has(c.name) || out.length >= 3) continue;
    seen.add(c.name);
    out.push(`${c.name}：${c.value}`);
  }
  return out;
}

/** A clue passage or a reveal of the chapter's own registry. */
export interface OwnMark {
  kind: "clue" | "reveal";
  id: number;
  text: string;
  start: number;
}

/** The chapter's passages of a clue that is among the reminders. */
export interface ReminderPassages {
  quote: string;
  count: number;
  anchorId: number;
}

/**
 * The chapter's own registry against the reminders: a clue group that is a
 * reminder gives it its quote and count; the other groups and the reveals
 * are the chapter's own marks, by start.
 */
export function ownMarks(
  registry: RegistryView | null,
  chapterId: number,
  reminderIds: ReadonlySet<number>,
): { reminders: Map<number, ReminderPassages>; own: OwnMark[] } {
  const reminders = new Map<number, ReminderPassages>();
  const own: OwnMark[] = [];
  if (!registry) return { reminders, own };
  const here = new Map(registry.anchors.filter((a) => a.chapterId === chapterId).map((a) => [a.id, a]));
  for (const clue of registry.clues) {
    const passages = clue.anchorIds.flatMap((id) => here.get(id) ?? []);
    if (passages.length === 0) continue;
    if (reminderIds.has(clue.id)) reminders.set(clue.id, { quote: passages[0].quote, count: passages.length, anchorId: passages[0].id });
    else own.push({ kind: "clue", id: clue.id, text: passages[0].quote, start: passages[0].start });
  }
  for (const reveal of registry.reveals) {
    const at = reveal.anchorId === null ? undefined : here.get(reveal.anchorId);
    if (at) own.push({ kind: "reveal", id: reveal.id, text: reveal.title, start: at.start });
  }
  own.sort((a, b) => a.start - b.start);
  return { reminders, own };
}
