import type {
  Affinity,
  FactRow,
  FactsRelations,
  RelationAuthorEdit,
  RelationChange,
  RelationChapter,
  RelationEvidence,
  RelationTrack,
} from "../../bridge/wireFacts";
import { bareTitle } from "./timelineModel";

/**
 * Reads a pair's relation history into state frames (the author's keyframes
 * and the states read from quoted passages) and those into the state bars the
 * timeline draws.
 */

export const LEVELS: readonly Affinity[] = ["hostile", "strained", "neutral", "friendly", "close"];
export const LEVEL_NAMES: Record<Affinity, string> = { hostile: "敌对", strained: "紧张", neutral: "无法认定", friendly: "信任", close: "亲近" };

interface Kind {
  key: string;
  aliases: string[];
  name: string;
  level: Affinity;
  /** Matched against the normalised label. */
  namePattern: RegExp;
  /** Matched against the quote. */
  proof: RegExp;
}

const KINDS: Kind[] = [
  {
    key: "hostility",
    aliases: ["hostility", "enmity", "hostile"],
    name: "敌对",
    level: "hostile",
    namePattern: /^(?:持续|公开|正式)?(?:敌对|敌视|对立|(?:成为)?(?:仇敌|仇人|敌人|宿敌|死敌)|反目成仇)$/u,
    proof: /(?:自此|从此|从今(?:以后)?|今后).{0,14}(?:为敌|敌对|势不两立|不共戴天)|(?:视.{0,14}为|成为|变成)(?:了)?(?:仇敌|死敌|宿敌)|势不两立|反目成仇/u,
  },
  {
    key: "truce",
    aliases: ["truce", "ceasefire", "armistice"],
    name: "停战",
    level: "neutral",
    namePattern: /^(?:暂时|短暂|暂且|正式)?(?:停战|休战|停火)$/u,
    proof: /(?:同意|答应|约定|达成|签署|宣布).{0,16}(?:停战|休战|停火)|(?:双方|两人)(?:正式|就此)?(?:休战|停战|停火)/u,
  },
  {
    key: "alliance",
    aliases: ["alliance", "ally"],
    name: "同盟",
    level: "friendly",
    namePattern: /^(?:正式)?(?:同盟|结盟|结为同盟|盟友|结为盟友|互为盟友)$/u,
    proof:
      /结盟|结为(?:同盟|盟友)|互为盟友|(?:订下|签下|结成)盟约|(?:从此|自此|从(?:今日|今天|此时)起|今后).{0,20}(?:盟友|同盟)|(?:你我|我们|两人|双方)(?:已|就)?是盟友/u,
  },
  {
    key: "affinity",
    aliases: ["affinity", "closeness", "close", "intimacy"],
    name: "亲近",
    level: "close",
    namePattern: /^(?:关系|彼此|开始)?(?:亲近|亲密|亲密无间|亲友|挚友|恋人|知己)$/u,
    proof: /(?:结为|成了|成为|已是)(?:亲友|挚友|恋人|知己)|(?:从此|自此|日渐|逐渐|彼此愈发|关系).{0,9}(?:亲近|亲密)/u,
  },
  {
    key: "distancing",
    aliases: ["distancing", "distance", "aloofness"],
    name: "疏远",
    level: "strained",
    namePattern: /^(?:(?:日渐|渐渐|开始|逐渐)?(?:疏远|冷淡)|不再亲近)$/u,
    proof: /(?:从此|自此|日渐|逐渐|渐渐|开始).{0,9}(?:疏远|冷淡)|不再亲近/u,
  },
  {
    key: "fallingout",
    aliases: ["fallingout", "estrangement"],
    name: "决裂",
    level: "hostile",
    namePattern: /^(?:公开|正式)?(?:决裂|绝交|割席|断绝关系)$/u,
    proof:
      /(?:与.{1,16}|就此|正式|从此)(?:决裂|绝交)|一刀两断|割袍断义|割席断交|恩断义绝|(?:断绝|断了).{0,10}(?:关系|来往|情分)|今后.{0,12}(?:各走各的路|不相往来)/u,
  },
  {
    key: "reconciliation",
    aliases: ["reconciliation", "reconcile", "neutral", "easing"],
    name: "和解",
    level: "neutral",
    namePattern: /^(?:正式|关系)?(?:和解|缓和|言归于好|冰释前嫌)$/u,
    proof: /言归于好|冰释前嫌|(?:双方|两人|彼此)(?:已经|终于|就此)?和解|(?:握手|同意|答应)(?:当场|就此)?和解|关系.{0,6}缓和/u,
  },
  {
    key: "rivalry",
    aliases: ["rivalry", "rivals"],
    name: "较劲",
    level: "strained",
    namePattern: /^(?:较劲|互相较劲|互不服气|互为对手)$/u,
    proof: /谁也不服谁|互不服气|互为对手|(?:自此|从此).{0,8}(?:较劲|对手)/u,
  },
  {
    key: "trust",
    aliases: ["trust", "confidence", "friendly"],
    name: "信任",
    level: "friendly",
    namePattern: /^(?:重新|开始|选择|完全|彼此|互相|相互|从此)?(?:信任|信赖)$/u,
    proof: /(?:从此|自此|以后|终于|开始|重新|彼此|互相|相互).{0,10}(?:信任|信赖|只信)|不再.{0,7}怀疑/u,
  },
  {
    key: "distrust",
    aliases: ["distrust", "mistrust"],
    name: "不信任",
    level: "strained",
    namePattern: /^(?:从此|开始)?(?:不再|再也不|不)(?:相信|信任)$/u,
    proof: /(?:从此|以后|再也|不再).{0,8}(?:不再信|不相信|不信任|不信|信任|相信)/u,
  },
  {
    key: "suspicion",
    aliases: ["suspicion", "suspect"],
    name: "怀疑",
    level: "strained",
    namePattern: /^(?:开始|持续|一直|心存|暗中)?怀疑$/u,
    proof: /(?:从此|自此|一直|始终|开始).{0,10}(?:怀疑|起疑|疑心)/u,
  },
  {
    key: "tension",
    aliases: ["tension", "strained"],
    name: "紧张",
    level: "strained",
    namePattern: /^(?:关系|彼此|互相|相互)?(?:紧张|戒备|防备)$/u,
    proof: /关系.{0,7}紧张|(?:彼此|互相|相互|两人都|双方都)(?:仍|开始|一直)?(?:戒备|防备)|相互提防/u,
  },
];

