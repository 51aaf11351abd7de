import type { ChapterEntry, Delta, FactRow, Patch, Plan, TimelineEntity, TimelineLane, TimelineSegment } from "../../bridge/wireFacts";
import { placed, planOrdinal, type Ordinals, type Units } from "./timelineModel";

/**
 * The patches that the page's edits send, built from what the page shows:
 * every before is the row exactly as answered, so a row changed elsewhere
 * meanwhile is refused rather than overwritten.
 */

export interface ChapterRef {
  chapterId: number | null;
  ordinal: number | null;
}

/** The nth chapter of the answer, or the bare ordinal for a chapter not there yet. */
export function chapterRef(n: number, chapters: readonly ChapterEntry[]): ChapterRef {
  const chapter = chapters[n - 1];
  return chapter ? { chapterId: chapter.id, ordinal: null } : { chapterId: null, ordinal: n };
}

export interface EditStep {
  patch: Patch;
  toast: string;
}

/** Where a dragged marker would land, as the label that follows it. */
export function dragLabel(n: number, frontier: number, isPlan: boolean, u: Units): string {
  if (!isPlan && n > frontier) return `改为计划？第 ${n} ${u.unit}`;
  if (n === 0) return "移到开头";
  return `移到第 ${n} ${u.unit}`;
}

/** Lowest place a marker may be dropped: plans never go to the beginning. */
export const lowestDrop = (isPlan: boolean) => (isPlan ? 1 : 0);

/**
 * A fact's start marker dropped on chapter n: at or before the frontier it
 * starts there (the beginning at 0) with the moved mark cleared; beyond it the
 * fact becomes a plan for that chapter in the same patch.
 */
export function moveFact(segment: TimelineSegment, n: number, frontier: number, chapters: readonly ChapterEntry[], u: Units): EditStep | null {
  const before = segment.row;
  if (n <= frontier) {
    const fromChapter = n === 0 ? null : (chapters[n - 1]?.id ?? null);
    if (n > 0 && fromChapter === null) return null;
    if (fromChapter === before.fromChapter && !before.moved) return null;
    const after: FactRow = { ...before, fromChapter, moved: false };
    const toast = segment.evidence ? `移动后不再关联「${segment.evidence.chapterTitle}」原句` : `已移动「${segment.value}」`;
    return { patch: { facts: [{ before, after }], plans: [] }, toast };
  }
  const plan: Plan = {
    id: null,
    entityId: before.entityId,
    key: before.key,
    value: before.value,
    targetId: before.targetId,
    action: "set",
    ...chapterRef(n, chapters),
    note: before.note ?? "",
    weaveRef: null,
    ...(before.color ? { color: before.color } : {}),
  };
  return { patch: { facts: [{ before, after: null }], plans: [{ before: null, after: plan }] }, toast: `已改为第 ${n} ${u.unit}的计划` };
}

/** A plan dragged to chapter n takes that chapter's reference. */
export function movePlan(plan: Plan, n: number, chapters: readonly ChapterEntry[], u: Units): EditStep | null {
  if (n < 1) return null;
  const ref = chapterRef(n, chapters);
  if (ref.chapterId === plan.chapterId && ref.ordinal === plan.ordinal) return null;
  return { patch: { facts: [], plans: [{ before: plan, after: { ...plan, ...ref } }] }, toast: `计划已移到第 ${n} ${u.unit}` };
}

export const deleteFact = (segment: TimelineSegment): EditStep => ({
  patch: { facts: [{ before: segment.row, after: null }], plans: [] },
  toast: "已删除这次变化",
});

export const deletePlan = (plan: Plan): EditStep => ({ patch: { facts: [], plans: [{ before: plan, after: null }] }, toast: "已删除计划" });

/** A plan put off by some chapters. */
export function delayPlan(plan: Plan, by: number, at: number, chapters: readonly ChapterEntry[]): EditStep {
  return { patch: { facts: [], plans: [{ before: plan, after: { ...plan, ...chapterRef(at + by, chapters) } }] }, toast: "已更新计划" };
}

