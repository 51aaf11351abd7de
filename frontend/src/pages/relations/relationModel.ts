// The pure rules of the relations page: affinity words, the identity kinds
// of labels, the chapter axis, the map's identities as of a chapter, a
// pair's course along the chapters, and where a drag may drop.
import type {
  Affinity,
  RelationAuthorEdit,
  RelationChange,
  RelationChapter,
  RelationEvidence,
  RelationPairState,
  RelationsRead,
} from "../../bridge/wireRelations";
import { axisLength } from "../facts/relationEvents";

export const AFFINITIES: Affinity[] = ["hostile", "strained", "neutral", "friendly", "close"];
export const AFFINITY_LABELS: Record<Affinity, string> = { hostile: "敌对", strained: "紧张", neutral: "无法认定", friendly: "信任", close: "亲近" };
export const MAX_ORDINAL = 99999;

/** The comparison form of a label: letters and digits only, NFKC, lower case. */
export function normalizeLabel(text: string): string {
  return (text.normalize("NFKC").match(/[\p{L}\p{N}]/gu) ?? []).join("").toLowerCase();
}

/** Trims Unicode white space, the ideographic space included, and counts scalar values. */
export function trimText(text: string): string {
  return text.replace(/^[\s\u3000]+|[\s\u3000]+$/gu, "");
}
export const scalarLength = (text: string) => [...text].length;

const GRADE_WORDS: [Affinity, string[]][] = [
  ["hostile", ["反目成仇", "敌对", "仇敌", "敌视", "决裂", "绝交"]],
  ["strained", ["互不服气", "不信任", "紧张", "戒备", "疏远", "怀疑"]],
  ["neutral", ["暂时停战", "缓和", "停战", "和解"]],
  ["friendly", ["彼此信任", "结为盟友", "信任", "同盟", "结盟", "盟友"]],
  ["close", ["素来亲近", "亲近", "亲密", "挚友", "恋人", "知己"]],
];
const GRADES = new Map(GRADE_WORDS.flatMap(([grade, words]) => words.map((w) => [normalizeLabel(w), grade] as const)));

/** The level a label names by itself; only a whole-word match counts. */
export function impliedAffinity(label: string): Affinity | null {
  return GRADES.get(normalizeLabel(label)) ?? null;
}

/** The label to show once a level is chosen. */
export function labelForLevel(label: string, level: Affinity): string {
  const trimmed = trimText(label);
  const implied = impliedAffinity(trimmed);
  const isDisplay = Object.values(AFFINITY_LABELS).includes(trimmed);
  if (trimmed === "" || (implied !== null && implied !== level) || isDisplay) return AFFINITY_LABELS[level];
  return trimmed;
}

// kind, words of the first role, words of the second role
const IDENTITY_TABLE: [string, string, string][] = [
  ["主仆", "主人 主公 少主 东家", "侍从 侍女 仆人 随从 家仆 仆从"],
  ["师徒", "师父 师傅 师尊 老师 导师 恩师", "徒弟 弟子 学生 门徒"],
  ["上下级", "上司 上级 领导 长官", "下属 部下 下级 属下"],
  ["义父子", "义父", "义子"],
  ["兄弟", "哥哥 兄长 大哥", "弟弟 小弟"],
  ["姐妹", "姐姐 姐姊 长姐", "妹妹"],
  ["师兄弟", "师兄", "师弟"],
  ["师姐妹", "师姐", "师妹"],
  ["夫妻", "丈夫 夫君 夫婿 老公", "妻子 夫人 妻 老婆"],
  ["君臣", "君主 君王 皇帝", "臣子 臣下"],
  ["亲子", "父亲 爸爸 爹 生父 母亲 妈妈 娘 生母", "儿子 长子 次子 女儿 长女 次女"],
  ["收养", "养父 养母", "养子 养女"],
  ["雇佣", "雇主 老板", "雇员 员工"],
];
const MUTUAL_KINDS =
  "同门 同僚 同窗 同学 同事 同乡 盟友 合伙人 结义兄弟 结拜兄弟 同伴 搭档 队友 同袍 战友 邻居 朋友 好友 挚友 旧友 旧识 发小 知己 挚交 生死之交 恋人 情侣 伴侣 道侣 配偶 未婚夫妻 仇人 宿敌 敌人 对手 死对头 亲人 亲属 亲戚 家人 兄妹 姐弟 父子 母女 父女 母子 祖孙";

