import type { Affinity, FactsRelations, RelationAuthorEdit, RelationChange, RelationEvidence, RelationTrack } from "../../bridge/wireFacts";
import {
  COOPERATION,
  FIGHT,
  LEVELS,
  LEVEL_NAMES,
  analysed,
  anchored,
  changesAsOf,
  countingReadings,
  frameInForce,
  hasContent,
  insincere,
  levelOfLabel,
  normalised,
  oneSided,
  passagesByChapter,
  readPassage,
  relationFrames,
  type Frame,
  type Passage,
  type Reading,
} from "./relationReading";

/**
 * The readings only the relations page shows: the passages of a pair as
 * events along the chapters, what each rests on, arcs and the axis.
 */

export type Activity = "counterplay" | "aid" | "pressure" | "clash" | "appeal";

const RUMOUR = /假装|佯装|传闻|据说/u;
const CLASH_LABEL = /^(?:再次|再度|当场|正面)?(?:交锋|交手|对打|互殴|打斗)/u;
const APPEAL_LABEL = /^(?:(?:向|朝|对).{1,16}|开口|出声|大声)?(?:求援|呼救|求助|求救)$/u;
const AID_LABEL = /^(?:协助|援助|救援|掩护|支援)$/u;
const ASSIST_LABEL = /^(?:照应|协助|援助|救援|掩护|支援)/u;
const CLASH_KEYS = ["hostility", "counterattack", "closecombat", "combat", "duel"];
const AID_KEYS = ["support", "cooperation", "assistance", "cover", "rescue"];

const keyOf = (change: Pick<RelationChange, "relationKey">) => (change.relationKey ?? "").trim().toLowerCase();

/** What kind of doing an interaction passage tells, or null when it tells none. */
export function activityClass(change: RelationChange, e: RelationEvidence): Activity | null {
  if (change.kind !== "interaction" || e.revisedBy || e.revelationKind || (e.overview !== undefined && e.overview !== "action")) return null;
  const key = keyOf(change);
  const { direction } = change;
  if (e.overview === "action" && (e.timeKind ?? change.timeKind) === "current") {
    if (key === "counterplay" && direction === "opposed") return "counterplay";
    if (key === "agency_cooperation" && direction === "convergent") return "aid";
    if (key === "imposition" && oneSided(direction)) return "pressure";
  }
  if (insincere(e.quote) || RUMOUR.test(e.quote)) return null;
  const n = normalised(change.label);
  if (direction === "opposed" && (CLASH_KEYS.includes(key) || FIGHT.test(n) || CLASH_LABEL.test(n))) return "clash";
  if (oneSided(direction) && (key === "callingforhelp" || APPEAL_LABEL.test(n))) return "appeal";
  if ((oneSided(direction) || direction === "convergent") && (AID_KEYS.includes(key) || AID_LABEL.test(n))) return "aid";
  return null;
}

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

export interface ArcRange {
  key: string;
  arcId: number;
  label: string;
  from: number;
  to: number;
}

/** Runs of consecutive chapters up to ordinal `end` that lie in the same arc. */
export function arcRanges(
  chapters: readonly { ordinal: number; arcId: number | null }[],
  arcs: readonly { id: number; title: string }[],
  end: number,
): ArcRange[] {
  const titles = new Map(arcs.map((a) => [a.id, a.title]));
  const out: ArcRange[] = [];
  let run: ArcRange | null = null;
  for (const c of [...chapters].filter((c) => c.ordinal <= end).sort((a, b) => a.ordinal - b.ordinal)) {
    if (run && c.arcId === run.arcId && c.ordinal === run.to + 1) {
      run.to = c.ordinal;
      continue;
    }
    run = c.arcId === null ? null : { key: `${c.arcId}:${c.ordinal}`, arcId: c.arcId, label: "", from: c.ordinal, to: c.ordinal };
    if (run) out.push(run);
  }
  for (const r of out) {
    const title = (titles.get(r.arcId) ?? "").trim();
    r.label = title || (r.from === r.to ? `第 ${r.from} 章` : `第 ${r.from}–${r.to} 章`);
  }
  return out;
}

const AXIS_MAX = 99999;

