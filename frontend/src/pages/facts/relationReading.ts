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
const FIGHT = /^(?:威胁)?(?:追杀|围杀|刺杀|袭击|偷袭|反击|设局反击|生死对抗|搏斗|贴身肉搏|厮杀|以命相搏|死斗|伏击|交战)/u;
const COOPERATION = /^(?:暂时|临时|一时|权宜)?(?:联手|合作|合力|共同迎敌|并肩|互帮|协力|援助)|^改口称/u;
const CONTACT = /抱紧|抱住|拥抱|相拥|搂抱|牵手|递信|递药/u;
const insincere = (text: string) => BANTER.test(text) || PRETENCE.test(text);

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

/**
 * The level and label one quoted passage gives a relationship change, or
 * null when it tells no state: a hedged, insincere or unproven statement
 * counts only when the author named a known kind.
 */
export function readPassage(change: RelationChange, e: RelationEvidence): { level: Affinity; label: string; inferred: boolean; kind: Kind | undefined } | null {
  const n = normalised(change.label);
  const inferred = e.overview === "inferred";
  const kind = kindByName(n) ?? kindByKey(change.relationKey);
  if (inferred && !n) return null;
  if (e.affinity) return { level: e.affinity, label: inferred ? change.label : (kind?.name ?? change.label), inferred, kind };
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
  return level ? { level, label: kind?.name ?? change.label, inferred: false, kind } : null;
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

interface Frame {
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
}

const anchored = (e: RelationEvidence) =>
  e.quote.trim() !== "" &&
  Number.isInteger(e.start) &&
  Number.isInteger(e.end) &&
  (e.start as number) >= 0 &&
  (e.end as number) - (e.start as number) === e.quote.length;

const hasContent = (c: RelationChapter) => (c.hasContent === undefined ? c.status !== "empty" : c.hasContent);
const analysed = (c: RelationChapter) => hasContent(c) && c.status === "ready" && !c.ignored;

/** The AI frame of a chapter: its last anchored passage that tells a level. */
function aiFrame(chapter: RelationChapter, changes: readonly RelationChange[]): Frame | null {
  let frame: Frame | null = null;
  const passages = changes
    .flatMap((change) => change.evidence.filter((e) => e.chapterId === chapter.id).map((e) => ({ change, e })))
    .filter(({ e }) => anchored(e) && e.timeKind !== "recalled" && !e.revisedBy && e.overview !== "action" && e.overview !== "hypothesis")
    .sort((a, b) => (a.e.start as number) - (b.e.start as number) || a.e.id - b.e.id);
  const read = passages.flatMap(({ change, e }) => {
    if (change.kind === "identity" || change.timeKind === "recalled") return [];
    const channel = change.direction === "aToB" || change.direction === "bToA" ? `attitude:${change.direction}` : "relationship";
    const reading = readPassage(change, e);
    return reading ? [{ change, e, reading, channel, key: `${e.start}:${e.end}:${channel}` }] : [];
  });
  // On one quote and channel a direct reading wins; inferred ones count only when they all agree.
  const direct = new Set(read.filter((r) => !r.reading.inferred).map((r) => r.key));
  const agrees = (r: (typeof read)[number]) =>
    read.every((o) => o.key !== r.key || !o.reading.inferred || (o.reading.kind?.key === r.reading.kind?.key && o.reading.level === r.reading.level));
  for (const r of read) {
    if (r.reading.inferred && (direct.has(r.key) || !agrees(r))) continue;
    const { change, e, reading, channel } = r;
    if (!(channel === "relationship" || (reading.inferred && e.affinity))) continue;
    const { level, inferred } = reading;
    const own = levelOfLabel(reading.label, change.relationKey);
    const label = inferred || own === level ? reading.label : LEVEL_NAMES[level];
    frame = {
      source: "ai",
      at: chapter.ordinal,
      chapterId: chapter.id,
      level,
      label,
      stateLabel: inferred ? change.label : LEVEL_NAMES[level],
      until: null,
      edit: null,
      inferred,
      hasLinks: false,
      milestone: milestoneOf(change, e),
    };
  }
  return frame;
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
  const changes = history.changes.filter((c) => (byId.get(c.chapterId)?.ordinal ?? Infinity) <= end);
  for (const chapter of answer.chapters) {
    if (chapter.ordinal > end || replaced.has(chapter.id) || !analysed(chapter)) continue;
    const frame = aiFrame(chapter, changes);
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
  const out: Mark[] = [];
  frames.forEach((f, i) => {
    const extended = i === 0 && f.source === "author" && !f.hasLinks && f.at > 1;
    const from = extended ? 0.5 : f.at;
    let to = frames[i + 1]?.at ?? end;
    if (f.source === "author" && f.until !== null) to = Math.min(to, f.until + 0.5);
    if (to <= from) return;
    const stop = to < end ? Math.ceil(to) : f.source === "author" && f.until !== null ? f.until + 1 : null;
    out.push({
      at: extended || (f.source === "author" && f.chapterId === null) ? 0 : Math.ceil(from),
      stop,
      label: f.label,
      stateLabel: f.stateLabel,
      affinity: f.level,
      chapterId: f.chapterId,
      edit: f.edit,
      planned: false,
      stateSegment: true,
    });
  });
  for (const m of track.marks) if (m.planned || (frames.length === 0 && m.at === 0)) out.push(own(m));
  return out.sort(byPlace);
}

const byPlace = (a: Mark, b: Mark) => a.at - b.at || Number(a.planned) - Number(b.planned);