/** "first": the other person stands in the first role; "mutual" has no sides. */
export interface IdentityOf {
  kind: string;
  role: "first" | "second" | "mutual";
}

const IDENTITIES = new Map<string, IdentityOf>();
for (const [kind, first, second] of IDENTITY_TABLE) {
  IDENTITIES.set(kind, { kind, role: "mutual" });
  for (const w of first.split(" ")) IDENTITIES.set(w, { kind, role: "first" });
  for (const w of second.split(" ")) IDENTITIES.set(w, { kind, role: "second" });
}
for (const w of MUTUAL_KINDS.split(" ")) IDENTITIES.set(w, { kind: w, role: "mutual" });

export function identityOf(label: string): IdentityOf | null {
  return IDENTITIES.get(trimText(label)) ?? null;
}

export interface ChapterAxis {
  chapters: RelationChapter[];
  /** The written limit: 0 when nothing is written. */
  limit: number;
  axis: RelationChapter[];
  latest: RelationChapter | null;
  selected: RelationChapter | null;
  byId: Map<number, RelationChapter>;
}

export function chapterAxis(chapters: RelationChapter[], lastWrittenOrdinal: number | null, cutoffChapterId: number | undefined): ChapterAxis {
  const sorted = [...chapters].sort((a, b) => a.ordinal - b.ordinal);
  const limit = lastWrittenOrdinal ?? 0;
  const axis = sorted.filter((c) => c.ordinal <= limit);
  const latest = axis.length > 0 ? axis[axis.length - 1] : null;
  const chosen = cutoffChapterId === undefined ? undefined : axis.find((c) => c.id === cutoffChapterId);
  return { chapters: sorted, limit, axis, latest, selected: chosen ?? latest, byId: new Map(sorted.map((c) => [c.id, c])) };
}

/** Ordinals at 0, ¼, ½, ¾ and the end of the axis, without repeats. */
export function axisTicks(axis: RelationChapter[]): number[] {
  if (axis.length === 0) return [];
  const at = (f: number) => axis[Math.round(f * (axis.length - 1))].ordinal;
  return [...new Set([0, 0.25, 0.5, 0.75, 1].map(at))];
}

/** What the slider speaks for a chapter. */
export function axisSpoken(chapter: RelationChapter, latest: boolean, entries: string): string {
  const note = chapter.ignored
    ? "不参与整理"
    : chapter.status === "ready"
      ? ""
      : chapter.status === "stale"
        ? "正文有改动"
        : chapter.status === "empty"
          ? "空白章"
          : "尚未整理";
  return [chapter.title, latest ? "最新" + entries : "", note].filter((p) => p !== "").join("，");
}

/** One identity relation of a pair from a chapter position (0: the opening) on. */
export interface IdentitySpan {
  kind: string;
  /** The person key in the first role, null for a mutual kind. */
  firstKey: string | null;
  from: number;
  until: number | null;
  source: "设定" | "正文" | "作者设定";
  /** A card's relation whose label names no identity kind: `kind` is the label as written ("" when none). */
  said?: true;
}

/** Whether a piece of evidence confirms its change on the map. */
export function evidenceConfirms(e: RelationEvidence, chapter: RelationChapter | undefined): boolean {
  return (
    chapter !== undefined &&
    typeof e.start === "number" &&
    typeof e.end === "number" &&
    e.end > e.start &&
    chapter.hasContent &&
    chapter.status === "ready" &&
    !chapter.ignored &&
    e.conflict === undefined
  );
}

