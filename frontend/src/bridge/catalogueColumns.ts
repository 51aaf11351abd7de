// The catalogue as list_catalogue_columns answers it: the volumes and their
// chapters of list_volumes, a plain array per field, a fifth of the bytes
// on a book of ten thousand chapters and no object per chapter for the JSON
// reader to build. Every column is checked before a chapter is made, so a
// malformed answer is refused whole with a clear text instead of drawing
// half a catalogue.
import type { CatalogueChapter, CatalogueVolume, ChangeStatus, ScriptSceneRef } from "./wireChapters";

export interface CatalogueColumns {
  /** Each volume (id null for "未分卷") and how many of the chapters, in order, are its. */
  volumes: { id: number | null; title: string; count: number }[];
  /** Each id less the one before (the first as it is). */
  ids: number[];
  titles: string[];
  wordCounts: number[];
  /** One digit a chapter: 0 new, 1 modified, 2 clean. */
  statuses: string;
  /** The arc id, 0 for none. */
  arcIds: number[];
  /** [index, volume id]: chapters of "未分卷" whose row names a volume that is gone. */
  strays: [number, number | null][];
  /** The indexes of chapters with adaptations, ascending. */
  adapted: number[];
  /** Each chapter's scenes in a screenplay draft; null in a novel's. */
  scenes: ScriptSceneRef[][] | null;
}

/** More chapters than any book holds. */
const MAX_CHAPTERS = 1_000_000;
const STATUSES: ChangeStatus[] = ["new", "modified", "clean"];
const KEYS = ["volumes", "ids", "titles", "wordCounts", "statuses", "arcIds", "strays", "adapted", "scenes"];

const refusal = (what: string) => new Error(`目录数据有误（${what}），无法显示目录`);

function check(holds: boolean, what: string): asserts holds {
  if (!holds) throw refusal(what);
}

/** True when `value` is an object with exactly the members `keys`. */
function hasExactly(value: unknown, keys: readonly string[]): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((k) => Object.prototype.hasOwnProperty.call(value, k));
}

const isId = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;
const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

function readVolumes(value: unknown): CatalogueColumns["volumes"] {
  check(Array.isArray(value), "分卷");
  let total = 0;
  for (const v of value) {
    check(hasExactly(v, ["id", "title", "count"]) && (v.id === null || isId(v.id)) && typeof v.title === "string" && isCount(v.count), "分卷");
    total += v.count as number;
    check(total <= MAX_CHAPTERS, "分卷");
  }
  return value as CatalogueColumns["volumes"];
}

/** `value` as an array of `total` entries, else refused naming `what`. */
function column<T>(value: unknown, total: number, what: string): T[] {
  check(Array.isArray(value) && value.length === total, what);
  return value as T[];
}

/** The volume index of each chapter, by the volumes' counts. */
function volumeIndexes(volumes: CatalogueColumns["volumes"], total: number): number[] {
  const out = new Array<number>(total);
  let at = 0;
  volumes.forEach((v, n) => out.fill(n, at, (at += v.count)));
  return out;
}

function readStrays(value: unknown, volumes: CatalogueColumns["volumes"], total: number): Map<number, number | null> {
  check(Array.isArray(value), "未分卷章节");
  const volumeOf = value.length > 0 ? volumeIndexes(volumes, total) : [];
  const strays = new Map<number, number | null>();
  let last = -1;
  for (const s of value) {
    check(Array.isArray(s) && s.length === 2 && Number.isInteger(s[0]) && s[0] > last && s[0] < total, "未分卷章节");
    check(volumes[volumeOf[s[0]]].id === null && (s[1] === null || isId(s[1])), "未分卷章节");
    strays.set(s[0], s[1]);
    last = s[0];
  }
  return strays;
}

function readAdapted(value: unknown, total: number): number[] {
  check(Array.isArray(value), "改编标记");
  let last = -1;
  for (const at of value) {
    check(Number.isInteger(at) && at > last && at < total, "改编标记");
    last = at;
  }
  return value as number[];
}

const isScene = (s: unknown) => hasExactly(s, ["id", "title"]) && typeof s.id === "string" && typeof s.title === "string";

function readScenes(value: unknown, total: number): ScriptSceneRef[][] | null {
  if (value === null) return null;
  const scenes = column<unknown>(value, total, "场景");
  for (const list of scenes) check(Array.isArray(list) && list.every(isScene), "场景");
  return scenes as ScriptSceneRef[][];
}

/** Each id from its step, refused unless every one is a positive whole number and none comes twice. */
function readIds(steps: unknown[]): number[] {
  const ids = new Array<number>(steps.length);
  let [id, rising] = [0, true];
  for (let i = 0; i < steps.length; i++) {
    const step = steps[i];
    check(Number.isSafeInteger(step), "章节编号");
    rising &&= (step as number) > 0;
    id += step as number;
    check(Number.isSafeInteger(id) && id > 0, "章节编号");
    ids[i] = id;
  }
  // Ids that only rise cannot repeat; the catalogue's order often does not.
  check(rising || new Set(ids).size === ids.length, "章节编号");
  return ids;
}

/** The volumes of `answer`, with every chapter as list_volumes lists it; throws a clear text unless every column is whole and agrees. */
export function unpackCatalogue(answer: unknown): CatalogueVolume[] {
  check(hasExactly(answer, KEYS), "字段");
  const volumes = readVolumes(answer.volumes);
  const total = volumes.reduce((sum, v) => sum + v.count, 0);
  const ids = readIds(column<unknown>(answer.ids, total, "章节编号"));
  const titles = column<unknown>(answer.titles, total, "章名");
  const words = column<unknown>(answer.wordCounts, total, "字数");
  const statuses = answer.statuses;
  check(typeof statuses === "string" && statuses.length === total, "修改状态");
  const arcs = column<unknown>(answer.arcIds, total, "情节线");
  const strays = readStrays(answer.strays, volumes, total);
  const adapted = readAdapted(answer.adapted, total);
  const scenes = readScenes(answer.scenes, total);

  // One pass checks and builds each chapter: this runs before the first
  // frame, mostly before the script is compiled, and every loop costs.
  const made: CatalogueChapter[] = new Array(total);
  let index = 0;
  const listed = volumes.map((v) => {
    const chapters: CatalogueChapter[] = new Array(v.count);
    for (let n = 0; n < v.count; n++, index++) {
      const title = titles[index];
      const wordCount = words[index];
      const status = statuses.charCodeAt(index) - 48;
      const arc = arcs[index];
      check(typeof title === "string", "章名");
      check(isCount(wordCount), "字数");
      check(status >= 0 && status <= 2, "修改状态");
      check(isCount(arc), "情节线");
      const chapter: CatalogueChapter = { id: ids[index], volumeId: v.id, title, wordCount, changeStatus: STATUSES[status], arcId: arc === 0 ? null : arc };
      if (scenes) chapter.scriptScenes = scenes[index];
      chapters[n] = made[index] = chapter;
    }
    return { id: v.id, title: v.title, chapters };
  });
  for (const [at, volumeId] of strays) made[at].volumeId = volumeId;
  for (const at of adapted) made[at].hasAdaptations = true;
  return listed;
}