/** How many positions the axis holds for `n` written chapters, at least every position that must be shown. */
export function axisLength(n: number, shown: readonly number[] = []): number {
  const extra = n === 0 ? 12 : Math.max(6, Math.floor(n / 3));
  let length = Math.max(n, Math.min(AXIS_MAX, n + extra));
  for (const p of shown) if (Number.isInteger(p) && p <= AXIS_MAX && p > length) length = p;
  return length;
}

export interface ViewRange {
  from: number;
  to: number;
}

/** A view range kept within the axis and at least one position wide. */
export function clampView(view: ViewRange, length: number): ViewRange {
  const lo = 0.5;
  const hi = Math.max(1, length) + 0.5;
  const asked = view.to - view.from;
  const width = Math.min(hi - lo, Math.max(1, Number.isFinite(asked) ? asked : hi - lo));
  const from = Math.min(Math.max(Number.isFinite(view.from) ? view.from : lo, lo), hi - width);
  return { from, to: from + width };
}

/** The view range zoomed by a wheel delta around the position at `anchor` (0 = left edge, 1 = right edge). */
export function zoomView(view: ViewRange, delta: number, anchor: number, length: number): ViewRange {
  const a = Math.min(1, Math.max(0, Number.isFinite(anchor) ? anchor : 0.5));
  const width = view.to - view.from;
  const next = width * Math.exp(delta * 0.003);
  const pivot = view.from + width * a;
  return clampView({ from: pivot - next * a, to: pivot - next * a + next }, length);
}

const WARMTH = (level: Affinity) => LEVELS.indexOf(level);

export interface PairInteraction {
  change: RelationChange;
  e: Passage | null;
  reading: Reading;
  label: string;
}

export interface PairState {
  /** The chapter's ordinal, 0 when there is none. */
  ordinal: number;
  frame: Frame | null;
  edit: RelationAuthorEdit | null;
  level: Affinity | null;
  interaction: PairInteraction | null;
  turn: { way: "closer" | "apart" | null; label: string } | null;
  identities: Map<string, { change: RelationChange; label: string; turn: boolean }>;
  hypothesis: { change: RelationChange; e: Passage } | null;
  recollection: { change: RelationChange; e: Passage | null } | null;
  activity: { change: RelationChange; e: Passage | null } | null;
  activitySummary: string | null;
}

const counts = (r: Reading | null, e: RelationEvidence | null): r is Reading =>
  r !== null && r.level !== null && (r.channel === "relationship" || (r.inferred && !!e?.affinity));

/** The author edit that holds as of ordinal i, its links narrowed to those still running there. */
function editAsOf(edits: readonly RelationAuthorEdit[], frame: Frame | null, i: number, ordinalOf: (id: number) => number | undefined) {
  const edit =
    edits.find((x) => x.chapterId === null && !x.links?.length) ??
    (i === 0 ? edits.find((x) => x.chapterId === null && !!x.links?.length) : undefined) ??
    (frame?.source === "author" ? frame.edit : null);
  if (!edit?.links?.length) return edit ?? null;
  const links = edit.links.filter((l) => typeof l.untilChapter !== "number" || (ordinalOf(l.untilChapter) ?? -Infinity) >= i);
  const named = links.find((l) => typeof l.label === "string" && l.label.trim());
  return { ...edit, links, label: named ? (named.label as string) : edit.label };
}