const ordinalOf = (byId: Map<number, RelationChapter>, id: number | null) => (id === null ? 0 : (byId.get(id)?.ordinal ?? null));

/**
 * The identity relations of one pair along the chapters. A newer relation of
 * the same source replaces the older; a card link ends at its until chapter.
 */
export function pairIdentities(pair: RelationPairState, byId: Map<number, RelationChapter>): IdentitySpan[] {
  type Raw = { kind: string; firstKey: string | null; from: number; until: number | null; source: IdentitySpan["source"] };
  const raw: Raw[] = [];
  const add = (label: string, holderKey: string, otherKey: string, from: number, until: number | null, source: Raw["source"]) => {
    const id = identityOf(label);
    if (!id) return;
    const firstKey = id.role === "mutual" ? null : id.role === "first" ? otherKey : holderKey;
    raw.push({ kind: id.kind, firstKey, from, until, source });
  };
  for (const change of pair.changes) {
    if (change.kind !== "identity") continue;
    const from = ordinalOf(byId, change.chapterId);
    if (from === null || !(change.confirmed ?? change.evidence.some((e) => evidenceConfirms(e, byId.get(e.chapterId))))) continue;
    const [holder, other] = change.direction === "bToA" ? [pair.b.key, pair.a.key] : [pair.a.key, pair.b.key];
    add(change.label, holder, other, from, null, "正文");
  }
  for (const edit of pair.authorEdits) {
    for (const link of edit.links ?? []) {
      if ((link.field !== "关系" && link.field !== "角色关系") || link.moved || link.relationBasis === "inferred") continue;
      const from = link.fromChapter === null ? 0 : ordinalOf(byId, link.fromChapter);
      if (from === null) continue;
      const until = link.untilChapter === null ? null : ordinalOf(byId, link.untilChapter);
      const holder = pair.a.entityId === link.entityId ? pair.a.key : pair.b.key;
      const other = holder === pair.a.key ? pair.b.key : pair.a.key;
      add(link.label, holder, other, from, until, edit.chapterId === null ? "设定" : "作者设定");
    }
  }
  raw.sort((x, y) => x.from - y.from);
  // Each newer relation replaces the ones before it that still hold.
  const spans: IdentitySpan[] = [];
  for (const r of raw) {
    for (const s of spans) if (s.until === null || s.until > r.from) if (s.from < r.from) s.until = r.from;
    spans.push({ ...r });
  }
  return [...spans, ...cardSayings(pair, byId)];
}

/**
 * What the cards say of a pair beyond identity kinds: each relation link whose
 * label names none, held until its end chapter or the pair's next card link.
 */
function cardSayings(pair: RelationPairState, byId: Map<number, RelationChapter>): IdentitySpan[] {
  const links = pair.authorEdits.flatMap((edit) =>
    (edit.links ?? [])
      .filter((l) => (l.field === "关系" || l.field === "角色关系") && !l.moved && l.relationBasis !== "inferred")
      .map((link) => ({
        link,
        source: edit.chapterId === null ? ("设定" as const) : ("作者设定" as const),
        from: link.fromChapter === null ? 0 : ordinalOf(byId, link.fromChapter),
      })),
  );
  const said: IdentitySpan[] = [];
  for (const { link, source, from } of links) {
    if (from === null || identityOf(link.label)) continue;
    let until = link.untilChapter === null ? null : ordinalOf(byId, link.untilChapter);
    for (const other of links) if (other.from !== null && other.from > from && (until === null || other.from < until)) until = other.from;
    said.push({ kind: trimText(link.label), firstKey: null, from, until, source, said: true });
  }
  return said.sort((x, y) => x.from - y.from);
}

export const holdsAt = (s: IdentitySpan, ordinal: number) => s.from <= ordinal && (s.until === null || s.until > ordinal);

