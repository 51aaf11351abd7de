import type { Affinity, FactsRelations, RelationChange, RelationEvidence, RelationTrack } from "../../bridge/wireFacts";
import { activityClass } from "./relationActivity";
import { COOPERATION, FIGHT, LEVEL_NAMES, insincere, levelOfLabel, normalised } from "./relationKinds";
import { analysed, anchored, changesAsOf, countingReadings, oneSided, passagesByChapter, readPassage, type Passage, type Reading } from "./relationPassages";
import { frameInForce, relationFrames, type Frame } from "./relationReading";

export { activityClass, type Activity } from "./relationActivity";
export { arcRanges, axisLength, clampView, zoomView, type ArcRange, type ViewRange } from "./relationAxis";
export { pairStateAt, pairSummary, type PairInteraction, type PairState } from "./pairState";

/**
 * The readings only the relations page shows: the passages of a pair as
 * events along the chapters, what each rests on, arcs and the axis.
 */

const ASSIST_LABEL = /^(?:照应|协助|援助|救援|掩护|支援)/u;

export type Basis =
  "state" | "unclear" | "interaction" | "conflict" | "assistance" | "attitude" | "hypothesis" | "identity" | "recalled" | "pending" | "revised" | "revelation";

export const BASIS_LABELS: Record<Basis, string> = {
  state: "关系状态",
  unclear: "关系依据",
  interaction: "互动依据",
  conflict: "对抗依据",
  assistance: "协助依据",
  attitude: "单方态度",
  hypothesis: "人物推测",
  identity: "身份依据",
  recalled: "回忆",
  pending: "待核对依据",
  revised: "已有后文揭晓",
  revelation: "后文揭晓",
};

/** The kind a later passage gave when it revised this one, read strictly. */
const revisionKind = (e: RelationEvidence): string | null => {
  const r = e.revisedBy;
  return r && typeof r === "object" && typeof (r as { kind?: unknown }).kind === "string" ? (r as { kind: string }).kind : null;
};

/** What a passage rests on, given its level as an event and whether its chapter is analysed. */
export function eventBasis(change: RelationChange, e: RelationEvidence, level: Affinity | null, chapterAnalysed: boolean): Basis {
  if ((e.timeKind ?? change.timeKind) === "recalled") return "recalled";
  if (e.revisedBy) return "revised";
  if (e.revelationKind) return "revelation";
  if (level !== null) return "state";
  if (!chapterAnalysed || !anchored(e)) return "pending";
  if (e.overview === "hypothesis") return "hypothesis";
  if (change.kind === "identity") return "identity";
  const reading = readPassage(change, e);
  if (reading && reading.level === null) return "unclear";
  const activity = activityClass(change, e);
  if (activity === "clash" || activity === "counterplay" || activity === "pressure") return "conflict";
  if (activity === "aid") return "assistance";
  if (insincere(change.label) || insincere(e.quote)) return "interaction";
  if (oneSided(change.direction) && e.overview !== "action" && (e.overview === "state" || e.affinity || levelOfLabel(change.label, change.relationKey)))
    return "attitude";
  if (e.overview === "inferred") return "unclear";
  const n = normalised(change.label);
  if (change.direction === "opposed" || FIGHT.test(n)) return "conflict";
  if (change.direction === "convergent" || (COOPERATION.test(n) && !n.startsWith("改口称")) || ASSIST_LABEL.test(n)) return "assistance";
  return "interaction";
}

/** The label an event shows for its basis. */
export function basisWording(basis: Basis, e: RelationEvidence, level: Affinity | null): string {
  if (basis === "revised") return revisionKind(e) === "clarified" ? "推断已澄清" : "已有后文揭晓";
  if (basis === "revelation") return e.revelationKind === "clarified" ? "后文澄清" : "后文揭晓";
  if (e.overview === "inferred" && basis !== "pending" && basis !== "recalled") return "语境推断";
  if (basis === "state" && level !== null) return LEVEL_NAMES[level];
  return BASIS_LABELS[basis];
}

export const LEVEL_GLYPHS: Record<Affinity, string> = { hostile: "×", strained: "∿", neutral: "＝", friendly: "✓", close: "♥" };

type ContactKind = NonNullable<RelationEvidence["contactKind"]>;
const CONTACT_GLYPHS: Record<ContactKind, string> = { call: "☎", meeting: "↔", correspondence: "✉" };
export const CONTACT_LABELS: Record<ContactKind, string> = { call: "最早通话", meeting: "最早见面", correspondence: "最早通信" };
export const CONTACT_LONG_LABELS: Record<ContactKind, string> = { call: "最早记录的通话", meeting: "最早记录的见面", correspondence: "最早记录的通信" };
const MILESTONE_LABELS = { alliance: "同盟", truce: "停战" } as const;