/** A card that a link fact may point to. */
export interface CardChoice {
  id: number;
  name: string;
  type: string;
}

export const LINK_CHOICES = 50;

/**
 * The cards offered for a link's target: of an allowed type (any when the key
 * names none), never the card itself, matching the search, at most
 * LINK_CHOICES of them with the current target always kept; `more` counts the
 * matches left out.
 */
export function linkChoices(cards: readonly CardChoice[], allowed: readonly string[] | null, selfId: number, query: string, current: number | null) {
  const q = query.trim().toLowerCase();
  const shown: CardChoice[] = [];
  let more = 0;
  let currentCard: CardChoice | null = null;
  for (const c of cards) {
    if (c.id === current) currentCard = c;
    if (c.id === selfId || (allowed && !allowed.includes(c.type))) continue;
    if (q && !c.name.toLowerCase().includes(q)) continue;
    if (shown.length < LINK_CHOICES) shown.push(c);
    else if (c.id !== current) more += 1;
  }
  if (currentCard && !shown.includes(currentCard)) shown.unshift(currentCard);
  return { shown, more };
}

/**
 * The end chapter typed for a multi link: blank lasts on, otherwise a written
 * chapter at or after the start. Answers its chapter id, or null for 持续.
 */
export function untilChoice(
  text: string,
  start: number,
  frontier: number,
  chapters: readonly ChapterEntry[],
  u: Units,
): { chapterId: number | null } | { error: string } {
  const t = text.trim();
  if (!t) return { chapterId: null };
  const n = /^\d{1,5}$/.test(t) ? Number(t) : NaN;
  const chapter = Number.isInteger(n) && n >= 1 && n <= frontier && n >= start ? chapters[n - 1] : undefined;
  return chapter ? { chapterId: chapter.id } : { error: `结束的${u.unit}号要在第 ${Math.max(1, start)}–${frontier} ${u.unit}之间` };
}

/** What the fact editor holds when the author presses 保存. */
export interface FactForm {
  key: string;
  value: string;
  targetId: number | null;
  action: "set" | "end";
  /** The chapter number as typed. */
  n: string;
  untilChapter: number | null;
  /** The end chapter as typed in a multi link's field; when set it decides untilChapter. */
  untilText?: string;
  note: string;
  color: string | null;
}

/** What the editor was opened on: a card's lane (absent for a new key), and the fact or plan it edits. */
export interface FactEditTarget {
  entity: TimelineEntity;
  lane: TimelineLane | null;
  link: boolean;
  multi: boolean;
  segment: TimelineSegment | null;
  plan: Plan | null;
}

export type SaveOutcome = { error: string } | { close: true } | EditStep;

const noteOf = (note: string) => (note.trim() ? note : undefined);

function withColor<T extends { color?: string }>(row: T, color: string | null): T {
  const out = { ...row };
  delete out.color;
  if (color) out.color = color;
  return out;
}

/** A fact row keeps a note only when one was written. */
function withExtras(row: FactRow, color: string | null, note: string | undefined): FactRow {
  const out = withColor(row, color);
  delete out.note;
  if (note !== undefined) out.note = note;
  return out;
}

/**
 * The patch of one press on 保存, or the reason it cannot be saved. A plan
 * is made when a plan is edited or the chapter lies beyond the frontier.
 */
