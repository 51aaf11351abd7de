import type {
  Affinity,
  AffinityChange,
  ChapterEntry,
  FactRow,
  FactsRelations,
  FactsTimeline,
  PersonRef,
  Plan,
  PlanPoint,
  RelationAuthorEdit,
  RelationPair,
} from "../../bridge/wireFacts";
import { chapterRef, type EditStep } from "./factEdits";
import type { Mark } from "./relationReading";
import { RELATION_KEYS, type Units } from "./timelineModel";

/**
 * What the relation editor sends: a pair's keyframe or planned turn as an
 * affinity change carrying the state it was made from, or a note row of a
 * card without a pair as a fact patch. Every before is exactly what the
 * relation tracks answered, so an edit made meanwhile is refused, not
 * overwritten.
 */

export type Tone = "friendly" | "strained" | "neutral";

export const TONES: readonly { tone: Tone; name: string }[] = [
  { tone: "friendly", name: "积极" },
  { tone: "strained", name: "紧张" },
  { tone: "neutral", name: "无法认定" },
];

/** The three tones stand for the five levels: hostile reads as strained, close as friendly. */
export const toneOf = (a: Affinity | null | undefined): Tone => (a === "hostile" ? "strained" : a === "close" ? "friendly" : (a ?? "neutral"));

const toneName = (t: Tone) => TONES.find((x) => x.tone === t)?.name ?? "";

/** The row the editor was opened on. */
export interface RelationTarget {
  /** The card whose row it is. */
  cardId: number;
  /** The pair of the row; null for the card's own relation notes. */
  pair: RelationPair | null;
  marks: readonly Mark[];
  /** The mark edited, or null for a new one. */
  mark: Mark | null;
  /** The position the editor was opened at. */
  at: number;
}

export interface RelationForm {
  label: string;
  /** The chosen tone; null while the author has not touched it. */
  tone: Tone | null;
  /** The chapter number as typed. */
  n: string;
}

export type RelationSend = { actors: [PersonRef, PersonRef]; change: AffinityChange; toast: string };
export type RelationOutcome = { error: string } | { close: true } | { pair: RelationSend } | { note: EditStep };

const PAIR_LIMIT = 48;
const PLAN_LIMIT = 80;

const personRef = (p: RelationPair["a"]): PersonRef => (p.entityId === null ? { name: p.name } : { name: p.name, entityId: p.entityId });

/** The keyframe rewritten with a new word and affinity: its links carry both, the edit its first non-blank link word. */
export function rewriteEdit(edit: RelationAuthorEdit, cardId: number, label: string, affinity: Affinity): RelationAuthorEdit {
  const links = edit.links ?? [];
  if (links.length === 0) {
    const out: RelationAuthorEdit = { ...edit, label, affinity };
    if (label !== edit.label) delete out.basis;
    return out;
  }
  const own = Math.max(
    0,
    links.findIndex((l) => l.entityId === cardId),
  );
  const next = links.map((l, i) => {
    const link: (typeof links)[number] = { ...l, affinity };
    if (i === own && l.label !== label) {
      link.label = label;
      delete link.relationBasis;
    }
    return link;
  });
  const word = next.map((l) => (typeof l.label === "string" ? l.label : "")).find((w) => w.trim() !== "") ?? "";
  return { ...edit, links: next, affinity, label: word };
}

/** A relation link shown from the card's own lane, stated as the keyframe the links at its chapter make. */
export function linkStatement(row: FactRow): RelationAuthorEdit {
  return {
    chapterId: row.fromChapter,
    label: row.value,
    ...(row.relationAffinity ? { affinity: row.relationAffinity } : {}),
    ...(row.replacesChapter !== undefined ? { replacesChapterId: row.replacesChapter } : {}),
    links: [],
  };
}

