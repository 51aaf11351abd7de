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

const KINDS: { key: string; aliases: string[]; name: string; level: Affinity }[] = [
  { key: "hostility", aliases: ["hostility", "enmity", "hostile"], name: "敌对", level: "hostile" },
  { key: "truce", aliases: ["truce", "ceasefire", "armistice"], name: "停战", level: "neutral" },
  { key: "alliance", aliases: ["alliance", "ally"], name: "同盟", level: "friendly" },
  { key: "affinity", aliases: ["affinity", "closeness", "close", "intimacy"], name: "亲近", level: "close" },
  { key: "distancing", aliases: ["distancing", "distance", "aloofness"], name: "疏远", level: "strained" },
  { key: "fallingout", aliases: ["fallingout", "estrangement"], name: "决裂", level: "hostile" },
  { key: "reconciliation", aliases: ["reconciliation", "reconcile", "neutral", "easing"], name: "和解", level: "neutral" },
  { key: "rivalry", aliases: ["rivalry", "rivals"], name: "较劲", level: "strained" },
  { key: "trust", aliases: ["trust", "confidence", "friendly"], name: "信任", level: "friendly" },
  { key: "distrust", aliases: ["distrust", "mistrust"], name: "不信任", level: "strained" },
  { key: "suspicion", aliases: ["suspicion", "suspect"], name: "怀疑", level: "strained" },
  { key: "tension", aliases: ["tension", "strained"], name: "紧张", level: "strained" },
];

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
  const byName = KINDS.find((k) => k.name === n);
  if (byName) return byName.level;
  const key = relationKey === null ? "" : normalised(relationKey);
  return KINDS.find((k) => key && k.aliases.includes(key))?.level ?? null;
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
  for (const { change, e } of passages) {
    if (change.kind === "identity" || change.timeKind === "recalled") continue;
    const inferred = e.overview === "inferred";
    const relationship = change.direction !== "aToB" && change.direction !== "bToA";
    if (!relationship && !(inferred && e.affinity)) continue;
    const level = e.affinity ?? (inferred ? null : levelOfLabel(change.label, change.relationKey));
    if (!level) continue;
    const own = levelOfLabel(change.label, change.relationKey);
    const label = inferred || own === level ? change.label : LEVEL_NAMES[level];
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
    });
  }
  const kept: Frame[] = [];
  for (const f of [...frames.values()].sort((a, b) => a.at - b.at)) {
    const prev = kept[kept.length - 1];
    if (f.source === "ai" && prev && prev.level === f.level) {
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