const HEDGE =
  /假装|佯装|传闻|据说|听说|如果|倘若|考虑|提议|打算|想要|也许|恐怕|可能|似乎|愿不愿|愿否|要不要|是否|可否|能否|[?？]|(?:拒绝|不同意|没有|并未|尚未|未曾|不愿|不肯|不会).{0,14}(?:结盟|同盟|停战|休战|停火|和解)/u;
const BANTER = /拌嘴|斗嘴|打趣|调侃|玩笑话|开玩笑|闹着玩/u;
const PRETENCE = /假意|违心|假扮|冒名|身不由己|不由自主|被迫|奉命|操控|操纵|被[^。！？\n]{0,18}(?:控制|附身|夺舍|胁迫|强迫)|(?:受|遭)[^。！？\n]{0,12}胁迫/u;
export const FIGHT = /^(?:威胁)?(?:追杀|围杀|刺杀|袭击|偷袭|反击|设局反击|生死对抗|搏斗|贴身肉搏|厮杀|以命相搏|死斗|伏击|交战)/u;
export const COOPERATION = /^(?:暂时|临时|一时|权宜)?(?:联手|合作|合力|共同迎敌|并肩|互帮|协力|援助)|^改口称/u;
const CONTACT = /抱紧|抱住|拥抱|相拥|搂抱|牵手|递信|递药/u;
export const insincere = (text: string) => BANTER.test(text) || PRETENCE.test(text);

const kindByName = (n: string) => KINDS.find((k) => k.namePattern.test(n));
const kindByKey = (key: string | null) => {
  const k = key === null ? "" : normalised(key);
  return k ? KINDS.find((x) => x.aliases.includes(k)) : undefined;
};

/** NFKC, trimmed, lower case, without white space, punctuation or symbols. */
export const normalised = (text: string) =>
  text
    .normalize("NFKC")
    .trim()
    .toLowerCase()
    .replace(/[\s\p{P}\p{S}]/gu, "");

export function levelOfLabel(label: string, relationKey: string | null = null): Affinity | null {
  const n = normalised(label);
  for (const level of LEVELS) if (LEVEL_NAMES[level] === n) return level;
  return (kindByName(n) ?? kindByKey(relationKey))?.level ?? null;
}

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

/** An alliance or truce read from a change's first passage always starts a new state. */
function milestoneOf(change: RelationChange, e: RelationEvidence): "alliance" | "truce" | null {
  if (change.evidence[0]?.id !== e.id) return null;
  const n = normalised(change.label);
  for (const key of ["alliance", "truce"] as const) {
    const kind = KINDS.find((k) => k.key === key);
    if (kind && kind.namePattern.test(n) && (kind.proof.test(e.quote) || change.source === "author")) return key;
  }
  return null;
}

export interface Mark {
  at: number;
  stop: number | null;
  label: string;
  stateLabel: string;
  affinity: Affinity | null;
  chapterId: number | null;
  edit: RelationAuthorEdit | null;
  planned: boolean;
  stateSegment: boolean;
  planId?: number | null;
  note?: string;
  /** The card's own relation note a mark of its summary row was read from. */
  row?: FactRow;
}

