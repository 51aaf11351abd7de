// The rules of the "编辑当前关系" dialog: who can be chosen, which keyframe
// the form shows, what its buttons read and what a save or a removal sends.
import type { EntitySummary } from "../../../bridge/wireLore";
import type {
  Affinity,
  LinkRow,
  RelationAuthorEdit,
  RelationCastEntry,
  RelationEditOptions,
  RelationPairState,
  RelationPersonRef,
} from "../../../bridge/wireRelations";
import { scalarLength, trimText } from "../relationModel";

export interface PersonChoice {
  key: string;
  entityId: number | null;
  name: string;
  label: string;
}

/** The page's people and every person card, each once; a name that occurs twice says which one it is. */
export function personChoices(people: readonly RelationCastEntry[], cards: readonly EntitySummary[]): PersonChoice[] {
  const all: Omit<PersonChoice, "label">[] = people.map((p) => ({ key: p.key, entityId: p.entityId, name: p.name }));
  const known = new Set(people.flatMap((p) => (p.entityId === null ? [] : [p.entityId])));
  for (const card of cards) if (card.type === "person" && !known.has(card.id)) all.push({ key: `person:${card.id}`, entityId: card.id, name: card.name });
  const count = new Map<string, number>();
  for (const p of all) count.set(p.name, (count.get(p.name) ?? 0) + 1);
  return all.map((p) => ({
    ...p,
    label: count.get(p.name)! === 1 ? p.name : p.entityId === null ? `${p.name}（正文称呼）` : `${p.name}（人物卡 ${p.entityId}）`,
  }));
}

export const pairOfChoices = (pairs: readonly RelationPairState[], a: PersonChoice, b: PersonChoice) =>
  pairs.find((p) => (p.a.key === a.key && p.b.key === b.key) || (p.a.key === b.key && p.b.key === a.key)) ?? null;

export interface EditTarget {
  actors: [RelationPersonRef, RelationPersonRef];
  names: Map<number, string>;
  bothCards: boolean;
  /** The author keyframe at the chosen chapter, and the one without chapter. */
  atChapter: RelationAuthorEdit | null;
  opening: RelationAuthorEdit | null;
}

export function editTarget(
  a: PersonChoice | RelationCastEntry,
  b: PersonChoice | RelationCastEntry,
  pair: RelationPairState | null,
  chapterId: number | null,
): EditTarget {
  const edits = pair?.authorEdits ?? [];
  const names = new Map<number, string>();
  for (const p of [a, b]) if (p.entityId !== null) names.set(p.entityId, p.name);
  return {
    actors: [
      { entityId: a.entityId, name: a.name },
      { entityId: b.entityId, name: b.name },
    ],
    names,
    bothCards: a.entityId !== null && b.entityId !== null,
    atChapter: chapterId === null ? null : (edits.find((e) => e.chapterId === chapterId) ?? null),
    opening: edits.find((e) => e.chapterId === null) ?? null,
  };
}

const hasLinks = (edit: RelationAuthorEdit | null): edit is RelationAuthorEdit & { links: LinkRow[] } => (edit?.links?.length ?? 0) > 0;

/** The save button of the position without chapter. */
export function openingSaveLabel(t: EditTarget): "保存开篇关系" | "应用到全局" {
  if (t.opening) return hasLinks(t.opening) ? "保存开篇关系" : "应用到全局";
  return t.bothCards ? "保存开篇关系" : "应用到全局";
}

export const openingRemoveLabel = (t: EditTarget) => (hasLinks(t.opening) ? "移除开篇节点" : "取消全局关系");

export function scopeNotes(t: EditTarget, chapterChosen: boolean, unit: string): string[] {
  const notes: string[] = [];
  if (chapterChosen) notes.push(`从本${unit}起沿用到下一次关系变化或人物卡设定的结束${unit}。`);
  if (t.opening && hasLinks(t.opening)) notes.push(`开篇关系从第一${unit}生效，沿用到下一次关系变化。`);
  else if (t.opening) notes.push(`全局关系为「${t.opening.label}」。`);
  return notes;
}

/** The form: a plain label, or one label per card link, as typed. */
export interface EditForm {
  label: string;
  linkLabels: Record<number, string>;
  affinity: Affinity | "";
}

export function formOf(edit: RelationAuthorEdit | null): EditForm {
  return {
    label: edit?.label ?? "",
    linkLabels: Object.fromEntries((edit?.links ?? []).map((l) => [l.id, l.label])),
    affinity: edit?.affinity ?? "",
  };
}

/** "关系说法最多 48 字。" when the label, or a link's label, is too long after trimming. */
export function formProblem(form: EditForm, shown: RelationAuthorEdit | null): string | null {
  const texts = hasLinks(shown) ? shown.links.map((l) => form.linkLabels[l.id] ?? l.label) : [form.label];
  return texts.some((t) => scalarLength(trimText(t)) > 48) ? "关系说法最多 48 字。" : null;
}

export interface SaveRequest {
  chapterId: number | null;
  label: string;
  affinity: Affinity | undefined;
  options: RelationEditOptions | undefined;
}

/**
 * What a save at a position sends. The form's links travel only with the
 * keyframe the form shows; another position is checked against its own links.
 */
export function saveRequest(
  t: EditTarget,
  form: EditForm,
  shown: RelationAuthorEdit | null,
  chapterId: number | null,
  focusedEntityId: number | null,
): SaveRequest {
  const target = chapterId === null ? t.opening : t.atChapter;
  const options: RelationEditOptions = {};
  let label = trimText(form.label);
  if (hasLinks(shown)) {
    label = trimText(form.linkLabels[shown.links[0].id] ?? shown.links[0].label);
    if (target === shown) {
      options.expectedLinks = shown.links;
      const changed = shown.links.filter((l) => trimText(form.linkLabels[l.id] ?? l.label) !== l.label);
      if (changed.length > 0) options.labels = changed.map((l) => ({ id: l.id, label: trimText(form.linkLabels[l.id]) }));
    }
  }
  if (target !== shown && hasLinks(target)) options.expectedLinks = target.links;
  if (focusedEntityId !== null) options.focusedEntityId = focusedEntityId;
  return { chapterId, label, affinity: form.affinity === "" ? undefined : form.affinity, options: Object.keys(options).length > 0 ? options : undefined };
}

/** A link's row in the form: "{other}是{holder}的" and whether its label is still the AI's. */
export function linkLine(link: LinkRow, names: Map<number, string>, typed: string | undefined) {
  return {
    lead: `${names.get(link.targetId) ?? "?"}是${names.get(link.entityId) ?? "?"}的`,
    inferred: link.relationBasis === "inferred" && (typed ?? link.label) === link.label,
  };
}
