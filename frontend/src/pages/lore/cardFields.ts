import type { CatalogueVolume, EntityField } from "../../bridge/api";
import schemaText from "./entity-schema.json";

/**
 * The card editor's view of a card's text fields as plain data: the built-in
 * field catalogue, the chapters of the draft with its frontier, the grouping
 * of field rows into lines, and which row of a line holds at the frontier.
 * Nothing here touches the page, so each rule is tested on its own.
 */

export interface FieldDef {
  key: string;
  /** Empty for a text field; otherwise the types a link may point at. */
  link: string[];
  labelHint: string;
  /** Fields of the target type that record the same fact from the other side. */
  inverse: string[];
  changes: boolean;
  single: boolean;
}

function readCatalogue(raw: Record<string, unknown>): Map<string, FieldDef[]> {
  const types = new Map<string, FieldDef[]>();
  for (const [type, defs] of Object.entries(raw)) {
    if (type.startsWith("_") || !Array.isArray(defs)) continue;
    types.set(
      type,
      defs.map((d: Partial<FieldDef> & { key: string }) => ({
        key: d.key,
        link: d.link ?? [],
        labelHint: d.labelHint ?? "",
        inverse: d.inverse ?? [],
        changes: d.changes ?? false,
        single: d.single ?? false,
      })),
    );
  }
  return types;
}

const CATALOGUE = readCatalogue(schemaText as Record<string, unknown>);
const NONE: readonly FieldDef[] = [];

/** The built-in fields of a type in display order; none for "other" and the author's categories. */
export const schemaFields = (type: string): readonly FieldDef[] => CATALOGUE.get(type) ?? NONE;
export const plainFields = (type: string) => schemaFields(type).filter((d) => d.link.length === 0);
export const linkFields = (type: string) => schemaFields(type).filter((d) => d.link.length > 0);

/** One chapter of the draft in reading order; its position counts from 1. */
export interface TimelineChapter {
  id: number;
  title: string;
  wordCount: number;
  position: number;
}

/** The draft's chapters and the frontier: the position of the last chapter with words (0 when none). */
export interface Timeline {
  chapters: TimelineChapter[];
  positions: ReadonlyMap<number, number>;
  frontier: number;
  /** The chapter at the frontier, or null when no chapter has words. */
  frontierChapter: number | null;
}

export function timelineOf(volumes: readonly CatalogueVolume[]): Timeline {
  const chapters = volumes.flatMap((v) => v.chapters).map((c, i) => ({ id: c.id, title: c.title, wordCount: c.wordCount, position: i + 1 }));
  let frontier = 0;
  let frontierChapter: number | null = null;
  for (const c of chapters)
    if (c.wordCount > 0) {
      frontier = c.position;
      frontierChapter = c.id;
    }
  return { chapters, positions: new Map(chapters.map((c) => [c.id, c.position])), frontier, frontierChapter };
}

/** A dated row starts at its from chapter's position; undated rows, and rows whose chapter is gone, at 0. */
export function startOf(fromChapter: number | null | undefined, timeline: Timeline | null): number {
  if (fromChapter === null || fromChapter === undefined) return 0;
  return timeline?.positions.get(fromChapter) ?? 0;
}

/** Whether a row starting at `fromChapter` and ending at `untilChapter` holds at the frontier. */
export function holdsAtFrontier(fromChapter: number | null | undefined, untilChapter: number | null | undefined, timeline: Timeline | null): boolean {
  // Before the chapters are known every row counts as holding, so the latest row shows.
  if (!timeline) return true;
  if (startOf(fromChapter, timeline) > timeline.frontier) return false;
  if (untilChapter === null || untilChapter === undefined) return true;
  const end = timeline.positions.get(untilChapter);
  return end === undefined || end > timeline.frontier;
}

/** Among rows, the one that holds at the frontier: the greatest start wins, the later row on a tie. */
export function heldIndex<T extends { fromChapter: number | null; untilChapter: number | null }>(
  rows: readonly T[],
  indices: readonly number[],
  timeline: Timeline | null,
): number | null {
  let best: number | null = null;
  let bestStart = -1;
  for (const i of indices) {
    const row = rows[i];
    if (!holdsAtFrontier(row.fromChapter, row.untilChapter, timeline)) continue;
    const start = startOf(row.fromChapter, timeline);
    if (start >= bestStart) {
      best = i;
      bestStart = start;
    }
  }
  return best;
}

/** A field line: the rows of one trimmed key with the same number within their from chapter. */
export interface FieldGroup {
  key: string;
  occurrence: number;
  /** Indices into the field list, in list order. */
  rows: number[];
}