export interface MapPair {
  pair: RelationPairState;
  identities: IdentitySpan[];
  /** The cards' relations at the chapter that name no identity kind. */
  said: IdentitySpan[];
  /** The newest start of either at the chapter. */
  newest: number;
}

export type MapFilter = "all" | "recent" | "planned";

/** The pairs that hold an identity relation, or a relation a card records, at the ordinal, filtered. */
export function mapPairs(read: RelationsRead, spans: Map<string, IdentitySpan[]>, ordinal: number, filter: MapFilter, focusKey: string | null): MapPair[] {
  const planned = new Set(read.plannedPairs.map((p) => p.key));
  const out: MapPair[] = [];
  for (const pair of read.pairs) {
    if (focusKey !== null && pair.a.key !== focusKey && pair.b.key !== focusKey) continue;
    const holding = (spans.get(pair.key) ?? []).filter((s) => holdsAt(s, ordinal));
    if (holding.length === 0) continue;
    const newest = Math.max(...holding.map((s) => s.from));
    if (filter === "recent" && !(newest > ordinal - 5)) continue;
    if (filter === "planned" && !planned.has(pair.key)) continue;
    out.push({ pair, identities: holding.filter((s) => !s.said), said: holding.filter((s) => s.said), newest });
  }
  return out;
}

/** A map line's words: its identity kinds, else what the cards say ("未有依据" for a link without words). */
export function pairWords(p: MapPair): string {
  if (p.identities.length > 0) return [...new Set(p.identities.map((s) => s.kind))].join(" · ");
  return [...new Set(p.said.map((s) => s.kind || "未有依据"))].join(" · ");
}

/** Ordinals where some pair's identity relations change, with the pair names. */
export function turnMarks(read: RelationsRead, spans: Map<string, IdentitySpan[]>, limit: number): Map<number, string[]> {
  const marks = new Map<number, string[]>();
  for (const pair of read.pairs) {
    const at = new Set<number>();
    for (const s of spans.get(pair.key) ?? []) {
      if (s.said) continue;
      if (s.from >= 1 && s.from <= limit) at.add(s.from);
      if (s.until !== null && s.until <= limit) at.add(s.until);
    }
    for (const n of at) marks.set(n, [...(marks.get(n) ?? []), `${pair.a.name}与${pair.b.name}`]);
  }
  return marks;
}

/** A point of a pair's course: an author keyframe, a text event, or a plan. */
export interface CoursePoint {
  kind: "keyframe" | "evidence" | "plan";
  ordinal: number;
  /** The chapter of a keyframe or evidence; null for the opening keyframe or a plan. */
  chapterId: number | null;
  level: Affinity | null;
  label: string;
  edit?: RelationAuthorEdit;
  change?: RelationChange;
  planId?: number;
}

export interface PlanLike {
  id: number;
  targetOrdinal: number | null;
  label: string;
  affinity?: Affinity;
}

/** The pair's points in ordinal order; an author keyframe wins over the text at its chapter. */
export function pairCourse(pair: RelationPairState, byId: Map<number, RelationChapter>, plans: PlanLike[], limit: number): CoursePoint[] {
  const points: CoursePoint[] = [];
  const authored = new Set<number>();
  for (const edit of pair.authorEdits) {
    const ordinal = keyframeOrdinal(edit, byId);
    if (ordinal === null) continue;
    authored.add(ordinal);
    const level = edit.affinity ?? impliedAffinity(edit.label);
    points.push({ kind: "keyframe", ordinal, chapterId: edit.chapterId, level, label: edit.label, edit });
  }
  for (const change of pair.changes) {
    const ordinal = byId.get(change.chapterId)?.ordinal;
    if (ordinal === undefined || ordinal > limit) continue;
    const level = change.affinity ?? impliedAffinity(change.label);
    points.push({ kind: "evidence", ordinal, chapterId: change.chapterId, level, label: change.label, change });
  }
  for (const plan of plans) {
    if (plan.targetOrdinal === null) continue;
    points.push({
      kind: "plan",
      ordinal: plan.targetOrdinal,
      chapterId: null,
      level: plan.affinity ?? impliedAffinity(plan.label),
      label: plan.label,
      planId: plan.id,
    });
  }
  const rank = { evidence: 0, keyframe: 1, plan: 2 };
  points.sort((x, y) => x.ordinal - y.ordinal || rank[x.kind] - rank[y.kind]);
  return points;
}