export interface Frame {
  source: "ai" | "author";
  at: number;
  chapterId: number | null;
  level: Affinity | null;
  label: string;
  stateLabel: string;
  until: number | null;
  edit: RelationAuthorEdit | null;
  inferred: boolean;
  hasLinks: boolean;
  milestone: "alliance" | "truce" | null;
  /** The passage an AI frame is read from. */
  evidenceId: number | null;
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

/** The AI frame of a chapter: its last anchored passage that tells a level. */
function aiFrame(chapter: RelationChapter, passages: readonly { change: RelationChange; e: Passage }[]): Frame | null {
  const counting = countingReadings(passages);
  const last = [...passages].reverse().find(({ e }) => counting.has(e.id));
  if (!last) return null;
  const { change, e } = last;
  const reading = counting.get(e.id) as Reading;
  const level = reading.level as Affinity;
  const inferred = reading.inferred;
  const own = levelOfLabel(reading.label, change.relationKey);
  return {
    source: "ai",
    at: chapter.ordinal,
    chapterId: chapter.id,
    level,
    label: inferred || own === level ? reading.label : LEVEL_NAMES[level],
    stateLabel: inferred ? change.label : LEVEL_NAMES[level],
    until: null,
    edit: null,
    inferred,
    hasLinks: false,
    milestone: milestoneOf(change, e),
    evidenceId: e.id,
  };
}

/** The state frames of a track with history, in chapter order, up to the last written chapter. */
export function relationFrames(track: RelationTrack, answer: FactsRelations): Frame[] {
  const history = track.history;
  if (!history) return [];
  const end = answer.lastWrittenOrdinal ?? 0;
  const byId = new Map(answer.chapters.map((c) => [c.id, c]));
  const edits = history.authorEdits ?? [];
  const replaced = new Set(edits.filter((e) => e.chapterId !== null && e.replacesChapterId !== undefined).map((e) => e.replacesChapterId));
  const frames = new Map<number, Frame>();
  const passages = passagesByChapter(changesAsOf(history.changes, answer.chapters, end), answer.chapters, end);
  for (const chapter of answer.chapters) {
    if (chapter.ordinal > end || replaced.has(chapter.id) || !analysed(chapter)) continue;
    const frame = aiFrame(chapter, passages.get(chapter.id) ?? []);
    if (frame) frames.set(chapter.ordinal, frame);
  }
  const first = answer.chapters.find((c) => c.ordinal === 1);
  for (const edit of edits) {
    const chapter = edit.chapterId !== null ? byId.get(edit.chapterId) : edit.links?.length ? first : undefined;
    if (!chapter || chapter.ordinal > end) continue;
    if (edit.chapterId === null && frames.get(chapter.ordinal)?.source === "author") continue;
    const links = edit.links ?? [];
    const untils = links.map((l) => (typeof l.untilChapter === "number" ? byId.get(l.untilChapter)?.ordinal : undefined));
    const until = links.length > 0 && untils.every((u) => u !== undefined) ? Math.max(chapter.ordinal, ...(untils as number[])) : null;
    frames.set(chapter.ordinal, {
      source: "author",
      at: chapter.ordinal,
      chapterId: edit.chapterId,
      level: edit.affinity ?? levelOfLabel(edit.label),
      label: edit.label,
      stateLabel: edit.label,
      until,
      edit,
      inferred: false,
      hasLinks: links.length > 0,
      milestone: null,
      evidenceId: null,
    });
  }
  const kept: Frame[] = [];
  for (const f of [...frames.values()].sort((a, b) => a.at - b.at)) {
    const prev = kept[kept.length - 1];
    if (f.source === "ai" && f.milestone === null && prev && prev.level === f.level) {
      if (prev.source === "author" && (prev.until === null || prev.until >= f.at)) continue;
      if (prev.source === "ai" && prev.label === f.label && prev.inferred === f.inferred) continue;
    }
    kept.push(f);
  }
  return kept;
}

export interface Span {
  frame: Frame;
  from: number;
  to: number;
  /** The first author frame also covers the chapters before it. */
  extended: boolean;
}

/** The stretch of chapters each frame holds over, up to the last written chapter `end`; empty ones are left out. */
export function spans(frames: readonly Frame[], end: number): Span[] {
  const out: Span[] = [];
  frames.forEach((frame, i) => {
    const extended = i === 0 && frame.source === "author" && !frame.hasLinks && frame.at > 1;
    const from = extended ? 0.5 : frame.at;
    let to = frames[i + 1]?.at ?? end + 0.5;
    if (frame.source === "author" && frame.until !== null) to = Math.min(to, frame.until + 0.5);
    if (to > from) out.push({ frame, from, to, extended });
  });
  return out;
}

/** The frame that holds at position n: the last one at or before it unless it ended, else a leading author frame without links. */
export function frameInForce(frames: readonly Frame[], n: number): Frame | null {
  if (n < 1) return null;
  const before = frames.filter((f) => f.at <= n);
  const last = before[before.length - 1];
  if (last) return last.source === "author" && last.until !== null && last.until < n ? null : last;
  const first = frames[0];
  return first && first.source === "author" && !first.hasLinks ? first : null;
}

export interface Run {
  steps: { ordinal: number; level: Affinity }[];
  /** Where the run ends: the end of its last span. */
  to: number;
}

/**
 * Consecutive spans with a level make a run, a new step at each change of
 * level; the stretches no span with a level covers, from 0.5 to end + 0.5, are gaps.
 */
export function runsAndGaps(all: readonly Span[], end: number): { runs: Run[]; gaps: { from: number; to: number }[] } {
  const runs: Run[] = [];
  const gaps: { from: number; to: number }[] = [];
  let run: Run | null = null;
  let covered = 0.5;
  let last: Span | null = null;
  for (const span of all) {
    const level = span.frame.level;
    if (level === null) {
      run = null;
      last = span;
      continue;
    }
    if (span.from > covered) gaps.push({ from: covered, to: span.from });
    covered = Math.max(covered, span.to);
    // The extended beginning covers its chapters but starts no run.
    const start = span.extended ? span.frame.at : span.from;
    if (run && last && last.to === span.from) {
      if (run.steps[run.steps.length - 1].level !== level) run.steps.push({ ordinal: start, level });
      run.to = span.to;
    } else {
      run = { steps: [{ ordinal: start, level }], to: span.to };
      runs.push(run);
    }
    last = span;
  }
  if (covered < end + 0.5) gaps.push({ from: covered, to: end + 0.5 });
  return { runs, gaps };
}

/** The marks of a track: state bars from its history with its planned marks, or its own marks. */
export function trackMarks(track: RelationTrack, answer: FactsRelations): Mark[] {
  const own = (m: RelationTrack["marks"][number]): Mark => ({
    at: m.at,
    stop: null,
    label: m.label,
    stateLabel: m.label,
    affinity: m.affinity,
    chapterId: m.chapterId,
    edit: m.edit,
    planned: m.planned,
    stateSegment: false,
    planId: m.planId,
    note: m.note,
  });
  if (!track.history) return track.marks.map(own).sort(byPlace);
  const end = (answer.lastWrittenOrdinal ?? 0) + 0.5;
  const frames = relationFrames(track, answer);
  const out: Mark[] = spans(frames, answer.lastWrittenOrdinal ?? 0).map(({ frame: f, from, to, extended }) => ({
    at: extended || (f.source === "author" && f.chapterId === null) ? 0 : Math.ceil(from),
    stop: to < end ? Math.ceil(to) : f.source === "author" && f.until !== null ? f.until + 1 : null,
    label: f.label,
    stateLabel: f.stateLabel,
    affinity: f.level,
    chapterId: f.chapterId,
    edit: f.edit,
    planned: false,
    stateSegment: true,
  }));
  for (const m of track.marks) if (m.planned || (frames.length === 0 && m.at === 0)) out.push(own(m));
  return out.sort(byPlace);
}

const byPlace = (a: Mark, b: Mark) => a.at - b.at || Number(a.planned) - Number(b.planned);

/** A one-sided change in words, read from a to b or mirrored; identities say who is what to whom. */
export function oneSidedWording(change: Pick<RelationChange, "kind" | "direction" | "label">, a: string, b: string): string {
  const [from, to] = change.direction === "bToA" ? [b, a] : [a, b];
  return change.kind === "identity" ? `${to}是${from}的${change.label}` : `${from} → ${to} · ${change.label}`;
}

/** A chapter in words, or what stands in for one that is gone. */
export function chapterWording(chapter: Pick<RelationChapter, "ordinal" | "title"> | undefined, unit: string, script: boolean): string {
  if (!chapter) return script ? "剧集已移除" : "章节已移除";
  const title = bareTitle(chapter.title);
  return title ? `第 ${chapter.ordinal} ${unit} · ${title}` : `第 ${chapter.ordinal} ${unit}`;
}

/** Where a passage lies in a chapter's text: its stored range while the text there is still the quote, else the quote's only occurrence. */
export function anchorPassage(text: string, e: Pick<RelationEvidence, "quote" | "start" | "end">): [number, number] | null {
  const t = text.replace(/\r\n?/g, "\n");
  if (!e.quote) return null;
  if (e.start !== null && e.end !== null && e.start >= 0 && t.slice(e.start, e.end) === e.quote) return [e.start, e.end];
  const first = t.indexOf(e.quote);
  if (first < 0 || t.indexOf(e.quote, first + 1) >= 0) return null;
  return [first, first + e.quote.length];
}