export const groupId = (key: string, occurrence: number) => `${key}\u0000${occurrence}`;

/** The card's field lines in the order of their first rows. */
export function fieldGroups(fields: readonly EntityField[]): FieldGroup[] {
  const counts = new Map<string, number>();
  const groups = new Map<string, FieldGroup>();
  fields.forEach((f, i) => {
    const key = f.key.trim();
    // Rows without a name all count as one from chapter.
    const slot = `${key}\u0000${key === "" ? "" : (f.fromChapter ?? "")}`;
    const occurrence = counts.get(slot) ?? 0;
    counts.set(slot, occurrence + 1);
    const id = groupId(key, occurrence);
    const group = groups.get(id);
    if (group) group.rows.push(i);
    else groups.set(id, { key, occurrence, rows: [i] });
  });
  return [...groups.values()];
}

/** The value a line shows: its row that holds at the frontier, or empty. */
export function groupValue(fields: readonly EntityField[], group: FieldGroup | undefined, timeline: Timeline | null): { index: number | null; value: string } {
  if (!group) return { index: null, value: "" };
  const index = heldIndex(fields, group.rows, timeline);
  return { index, value: index === null ? "" : fields[index].value };
}

/**
 * Typing into a line changes its row that holds; when none holds a row is
 * added, from the frontier chapter when the line already has an undated row
 * (which has ended), so the ended value stays as it was.
 */
export function setGroupValue(
  fields: readonly EntityField[],
  group: FieldGroup | undefined,
  key: string,
  value: string,
  timeline: Timeline | null,
): EntityField[] {
  const { index } = groupValue(fields, group, timeline);
  if (index !== null) return fields.map((f, i) => (i === index ? { ...f, value } : f));
  const rows = group?.rows ?? [];
  const undated = rows.some((i) => fields[i].fromChapter === null);
  const row: EntityField = { key, value, fromChapter: undated ? (timeline?.frontierChapter ?? null) : null, untilChapter: null };
  const after = rows.length > 0 ? rows[rows.length - 1] + 1 : fields.length;
  return [...fields.slice(0, after), row, ...fields.slice(after)];
}

/** Points every row of a line whose from chapter is gone at another chapter. */
export function setGroupStart(fields: readonly EntityField[], index: number, chapterId: number): EntityField[] {
  return fields.map((f, i) => (i === index ? { ...f, fromChapter: chapterId } : f));
}

/** Characters as the author counts them, not UTF-16 units. */
export const charCount = (text: string) => [...text].length;

/** A name is taken when it is a built-in field of the type or the trimmed key of any row of the card. */
export function nameTaken(name: string, type: string, fields: readonly EntityField[]): boolean {
  const trimmed = name.trim();
  return schemaFields(type).some((d) => d.key === trimmed) || fields.some((f) => f.key.trim() === trimmed);
}

export interface FieldSections {
  /** One line per built-in text field, in catalogue order, bound to occurrence 0 of its key. */
  builtIn: { def: FieldDef; group: FieldGroup | undefined }[];
  /** The remaining lines, in the order of their first rows. */
  own: FieldGroup[];
}

export function fieldSections(type: string, fields: readonly EntityField[]): FieldSections {
  const groups = fieldGroups(fields);
  const byId = new Map(groups.map((g) => [groupId(g.key, g.occurrence), g]));
  const builtIn = plainFields(type).map((def) => ({ def, group: byId.get(groupId(def.key, 0)) }));
  const bound = new Set(builtIn.map((b) => groupId(b.def.key, 0)));
  return { builtIn, own: groups.filter((g) => !bound.has(groupId(g.key, g.occurrence))) };
}

/** Example values shown in an empty built-in field. */
const EXAMPLES: Record<string, Record<string, string>> = {
  person: { 身份: "如青云宗外门弟子", 角色定位: "如女主、重要配角", 年龄: "如十七岁", 外貌: "如左眉有一道疤", 性格: "如嘴硬心软" },
  place: { 位置: "如青云山北麓", 特点: "如终年积雪" },
  item: { 用途: "如能照见人心", 来历: "如祖传之物" },
  ability: { 效果: "如三息内隐去身形", 代价: "如耗尽半数灵力", 等级: "如第三层" },
  faction: { 宗旨: "如守护一方百姓" },
  rule: { 内容: "如门内弟子不得私斗", 适用范围: "如青云宗全体弟子", 代价: "如犯一次就逐出山门", 例外: "如生死关头" },
};

export const placeholderOf = (type: string, key: string) => EXAMPLES[type]?.[key] ?? "写点什么";