export interface EvidenceEvent {
  change: RelationChange;
  e: Passage;
  chapterId: number;
  ordinal: number;
  recalled: boolean;
  label: string;
  level: Affinity | null;
  basis: Basis;
  basisLabel: string;
  glyph: string;
  keyframe: boolean;
  turn: boolean;
  milestone: "alliance" | "truce" | null;
  marker: boolean;
  occurredWhen: string | null;
  /** The passage of the AI frame in force when it tells the same level. */
  phase: number | null;
  /** Set on the event that marks the pair's first recorded contact. */
  firstContact: ContactKind | null;
  stateLabel: string;
  note: string | null;
}

/** The passages of a pair history up to the last written chapter, as events in chapter and passage order. */
export function evidenceEvents(track: RelationTrack, answer: FactsRelations): EvidenceEvent[] {
  const history = track.history;
  if (!history) return [];
  const end = answer.lastWrittenOrdinal ?? 0;
  const frames = relationFrames(track, answer);
  const placed = new Map(frames.map((f) => [f.at, f]));
  const replaced = new Set(
    (history.authorEdits ?? []).filter((x) => x.chapterId !== null && x.replacesChapterId !== undefined).map((x) => x.replacesChapterId),
  );
  const passages = passagesByChapter(changesAsOf(history.changes, answer.chapters, end), answer.chapters, end);
  const out: EvidenceEvent[] = [];
  const chapters = answer.chapters.filter((c) => c.ordinal <= end).sort((a, b) => a.ordinal - b.ordinal);
  let contactSeen = false;
  for (const chapter of chapters) {
    const list = passages.get(chapter.id) ?? [];
    if (list.length === 0) continue;
    const frame: Frame | undefined = placed.get(chapter.ordinal);
    const authorChapter = frame?.source === "author" || replaced.has(chapter.id);
    const before = frameInForce(frames, chapter.ordinal - 1);
    const inForce = frameInForce(frames, chapter.ordinal);
    const counting = analysed(chapter) && !replaced.has(chapter.id) ? countingReadings(list) : new Map<number, Reading>();
    const events: EvidenceEvent[] = [];
    let contact: { event: EvidenceEvent; kind: ContactKind } | null = null;
    for (const { change, e } of list) {
      const recalled = (e.timeKind ?? change.timeKind) === "recalled";
      const readingLevel = counting.get(e.id)?.level ?? null;
      const level = authorChapter ? null : readingLevel;
      const basis = eventBasis(change, e, level, analysed(chapter));
      const keyframe = frame?.source === "ai" && frame.evidenceId === e.id;
      const occurredWhen = recalled && e.occurredWhen?.trim() ? e.occurredWhen.trim() : null;
      const event: EvidenceEvent = {
        change,
        e,
        chapterId: chapter.id,
        ordinal: chapter.ordinal,
        recalled,
        label: change.label,
        level,
        basis,
        basisLabel: basisWording(basis, e, level),
        glyph: recalled ? "↶" : level === null ? "·" : LEVEL_GLYPHS[level],
        keyframe,
        turn: keyframe && (before?.level ?? null) !== frame?.level,
        milestone: keyframe ? (frame?.milestone ?? null) : null,
        marker: keyframe || (authorChapter && readingLevel !== null) || occurredWhen !== null,
        occurredWhen,
        phase: inForce?.source === "ai" && level !== null && inForce.level === level ? inForce.evidenceId : null,
        firstContact: null,
        stateLabel: "",
        note: null,
      };
      const revision = revisionKind(e);
      if (
        !contactSeen &&
        !contact &&
        e.contactKind &&
        !recalled &&
        revision !== "controlled" &&
        revision !== "impersonated" &&
        analysed(chapter) &&
        anchored(e)
      )
        contact = { event, kind: e.contactKind };
      events.push(event);
    }
    if (contact) {
      contactSeen = true;
      const marked = events.find((x) => x.keyframe) ?? contact.event;
      marked.firstContact = contact.kind;
      if (marked === contact.event && marked.basis !== "state") marked.glyph = CONTACT_GLYPHS[contact.kind];
    }
    for (const x of events) {
      const contactLabel = x.firstContact ? CONTACT_LABELS[x.firstContact] : null;
      if (x.basis === "state" && x.level !== null) {
        x.stateLabel = x.e.overview === "inferred" ? x.change.label : LEVEL_NAMES[x.level];
        x.note = contactLabel ?? (x.milestone ? MILESTONE_LABELS[x.milestone] : null);
      } else {
        x.stateLabel = contactLabel ?? (x.recalled ? "回忆" : x.change.label);
        x.note = x.recalled ? x.occurredWhen : null;
      }
      out.push(x);
    }
  }
  return out;
}
