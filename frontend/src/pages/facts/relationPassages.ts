import type { Affinity, RelationChange, RelationChapter, RelationEvidence } from "../../bridge/wireFacts";
import { CONTACT, COOPERATION, FIGHT, HEDGE, insincere, kindByKey, kindByName, levelOfLabel, normalised } from "./relationKinds";

/**
 * Reads quoted passages: what each one tells of its change, and the passages
 * of a pair history as the text stood at a chapter.
 */

export interface Reading {
  /** "relationship", "attitude:" or "identity:" plus the direction. */
  channel: string;
  key: string;
  label: string;
  level: Affinity | null;
  inferred: boolean;
}

export const oneSided = (direction: string) => direction === "aToB" || direction === "bToA";

/** Teachers and pupils go by several words; an identity is the same whichever is used. */
const identityKey = (n: string) => n.replace(/师傅|师尊/gu, "师父").replace(/弟子/gu, "徒弟");

/**
 * What one quoted passage tells of a change, or null when it tells nothing:
 * a hedged, insincere or unproven statement counts only when the author
 * named a known kind.
 */
export function readPassage(change: RelationChange, e: RelationEvidence | null): Reading | null {
  if (e && (e.overview === "action" || e.overview === "hypothesis" || e.revisedBy || e.revelationKind || e.timeKind === "recalled")) return null;
  if (!e && change.timeKind === "recalled") return null;
  const n = normalised(change.label);
  if (change.kind === "identity") {
    if (!n || change.relationKey === "respectfuladdress" || (!e && (change.source as string) !== "setting")) return null;
    return { channel: `identity:${change.direction}`, key: identityKey(n), label: change.label, level: null, inferred: e?.overview === "inferred" };
  }
  if (!e) return null;
  const inferred = e.overview === "inferred";
  if (inferred && !n) return null;
  const channel = oneSided(change.direction) ? `attitude:${change.direction}` : "relationship";
  const kind = kindByName(n) ?? kindByKey(change.relationKey);
  const key = kind?.key ?? (change.relationKey !== null && normalised(change.relationKey) ? normalised(change.relationKey) : n);
  if (e.affinity) return { channel, key, level: e.affinity, label: inferred ? change.label : (kind?.name ?? change.label), inferred };
  if (inferred || !n) return null;
  const authorNamed = change.source === "author" && kindByName(n) !== undefined;
  const trimmed = change.label.trim();
  if (!authorNamed && (HEDGE.test(trimmed) || insincere(trimmed))) return null;
  if (insincere(e.quote)) return null;
  const proof =
    !HEDGE.test(e.quote) &&
    !(kind?.key === "trust" && /不(?:再)?(?:相信|信任)/u.test(e.quote)) &&
    !(kind?.key === "affinity" && e.quote.includes("不再亲近")) &&
    (e.overview === "state" || (kind?.proof.test(e.quote) ?? false));
  const doing = change.relationKey === "cooperation" || change.relationKey === "respectfuladdress" || COOPERATION.test(n) || FIGHT.test(n) || CONTACT.test(n);
  if (!authorNamed && !proof) return null;
  if (doing && !(kind && (e.overview === "state" || kindByName(n)))) return null;
  const level = levelOfLabel(change.label, change.relationKey);
  return level ? { channel, key, level, label: kind?.name ?? change.label, inferred: false } : null;
}

/** A passage as of the cut-off, with the label its change had when it was written. */
export interface Passage extends RelationEvidence {
  label: string;
  relationKey: string | null;
  source: RelationChange["source"];
}

/** A change as of the cut-off: relabelled, its passages narrowed and those of same-channel repeats merged in. */
export interface ChangeAsOf extends RelationChange {
  evidence: Passage[];
}

type Ordinals = ReadonlyMap<number, number>;

const byPassage = (ord: Ordinals) => (a: RelationEvidence, b: RelationEvidence) =>
  (ord.get(a.chapterId) ?? Infinity) - (ord.get(b.chapterId) ?? Infinity) || (a.start ?? Infinity) - (b.start ?? Infinity) || a.id - b.id;

const channelOf = (c: RelationChange) => {
  if (c.kind === "identity") return `identity:${c.direction}`;
  const n = normalised(c.label);
  return `kind:${(kindByName(n) ?? kindByKey(c.relationKey))?.key ?? (c.relationKey !== null && normalised(c.relationKey) ? normalised(c.relationKey) : n)}`;
};

/**
 * The changes of a pair history as the text stood at ordinal `end`: later
 * chapters, passages and relabellings are not yet known, and a change that
 * only repeats the last one on its channel adds its passages to it.
 */
