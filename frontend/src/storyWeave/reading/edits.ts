// Edits of the reading order as plans on plain data: each answers the new
// parts with the text to report, a refusal text, or nothing when the edit
// would change nothing. The zone applies a plan inside one operation.
import { AXIS_CAPACITY, DEFAULT_PART_SIZE, DEFAULT_TELLING_SPAN, type IdKind, type Occurrence, type Part } from "../model/types";
import { factName, partName, unitName, type NamedFact } from "./names";
import { insertWithUnits, laidOutPart, planRemoval, sourcesOfTelling, type SourceFact } from "./order";

export type ReadingFact = NamedFact & SourceFact;

export interface ReadingContext {
  parts: Part[];
  events: Map<string, ReadingFact>;
  /** "章", or "集" for a screenplay draft. */
  unit: string;
  newId(kind: IdKind): string;
}

export type EditPlan = { parts: Part[]; report: string; selected?: string[] } | { error: string } | null;

/** Where a drop lands in the reading order. */
export interface DropTarget {
  /** Index of the part, or where a new part goes. */
  partIndex: number;
  newPart?: boolean;
  /** Index among the part's tellings, the moving ones left out. */
  index: number;
  /** Chapter inside the part, counted from 0; null when none. */
  hint: number | null;
  /** undefined: the planner picks; null: the group without unit. */
  unitId?: string | null;
  /** The pointer is on another chapter row than the telling. */
  otherRow?: boolean;
}

const replacePart = (parts: Part[], i: number, part: Part) => parts.map((p, k) => (k === i ? part : p));

/** The least chapters a part needs: the last chapter its laid-out tellings reach. */
export function partMinimum(part: Part): number {
  return Math.max(1, ...laidOutPart(part).occurrences.map((t) => t.from + t.span));
}

/** The chapters a part may take: the capacity less every other sized part. */
export function chaptersAvailable(parts: Part[], index: number): number {
  return AXIS_CAPACITY - parts.reduce((sum, p, i) => sum + (i === index ? 0 : (p.chapters ?? 0)), 0);
}

function newTellings(ctx: ReadingContext, factId: string): Occurrence[] {
  return sourcesOfTelling(ctx.events, factId).map((source) => ({
    id: ctx.newId("occ"),
    factId: source,
    unitId: null,
    from: 0,
    span: DEFAULT_TELLING_SPAN,
    note: "",
    beats: [],
  }));
}

/** Tells an event (or scene) at a drop: into a part, or into a new part made for it. */
export function tellEvent(ctx: ReadingContext, factId: string, target: DropTarget): EditPlan {
  const added = newTellings(ctx, factId);
  if (added.length === 0) return null;
  let parts = ctx.parts;
  let partIndex = target.partIndex;
  if (target.newPart) {
    const size = Math.max(DEFAULT_PART_SIZE, DEFAULT_TELLING_SPAN * added.length);
    if (size > chaptersAvailable(parts, -1)) return { error: `全书剩余${ctx.unit}数不足，无法新建${size}${ctx.unit}的篇章。` };
    partIndex = Math.max(0, Math.min(partIndex, parts.length));
    const created: Part = { id: ctx.newId("part"), title: "", chapters: size, units: [], occurrences: [] };
    parts = [...parts.slice(0, partIndex), created, ...parts.slice(partIndex)];
  }
  const part = parts[partIndex];
  if (!part) return null;
  const index = target.newPart ? 0 : target.index;
  const plan = insertWithUnits(part, added, index, { unitId: target.unitId, hint: target.hint, limit: null, fresh: true });
  if (!plan) return { error: `《${partName(part)}》的${laidOutPart(part).chapters}${ctx.unit}放不下这次讲述。` };
  const first = plan.tellings[plan.index];
  const unit = part.units.find((u) => u.id === first.unitId);
  const location = unit ? `「${unitName(unit)}」` : `《${partName(part)}》`;
  const what = added.length === 1 ? "一次讲述" : `${added.length} 个子事件`;
  return {
    parts: replacePart(parts, partIndex, { ...part, occurrences: plan.tellings }),
    report: `已在${location}安排${what}。`,
    selected: added.map((t) => t.id),
  };
}

/** Where each telling is: part index and index in that part. */
function locate(parts: Part[], id: string): { part: number; index: number } | null {
  for (let p = 0; p < parts.length; p++) {
    const index = parts[p].occurrences.findIndex((t) => t.id === id);
    if (index >= 0) return { part: p, index };
  }
  return null;
}