/** Where a keyframe stands: its chapter's ordinal, 0 for the opening (1 when it carries links, as a whole-book keyframe counts). */
export function keyframeOrdinal(edit: RelationAuthorEdit, byId: Map<number, RelationChapter>): number | null {
  if (edit.chapterId === null) return 0;
  return byId.get(edit.chapterId)?.ordinal ?? null;
}

/** How the pair stands at an ordinal: the newest level and label at or before it. */
export function courseAt(points: CoursePoint[], ordinal: number, limit: number): { level: Affinity | null; label: string; planned: boolean } {
  let level: Affinity | null = null;
  let label = "";
  let planned = false;
  for (const p of points) {
    if (p.ordinal > ordinal) break;
    if (p.kind === "plan" && p.ordinal <= limit) continue;
    if (p.kind === "evidence" && points.some((q) => q.kind === "keyframe" && q.ordinal === p.ordinal)) continue;
    if (p.level !== null) level = p.level;
    if (p.label !== "") label = p.label;
    planned = p.kind === "plan";
  }
  return { level, label, planned: planned && ordinal > limit };
}

/** "此时" line: the level's display label and the label, each once. */
export function nowText(state: { level: Affinity | null; label: string; planned: boolean }): string {
  const parts = [...new Set([state.level ? AFFINITY_LABELS[state.level] : "", state.label].filter((p) => p !== ""))];
  if (parts.length === 0) return "还看不出关系";
  return parts.join(" · ") + (state.planned ? " · 计划" : "");
}

/** The last ordinal of the plan area. */
export function planAreaEnd(limit: number, plans: PlanLike[]): number {
  return axisLength(
    limit,
    plans.map((p) => p.targetOrdinal ?? 0),
  );
}

/** The ordinals a dragged point may take. */
export function dragBounds(kind: CoursePoint["kind"], limit: number): [number, number] {
  return kind === "plan" ? [limit + 1, MAX_ORDINAL] : [1, Math.max(1, limit)];
}

export const clampOrdinal = (kind: CoursePoint["kind"], ordinal: number, limit: number) => {
  const [low, high] = dragBounds(kind, limit);
  return Math.min(high, Math.max(low, Math.round(ordinal)));
};

/** The level at a height: 0 the bottom (敌对), 1 the top (亲近). */
export function levelAt(fraction: number): Affinity {
  const i = Math.min(4, Math.max(0, Math.floor(fraction * 5)));
  return AFFINITIES[i];
}

export type DropVerdict = { kind: "none" } | { kind: "refused"; text: string } | { kind: "move"; ordinal: number; level: Affinity; label: string };

/**
 * What dropping a point at an ordinal and level does. Another author keyframe
 * at the target refuses it; a drop where it started does nothing.
 */
export function dropVerdict(point: CoursePoint, ordinal: number, level: Affinity, keyframeOrdinals: number[], unit: string): DropVerdict {
  if (ordinal === point.ordinal && level === point.level) return { kind: "none" };
  if (point.kind !== "plan") {
    const blocked = keyframeOrdinals.some((n) => n === ordinal && !(point.kind === "keyframe" && n === point.ordinal));
    if (blocked) return { kind: "refused", text: `第 ${ordinal} ${unit}已有作者关键帧。` };
  }
  const keepsLabel = point.kind === "keyframe" && trimText(point.label) === "";
  const label = level === point.level || keepsLabel ? point.label : labelForLevel(point.label, level);
  return { kind: "move", ordinal, level, label };
}