/** The press on 保存 in the relation editor, as what to send or why not. */
export function saveRelation(target: RelationTarget, form: RelationForm, frontier: number, chapters: readonly ChapterEntry[], u: Units): RelationOutcome {
  const { mark, pair } = target;
  const text = form.n.trim();
  const n = /^\d{1,5}$/.test(text) ? Number(text) : NaN;
  if (!Number.isInteger(n) || n < (target.at === 0 ? 0 : 1) || n > 99999) return { error: `请填写有效${u.unit}号` };
  const planned = (mark?.planned ?? false) || n > frontier;
  const tone = form.tone ?? toneOf(mark?.affinity);
  const affinity: Affinity = form.tone ?? mark?.affinity ?? "neutral";
  let label = form.label.trim();

  if (mark && label === mark.label.trim() && affinity === (mark.affinity ?? "neutral") && n === mark.at && planned === mark.planned) return { close: true };
  if (target.marks.some((m) => m.planned === planned && m.at === n && m.label.trim() === label && m.affinity === affinity)) return { close: true };

  const keyframe = pair !== null && !planned;
  const existing = mark !== null && mark.planned === planned && (mark.planned || pair === null);
  if (!label && !keyframe) {
    if (existing) return { error: "请填写关系名称" };
    label = toneName(tone);
  }
  if (pair) {
    const limit = planned ? PLAN_LIMIT : PAIR_LIMIT;
    if ([...label].length > limit) return { error: `关系名称最多 ${limit} 字` };
  }
  const chapter = n > 0 ? chapters[n - 1] : undefined;
  if (!planned && n > 0 && !chapter) return { error: `找不到这一${u.unit}，请重新选择` };

  if (!pair) return { note: noteEdit(target, label, affinity, n, planned, chapters, u) };
  const actors: [PersonRef, PersonRef] = [personRef(pair.a), personRef(pair.b)];
  if (planned) {
    const before: PlanPoint | null = mark?.planned
      ? { ordinal: mark.at, label: mark.label, note: mark.note ?? "", ...(mark.affinity ? { affinity: mark.affinity } : {}) }
      : null;
    const after: PlanPoint = { ordinal: n, label, affinity, note: before?.note ?? "" };
    const id = mark?.planned ? (mark.planId ?? null) : null;
    return { pair: { actors, change: { kind: "planEntry", id, before, after }, toast: `已保存第 ${n} ${u.unit}的关系计划` } };
  }
  const here = target.marks.find((m) => !m.planned && m.at === n) ?? null;
  const before = here?.edit ?? (here?.row && here.row.targetId !== null ? linkStatement(here.row) : null);
  const chapterId = before ? before.chapterId : (chapter?.id ?? null);
  const after: RelationAuthorEdit = before
    ? rewriteEdit(before, target.cardId, label, affinity)
    : { chapterId, label, affinity, ...(here && chapterId !== null ? { replacesChapterId: chapterId } : {}), links: [] };
  return { pair: { actors, change: { kind: "frame", chapterId, before, after }, toast: "已保存关系关键帧" } };
}

/** A relation note of a card without a pair: a fact or plan of its relation lane carrying the affinity. */
function noteEdit(
  target: RelationTarget,
  label: string,
  affinity: Affinity,
  n: number,
  planned: boolean,
  chapters: readonly ChapterEntry[],
  u: Units,
): EditStep {
  const row = target.mark?.row ?? null;
  const key = row?.key ?? "角色关系";
  if (planned) {
    const plan: Plan = {
      id: null,
      entityId: target.cardId,
      key,
      value: label,
      targetId: null,
      action: "set",
      ...chapterRef(n, chapters),
      note: "",
      weaveRef: null,
      relationAffinity: affinity,
    };
    return { patch: { facts: [], plans: [{ before: null, after: plan }] }, toast: `已记下第 ${n} ${u.unit}的计划` };
  }
  const base: FactRow = row ?? { entityId: target.cardId, key, value: "", fromChapter: null, untilChapter: null, targetId: null, sort: -1, moved: false };
  const after: FactRow = { ...base, value: label, fromChapter: n === 0 ? null : (chapters[n - 1]?.id ?? null), moved: false, relationAffinity: affinity };
  return { patch: { facts: [{ before: row, after }], plans: [] }, toast: n === 0 ? "已保存从开头起的资料" : `已保存第 ${n} ${u.unit}的变化` };
}

/** The change that undoes a sent one: sides exchanged, and a new plan named by the id the command answered. */
export function invertChange(change: AffinityChange, answered: number | null): AffinityChange {
  if (change.kind === "planEntry") return { kind: "planEntry", id: answered ?? change.id, before: change.after, after: change.before };
  return { kind: "frame", chapterId: change.chapterId, before: change.after, after: change.before };
}

/** The relation words offered in the editor: mark labels and the values of person cards' relation lanes. */
export function relationNames(relations: FactsRelations | null, timeline: FactsTimeline | null): string[] {
  const out = new Set<string>();
  for (const t of relations?.tracks ?? []) for (const m of t.marks) if (m.label.trim()) out.add(m.label.trim());
  for (const e of timeline?.entities ?? []) {
    if (e.kind !== "person") continue;
    for (const l of e.lanes) {
      if (!RELATION_KEYS.has(l.key)) continue;
      for (const s of l.segments) if (s.value.trim()) out.add(s.value.trim());
      for (const p of l.plans) if (p.value.trim()) out.add(p.value.trim());
    }
  }
  return [...out];
}

export interface RelationIssue {
  entityId: number;
  /** The row's name, "与{other person}". */
  key: string;
  pairKey: string;
  at: number;
  reason: string;
  mark: Mark;
}

/** The planned relation turns of a person that the text has reached: one per pair, place and plan. */
export function relationIssues(entityId: number, relations: FactsRelations | null, frontier: number): RelationIssue[] {
  const out: RelationIssue[] = [];
  for (const track of relations?.tracks ?? []) {
    const { a, b } = track.pair;
    if (a.entityId !== entityId && b.entityId !== entityId) continue;
    const other = a.entityId === entityId ? b : a;
    const seen = new Set<string>();
    for (const m of track.marks) {
      if (!m.planned || m.at < 1 || m.at > frontier) continue;
      const once = `${m.at}\u0000${m.planId ?? m.label}`;
      if (seen.has(once)) continue;
      seen.add(once);
      out.push({
        entityId,
        key: `与${other.name}`,
        pairKey: track.pair.key,
        at: m.at,
        reason: "已写到这里，关系计划待确认",
        mark: { ...m, stop: null, stateLabel: m.label, stateSegment: false },
      });
    }
  }
  return out;
}