/** Moves one or several tellings to a drop target, keeping their old order. */
export function moveTellings(ctx: ReadingContext, ids: string[], target: DropTarget): EditPlan {
  const found = ids.map((id) => ({ id, at: locate(ctx.parts, id) })).filter((x) => x.at !== null) as { id: string; at: { part: number; index: number } }[];
  if (found.length === 0 || target.newPart) return null;
  found.sort((a, b) => a.at.part - b.at.part || a.at.index - b.at.index);
  const single = found.length === 1;
  const moving = new Set(found.map((x) => x.id));
  const records = found.map((x) => ctx.parts[x.at.part].occurrences[x.at.index]);
  const targetPart = ctx.parts[target.partIndex];
  if (!targetPart) return null;
  const inTarget = found.filter((x) => x.at.part === target.partIndex);
  const oldIndex = inTarget.length > 0 ? inTarget[0].at.index : undefined;
  const first = records[0];
  const hintOutside = target.hint !== null && (target.hint < first.from || target.hint > first.from + first.span - 1);
  const isLast = single && oldIndex !== undefined && oldIndex === targetPart.occurrences.length - 1;
  const repositioned =
    oldIndex !== undefined &&
    target.hint !== null &&
    (single ? (target.otherRow || isLast) && hintOutside : inTarget.length === found.length && !!target.otherRow);
  const sameUnit = target.unitId === undefined || target.unitId === first.unitId;
  if (single && oldIndex === target.index && sameUnit && !repositioned) return null;
  const parts = ctx.parts.map((p) => (p.occurrences.some((t) => moving.has(t.id)) ? { ...p, occurrences: planRemoval(p, moving) } : p));
  const plan = insertWithUnits(parts[target.partIndex], records, target.index, {
    unitId: target.unitId,
    hint: target.hint,
    limit: null,
    fresh: false,
    oldIndex,
    repositioned,
  });
  const unit = ctx.unit;
  if (!plan) {
    return { error: single ? `目标篇章的可用${unit}数不足，无法保留这次讲述的占${unit}。` : `目标篇章的可用${unit}数不足，无法保留整组讲述的占${unit}。` };
  }
  const placed = plan.tellings[plan.index];
  const unchanged = oldIndex !== undefined && plan.index === oldIndex && placed.unitId === first.unitId && (!repositioned || placed.from === first.from);
  const next = replacePart(parts, target.partIndex, { ...parts[target.partIndex], occurrences: plan.tellings });
  if ((single && unchanged) || JSON.stringify(next) === JSON.stringify(ctx.parts)) return null;
  const name = partName(targetPart);
  return {
    parts: next,
    report: single ? `已移到《${name}》的第${plan.index + 1}个位置。` : `已将 ${found.length} 次讲述移到《${name}》。`,
    selected: found.map((x) => x.id),
  };
}

/** Moves a part to another place among the parts (index counted before removal). */
export function movePart(ctx: ReadingContext, from: number, to: number): EditPlan {
  const part = ctx.parts[from];
  if (!part) return null;
  const rest = ctx.parts.filter((_, i) => i !== from);
  const at = Math.max(0, Math.min(to > from ? to - 1 : to, rest.length));
  if (at === from) return null;
  return { parts: [...rest.slice(0, at), part, ...rest.slice(at)], report: `《${partName(part)}》已移到第${at + 1}篇。` };
}

/** Removes tellings from the reading order; later ones close up. */
export function removeTellings(ctx: ReadingContext, ids: string[]): EditPlan {
  const gone = new Set(ids);
  if (!ctx.parts.some((p) => p.occurrences.some((t) => gone.has(t.id)))) return null;
  const parts = ctx.parts.map((p) => (p.occurrences.some((t) => gone.has(t.id)) ? { ...p, occurrences: planRemoval(p, gone) } : p));
  return { parts, report: "已从讲述顺序移除，可撤销。" };
}

export function removePart(ctx: ReadingContext, index: number): EditPlan {
  if (!ctx.parts[index]) return null;
  return { parts: ctx.parts.filter((_, i) => i !== index), report: "已从讲述顺序移除，可撤销。" };
}

/** The texts that ask before a part goes. */
export function partRemovalTexts(part: Part): { question: string; detail: string; inspectorNote: string | null } {
  const units = part.units.length;
  const tellings = part.occurrences.length;
  return {
    question: `删除「${partName(part)}」？`,
    detail: `将删除这个篇章、篇章概况及其中的 ${units} 个情节段和 ${tellings} 次讲述。原事件会保留。`,
    inspectorNote: units + tellings > 0 ? `将移除本篇的 ${units} 个情节段和 ${tellings} 次讲述及其情节。原事件会保留。` : null,
  };
}

export function addUnit(ctx: ReadingContext, partIndex: number, name: string): EditPlan {
  const title = name.trim();
  if (!title) return { error: "请输入名称。" };
  const part = ctx.parts[partIndex];
  if (!part) return null;
  const id = ctx.newId("unit");
  return {
    parts: replacePart(ctx.parts, partIndex, { ...part, units: [...part.units, { id, title }] }),
    report: `已在《${partName(part)}》建立「${title}」。`,
    selected: [id],
  };
}

/** What deleting a unit does to its tellings, said before the button. */
export function unitRemovalNote(part: Part, unitId: string): string | null {
  const count = part.occurrences.filter((t) => t.unitId === unitId).length;
  if (count === 0) return null;
  const next = part.units[part.units.findIndex((u) => u.id === unitId) + 1];
  return `${count} 次讲述将按原顺序移入「${unitName(next)}」。`;
}

/** Deletes a unit; its tellings join the next unit, or no unit after the last. */
export function deleteUnit(ctx: ReadingContext, partIndex: number, unitId: string): EditPlan {
  const part = ctx.parts[partIndex];
  const at = part?.units.findIndex((u) => u.id === unitId) ?? -1;
  if (at < 0) return null;
  const nextId = part.units[at + 1]?.id ?? null;
  const occurrences = part.occurrences.map((t) => (t.unitId === unitId ? { ...t, unitId: nextId } : t));
  return {
    parts: replacePart(ctx.parts, partIndex, { ...part, units: part.units.filter((u) => u.id !== unitId), occurrences }),
    report: "已从讲述顺序移除，可撤销。",
  };
}

/** The name of a telling as the reading zone shows it. */
export const tellingName = (ctx: ReadingContext, telling: Occurrence) => factName(ctx.events, telling.factId);