export function changesAsOf(changes: readonly RelationChange[], chapters: readonly RelationChapter[], end: number): ChangeAsOf[] {
  const ord: Ordinals = new Map(chapters.map((c) => [c.id, c.ordinal]));
  const upTo = (chapterId: number) => (ord.get(chapterId) ?? Infinity) <= end;
  const out: ChangeAsOf[] = [];
  const last = new Map<string, ChangeAsOf>();
  for (const change of changes) {
    if (!upTo(change.chapterId)) continue;
    const history = (change.labelHistory ?? []).filter((h) => upTo(h.chapterId));
    const latest = (limit: number) => history.filter((h) => (ord.get(h.chapterId) as number) <= limit).pop();
    const now = latest(end);
    const own = change.evidence[0];
    const evidence = change.evidence
      .filter((e) => upTo(e.chapterId))
      .map((e): Passage => {
        const at = e === own ? (change.labelHistory?.[0] ?? null) : (latest(ord.get(e.chapterId) as number) ?? null);
        const timeKind = e.timeKind ?? change.timeKind;
        const p: Passage = {
          ...e,
          label: at?.label ?? change.label,
          relationKey: at ? at.relationKey : change.relationKey,
          source: at?.source ?? change.source,
        };
        if (timeKind !== undefined) p.timeKind = timeKind;
        if (e === own && p.affinity === undefined && change.affinity !== undefined) p.affinity = change.affinity;
        if (e === own && timeKind === "recalled" && p.occurredWhen === undefined && change.occurredWhen !== undefined) p.occurredWhen = change.occurredWhen;
        return p;
      })
      .sort(byPassage(ord));
    const c: ChangeAsOf = { ...change, evidence };
    if (now) Object.assign(c, { label: now.label, relationKey: now.relationKey, source: now.source });
    const recalled = c.timeKind === "recalled" || (evidence.length > 0 && evidence.every((e) => e.timeKind === "recalled"));
    const doings = evidence.length > 0 && evidence.every((e) => e.overview === "action" || e.overview === "hypothesis");
    if (recalled || doings) {
      out.push(c);
      continue;
    }
    const channel = channelOf(c);
    const prev = last.get(channel);
    if (prev && prev.label === c.label && prev.direction === c.direction && prev.affinity === c.affinity) {
      const ids = new Set(prev.evidence.map((e) => e.id));
      prev.evidence = [...prev.evidence, ...evidence.filter((e) => !ids.has(e.id))].sort(byPassage(ord));
      if (c.source === "author") prev.source = "author";
      continue;
    }
    last.set(channel, c);
    out.push(c);
  }
  return out;
}

/** The change a passage belongs to, under the label it had when the passage was written. */
const asWritten = (change: ChangeAsOf, e: Passage): RelationChange => ({ ...change, label: e.label, relationKey: e.relationKey, source: e.source });

/**
 * The passages of the text up to ordinal `end`, chapter by chapter, each once
 * and paired with its change as relabelled for it.
 */
export function passagesByChapter(changes: readonly ChangeAsOf[], chapters: readonly RelationChapter[], end: number) {
  const byId = new Map(chapters.map((c) => [c.id, c]));
  const seen = new Set<number>();
  const out = new Map<number, { change: RelationChange; e: Passage }[]>();
  for (const change of changes)
    for (const e of change.evidence) {
      const chapter = byId.get(e.chapterId);
      if (!chapter || chapter.ordinal > end || chapter.ignored || !hasContent(chapter) || !e.quote.trim() || seen.has(e.id)) continue;
      seen.add(e.id);
      const list = out.get(chapter.id) ?? [];
      list.push({ change: asWritten(change, e), e });
      out.set(chapter.id, list);
    }
  for (const list of out.values()) list.sort((a, b) => (a.e.start ?? Infinity) - (b.e.start ?? Infinity) || a.e.id - b.e.id);
  return out;
}

export const anchored = (e: RelationEvidence) =>
  e.quote.trim() !== "" &&
  Number.isInteger(e.start) &&
  Number.isInteger(e.end) &&
  (e.start as number) >= 0 &&
  (e.end as number) - (e.start as number) === e.quote.length;

export const hasContent = (c: RelationChapter) => (c.hasContent === undefined ? c.status !== "empty" : c.hasContent);
export const analysed = (c: RelationChapter) => hasContent(c) && c.status === "ready" && !c.ignored;

/** The readings of a chapter's anchored passages that count towards a state, by passage id. */
export function countingReadings(passages: readonly { change: RelationChange; e: Passage }[]): Map<number, Reading> {
  const out = new Map<number, Reading>();
  const read = passages.flatMap(({ change, e }) => {
    const reading = anchored(e) ? readPassage(change, e) : null;
    return reading ? [{ e, reading, key: `${e.start}:${e.end}:${reading.channel}` }] : [];
  });
  // On one quote and channel a direct reading wins; inferred ones count only when they all agree.
  const direct = new Set(read.filter((r) => !r.reading.inferred).map((r) => r.key));
  const agrees = (r: (typeof read)[number]) =>
    read.every((o) => o.key !== r.key || !o.reading.inferred || (o.reading.key === r.reading.key && o.reading.level === r.reading.level));
  for (const r of read) {
    if (r.reading.inferred && (direct.has(r.key) || !agrees(r))) continue;
    const { e, reading } = r;
    if (reading.level === null || !(reading.channel === "relationship" || (reading.inferred && e.affinity))) continue;
    out.set(e.id, reading);
  }
  return out;
}