export function saveFact(
  target: FactEditTarget,
  form: FactForm,
  frontier: number,
  chapters: readonly ChapterEntry[],
  ordinals: Ordinals,
  u: Units,
): SaveOutcome {
  const key = form.key.trim();
  const text = form.n.trim();
  const n = /^\d{1,5}$/.test(text) ? Number(text) : NaN;
  const planned = target.plan !== null || n > frontier;
  if (!key || !Number.isInteger(n) || n < (planned ? 1 : 0) || n > 99999) return { error: `请填写资料项和有效${u.unit}号` };
  const { entity, segment, plan } = target;
  const lane = target.lane ?? entity.lanes.find((l) => l.key === key) ?? null;
  if (!target.lane && lane) return { error: "上面已经有了，请在原来的资料项添加变化" };
  // A person's relations are edited in the relation rows, never as a plain fact.
  if (entity.kind === "person" && key === "关系" && (!target.lane || target.link)) return { error: "人物关系请在关系里编辑" };
  if (form.untilText !== undefined && target.multi && !planned) {
    const until = untilChoice(form.untilText, n, frontier, chapters, u);
    if ("error" in until) return until;
    form = { ...form, untilChapter: until.chapterId };
  }
  if (target.link && form.targetId === null) return { error: "请选择关联对象" };
  if (!target.link && !form.value.trim()) return { error: "请填写变化后的值" };
  if (form.color !== null && !/^#[0-9a-fA-F]{6}$/.test(form.color)) return { error: "请选择有效的颜色" };
  const targetId = target.link ? form.targetId : null;
  const note = noteOf(form.note);
  const action = target.link && target.multi ? form.action : "set";

  const edited = segment?.row ?? plan;
  if (edited && edited.key === key && edited.value === form.value && edited.targetId === targetId && (!plan || !target.multi || plan.action === action)) {
    if (plan) {
      const at = planOrdinal(plan, ordinals);
      const after = withColor({ ...plan, note: form.note.trim() ? form.note : "", ...(n !== at ? chapterRef(n, chapters) : {}) }, form.color);
      if (JSON.stringify(after) === JSON.stringify(plan)) return { close: true };
      return { patch: { facts: [], plans: [{ before: plan, after }] }, toast: "已更新计划" };
    }
    if (segment) {
      if (n > frontier) return { error: `请拖动原关键帧到未来${u.unit}，将这次变化改为计划` };
      const row = segment.row;
      const moved = n !== segment.start || row.moved || !placed(segment);
      let after = withExtras({ ...row, untilChapter: form.untilChapter }, form.color, note);
      if (moved) {
        const fromChapter = n === 0 ? null : (chapters[n - 1]?.id ?? null);
        if (n > 0 && fromChapter === null) return { error: "这一章还没写，请改为计划" };
        after = { ...after, fromChapter, moved: false };
      }
      if (JSON.stringify(after) === JSON.stringify(row)) return { close: true };
      return { patch: { facts: [{ before: row, after }], plans: [] }, toast: "已更新状态条" };
    }
  }

  const creatingLane = !lane;
  const mark = (patch: Patch): Patch => (creatingLane ? { ...patch, creatingLane: true } : patch);
  if (planned) {
    const replaced = plan && planOrdinal(plan, ordinals) === n ? plan : null;
    const after = withColor<Plan>(
      {
        id: replaced?.id ?? null,
        entityId: entity.id,
        key,
        value: form.value,
        targetId,
        action,
        ...chapterRef(n, chapters),
        note: form.note.trim() ? form.note : "",
        weaveRef: plan?.weaveRef ?? null,
      },
      form.color,
    );
    const plans: Delta<Plan>[] = [{ before: replaced, after }];
    return { patch: mark({ facts: [], plans }), toast: `已记下第 ${n} ${u.unit}的计划` };
  }
  const fromChapter = n === 0 ? null : (chapters[n - 1]?.id ?? null);
  if (n > 0 && fromChapter === null) return { error: "这一章还没写，请改为计划" };
  const laneRow =
    segment && segment.start === n
      ? segment.row
      : (lane?.segments.find((s) => s.start === n && !s.warning && (!target.multi || s.row.targetId === targetId))?.row ?? null);
  const base: FactRow = laneRow ?? { entityId: entity.id, key, value: "", fromChapter: null, untilChapter: null, targetId: null, sort: -1, moved: false };
  const after = withExtras({ ...base, key, value: form.value, targetId, fromChapter, untilChapter: form.untilChapter, moved: false }, form.color, note);
  const toast = n === 0 ? "已保存从开头起的资料" : `已保存第 ${n} ${u.unit}的变化`;
  return { patch: mark({ facts: [{ before: laneRow, after }], plans: [] }), toast };
}