/** Reads a plan's chapter text: null for 待定, undefined when it is no whole number from 1 to 99999. */
export function readPlanOrdinal(text: string): number | null | undefined {
  const t = trimText(text.normalize("NFKC"));
  if (t === "") return null;
  if (!/^\d+$/.test(t)) return undefined;
  const n = Number(t);
  return n >= 1 && n <= MAX_ORDINAL ? n : undefined;
}

/** The checks of a plan draft, in order; null when it may be saved. */
export function planDraftProblem(label: string, trigger: string, ordinalText: string, unit: string): string | null {
  const l = trimText(label);
  if (l === "") return "请填写想变成的关系。";
  if (scalarLength(l) > 80) return "关系名称最多 80 字。";
  if (scalarLength(trimText(trigger)) > 400) return "触发条件最多 400 字。";
  if (readPlanOrdinal(ordinalText) === undefined) return `${unit}次请输入 1 到 ${MAX_ORDINAL} 的整数，或留空。`;
  return null;
}

/** The checks of the keyframe editor; null when it may be saved. */
export function keyframeProblem(
  ordinalText: string,
  label: string,
  limit: number,
  keyframeOrdinals: number[],
  ownOrdinal: number | null,
  unit: string,
): string | null {
  const t = trimText(ordinalText.normalize("NFKC"));
  const n = /^\d+$/.test(t) ? Number(t) : NaN;
  if (!(n >= 1 && n <= limit)) return `请输入 1 到 ${limit} 的${unit}次。`;
  if (keyframeOrdinals.some((k) => k === n && k !== ownOrdinal)) return `第 ${n} ${unit}已有作者关键帧。`;
  if (scalarLength(trimText(label)) > 48) return "关系说法最多 48 字。";
  return null;
}

/** The review count: open items up to the chapter, less those only waiting to be adopted. */
export function reviewCount(
  read: RelationsRead,
  byId: Map<number, RelationChapter>,
  ordinal: number | null,
  latestSelected: boolean,
  focusKey: string | null,
): number {
  let n = 0;
  const counts = read.counts?.pendingCounts;
  for (const [chapterId, count] of counts ?? []) {
    const at = byId.get(chapterId)?.ordinal;
    if (ordinal === null || (at !== undefined && at <= ordinal)) n += count;
  }
  for (const item of counts ? [] : read.pending) {
    if (item.ignored || item.optional) continue;
    if (item.adoptable && item.evidence.conflict === undefined && item.reason === "已找到依据，待采用") continue;
    const at = byId.get(item.evidence.chapterId)?.ordinal;
    if (ordinal !== null && (at === undefined || at > ordinal)) continue;
    n++;
  }
  if (latestSelected)
    n += read.undated.filter(
      (u) => u.factOrdinal === undefined && u.planOrdinal === undefined && (focusKey === null || u.from.key === focusKey || u.to?.key === focusKey),
    ).length;
  return n;
}

/** Whether there is something set aside to look over: ignored or optional evidence, or undated entries that name a chapter. */
export const hasRecords = (read: RelationsRead) =>
  (read.counts ? read.counts.pendingSetAside > 0 : read.pending.some((p) => p.ignored || p.optional)) ||
  read.undated.some((u) => u.factOrdinal !== undefined || u.planOrdinal !== undefined);

/** The undated entries in the review list's three groups, each with its heading and note. */
export function undatedGroups(undated: RelationsRead["undated"]) {
  const groups: { title: string; note: string; entries: RelationsRead["undated"] }[] = [
    { title: "设定已记", note: "未标起始章", entries: undated.filter((u) => u.factOrdinal === undefined && u.planOrdinal === undefined) },
    { title: "关系概括", note: "随章变化", entries: undated.filter((u) => u.factOrdinal !== undefined) },
    { title: "关系计划", note: "未指定另一位人物", entries: undated.filter((u) => u.factOrdinal === undefined && u.planOrdinal !== undefined) },
  ];
  return groups.filter((g) => g.entries.length > 0);
}