/** What a pair stands at as of the chapter `chapterId` (null: before any chapter). */
export function pairStateAt(track: RelationTrack, answer: FactsRelations, chapterId: number | null): PairState {
  // Looked up once per passage: a map keeps a long book from costing chapters × passages.
  const ordinals = new Map(answer.chapters.map((c) => [c.id, c.ordinal]));
  const ordinalOf = (id: number) => ordinals.get(id);
  const i = (chapterId === null ? undefined : ordinalOf(chapterId)) ?? 0;
  const history = track.history;
  const state: PairState = {
    ordinal: i,
    frame: null,
    edit: null,
    level: null,
    interaction: null,
    turn: null,
    identities: new Map(),
    hypothesis: null,
    recollection: null,
    activity: null,
    activitySummary: null,
  };
  if (!history) return state;
  const edits = history.authorEdits ?? [];
  const s = Math.max(0, ...answer.chapters.filter(hasContent).map((c) => c.ordinal));
  const later = edits.some((x) => x.chapterId !== null && (ordinalOf(x.chapterId) ?? -Infinity) > i);
  const changes = s > i && later ? changesAsOf(history.changes, answer.chapters, i) : history.changes;
  const frames = relationFrames({ ...track, history: { ...history, changes } }, { ...answer, lastWrittenOrdinal: s });
  const frame = frameInForce(frames, i);
  state.frame = frame;
  state.edit = editAsOf(edits, frame, i, ordinalOf);

  const pairs = changesAsOf(history.changes, answer.chapters, i)
    .flatMap((change) => (change.evidence.length ? change.evidence.map((e) => ({ change, e: e as Passage | null })) : [{ change, e: null }]))
    .map((p) => ({ ...p, ordinal: ordinalOf(p.e?.chapterId ?? p.change.chapterId) ?? Infinity }))
    .sort(
      (a, b) => a.ordinal - b.ordinal || (a.e?.start ?? Infinity) - (b.e?.start ?? Infinity) || (a.e?.id ?? -1) - (b.e?.id ?? -1) || a.change.id - b.change.id,
    );
  const clashChapters = new Set<number>();
  const classes = new Set<Activity>();
  let lastLevel: Affinity | null = null;
  for (const { change, e, ordinal } of pairs) {
    const here = ordinal === i;
    if ((e?.timeKind ?? change.timeKind) === "recalled") {
      state.recollection = { change, e };
      continue;
    }
    if (e && e.overview === "hypothesis" && anchored(e) && normalised(change.label)) {
      state.hypothesis = { change, e };
      continue;
    }
    const reading = readPassage(change, e);
    if (reading?.channel.startsWith("identity:")) {
      const prev = state.identities.get(change.direction);
      state.identities.set(change.direction, { change, label: change.label, turn: (prev?.turn ?? false) || (here && !!prev && prev.label !== change.label) });
      continue;
    }
    if (!counts(reading, e)) {
      if (!state.activity || !state.activity.e || !anchored(state.activity.e) || (e && anchored(e))) state.activity = { change, e };
      const cls = e ? activityClass(change, e) : null;
      if (cls) classes.add(cls);
      if (cls === "clash" || cls === "counterplay") clashChapters.add(ordinal);
      continue;
    }
    const prev = state.interaction;
    const level = reading.level as Affinity;
    lastLevel = level;
    if (here && prev) {
      const before = prev.reading.level;
      const changed = before !== null ? before !== level : prev.reading.key !== reading.key || prev.change.direction !== change.direction;
      if (changed) {
        const way = before === null ? null : WARMTH(level) > WARMTH(before) ? "closer" : "apart";
        const label = before !== null && prev.change.label === change.label ? `${LEVEL_NAMES[before]} → ${LEVEL_NAMES[level]}` : change.label;
        state.turn = { way, label };
      }
    }
    state.interaction = { change, e, reading, label: "" };
  }
  if (frame?.source === "ai") {
    const at = pairs.find((p) => p.e?.id === frame.evidenceId);
    const reading = at ? readPassage(at.change, at.e) : null;
    if (at && reading) state.interaction = { change: at.change, e: at.e, reading, label: "" };
  } else if (frame?.source === "author" || (i > 0 && lastLevel !== null && !frame)) {
    state.interaction = null;
    state.turn = null;
  }
  if (state.interaction) {
    const { reading } = state.interaction;
    const level = reading.level;
    state.interaction.label =
      frame?.source === "ai"
        ? frame.label
        : reading.inferred || (level !== null && levelOfLabel(reading.label, state.interaction.change.relationKey) === level)
          ? reading.label
          : level !== null
            ? LEVEL_NAMES[level]
            : "关系待辨明";
  }
  state.activitySummary =
    clashChapters.size >= 2
      ? "多次交锋"
      : classes.has("counterplay")
        ? "主动反制"
        : classes.has("appeal")
          ? "求援"
          : classes.has("aid")
            ? "协助"
            : classes.has("pressure")
              ? "施压"
              : null;
  state.level = state.edit ? (state.edit.affinity ?? levelOfLabel(state.edit.label)) : (state.interaction?.reading.level ?? null);
  return state;
}

/** A pair in a few words: the author's label, else what it is and how it stands, else what the two did. */
export function pairSummary(state: PairState): string {
  if (state.edit) return state.edit.label;
  const labels = [...new Set([...[...state.identities.values()].map((x) => x.label), ...(state.interaction ? [state.interaction.label] : [])])];
  return labels.length ? labels.join(" · ") : (state.activitySummary ?? "");
}
