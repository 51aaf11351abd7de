// The rules of the memes page and its edit form that need no component:
// labels, list texts, what a form holds and what of it differs, the stale
// notice's dismissal.
import type { MemeAuthor, MemeFieldKey, MemeFields, MemePatch, MemeScope, MemeSyncStatus, MemeView } from "../../bridge/wireMemes";

export const PAGE_SIZE = 60;
export const SEARCH_DELAY_MS = 140;
export const POLL_MS = 1000;
export const AUTOSAVE_MS = 750;
export const STALE_DAYS = 30;
export const STALE_KEY = "quillstead:meme-stale-dismissal";
export const STALE_DISMISS_MS = 2_592_000_000;
export const NEW_TITLE_POINTS = 80;

export const RISK_LABELS = ["安全", "注意", "慎用", "高敏感"];
export const riskLabel = (level: number | null | undefined) => RISK_LABELS[level ?? 0] ?? RISK_LABELS[0];

export const LEVELS = [
  { value: "off", label: "不用" },
  { value: "moderate", label: "适中" },
  { value: "open", label: "放开" },
] as const;

export const SCOPES: { label: string; scope: MemeScope; count: "visible" | "starred" | "created" | "edited" | null }[] = [
  { label: "全部", scope: "all", count: "visible" },
  { label: "收藏", scope: "starred", count: "starred" },
  { label: "我建的", scope: "created", count: "created" },
  { label: "我改过的", scope: "edited", count: "edited" },
  { label: "已隐藏", scope: "hidden", count: null },
  { label: "站点已下架", scope: "gone", count: null },
];

export const FIELD_LABELS: Record<MemeFieldKey, string> = {
  title: "标题",
  summary: "释义",
  usage: "用法",
  origin: "来源",
  other: "其他",
  aliases: "别名",
  tags: "标签",
  era: "年代",
};
/** The fields in the order the form and the comparison show them. */
export const FIELD_ORDER: MemeFieldKey[] = ["title", "summary", "usage", "origin", "other", "era", "aliases", "tags"];
const FIELD_KEYS: MemeFieldKey[] = ["title", "summary", "origin", "usage", "other", "aliases", "tags", "era"];

export const INITIAL_STATUS: MemeSyncStatus = { phase: "idle", done: 0, added: 0, changed: 0, gone: 0, message: null, failed: false };

const zhNumber = new Intl.NumberFormat("zh-CN");
export const chineseNumber = (n: number) => zhNumber.format(n);

/** A time in seconds since 1970 in the short Chinese date form; none reads "尚未". */
export function shortDate(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return "尚未";
  return new Date(seconds * 1000).toLocaleDateString("zh-CN");
}

/** Splits an alias or tag text at commas and line feeds; pieces trimmed, empty ones dropped. */
export function splitList(text: string): string[] {
  return text
    .split(/[,，、\n]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export const joinList = (list: readonly string[]) => list.join("，");

/** The title a fruitless search offers for a new entry. */
export function cutTitle(query: string): string {
  return [...query.trim()].slice(0, NEW_TITLE_POINTS).join("");
}

/** What the edit form holds: the texts as typed. */
export interface MemeForm {
  title: string;
  summary: string;
  origin: string;
  usage: string;
  other: string;
  era: string;
  aliasText: string;
  tagText: string;
  note: string;
  risk: number | null;
}

export function formFromEntry(entry: MemeView): MemeForm {
  return {
    title: entry.title,
    summary: entry.summary,
    origin: entry.origin,
    usage: entry.usage,
    other: entry.other,
    era: entry.era,
    aliasText: joinList(entry.aliases),
    tagText: joinList(entry.tags),
    note: entry.author.note,
    risk: entry.author.risk,
  };
}

export function emptyForm(title: string): MemeForm {
  return { title, summary: "", origin: "", usage: "", other: "", era: "", aliasText: "", tagText: "", note: "", risk: null };
}

/** The form as the fields it would store. */
export function formValues(form: MemeForm): MemeFields {
  return {
    title: form.title.trim(),
    summary: form.summary,
    origin: form.origin,
    usage: form.usage,
    other: form.other,
    aliases: splitList(form.aliasText),
    tags: splitList(form.tagText),
    era: form.era,
  };
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The save an existing entry's form needs, or null when nothing differs from the last saved entry. */
export function savePatch(form: MemeForm, saved: MemeView): MemePatch | null {
  const values = formValues(form);
  const edits: Record<string, unknown> = {};
  for (const key of FIELD_KEYS) if (!sameJson(values[key], saved[key])) edits[key] = values[key];
  const noteChanged = form.note !== saved.author.note;
  const riskChanged = form.risk !== saved.author.risk;
  if (Object.keys(edits).length === 0 && !noteChanged && !riskChanged) return null;
  return { edits, note: form.note, risk: form.risk, expected: saved.author };
}

/** Whether a new-entry form holds anything beyond its given title. */
export function newFormTouched(form: MemeForm, title: string): boolean {
  if (form.note !== "" || form.aliasText !== "" || form.tagText !== "" || form.risk !== null) return true;
  const blank = formValues(emptyForm(title));
  const values = formValues(form);
  return FIELD_KEYS.some((key) => !sameJson(values[key], blank[key]));
}

/** Takes the wiki's value of every field the author edited. */
export function adoptWikiPatch(entry: MemeView): MemePatch {
  return { edits: Object.fromEntries(Object.keys(entry.author.edits).map((k) => [k, null])), expected: entry.author };
}

/** Undoes adopting the wiki's version: the earlier edits, note, risk and star back over the state now. */
export function undoAdoptPatch(before: MemeAuthor, now: MemeAuthor): MemePatch {
  const edits: Record<string, unknown> = Object.fromEntries(Object.keys(now.edits).map((k) => [k, null]));
  Object.assign(edits, before.edits);
  return { edits, note: before.note, risk: before.risk, starred: before.starred, expected: now };
}

/** A field's value in the comparison list; lists joined with "、", an empty value reads "空". */
export function shownValue(value: unknown): string {
  const text = Array.isArray(value) ? value.join("、") : typeof value === "string" ? value : "";
  return text === "" ? "空" : text;
}

/** Whether the stale notice may show on this visit; storage that cannot be read allows it. */
export function staleAllowed(now: number, storage: Pick<Storage, "getItem"> | null = safeStorage()): boolean {
  try {
    const raw = storage?.getItem(STALE_KEY) ?? null;
    const until = raw === null ? 0 : Number(raw);
    return !(Number.isFinite(until) && now < until);
  } catch {
    return true;
  }
}

export function dismissStale(now: number, storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  try {
    storage?.setItem(STALE_KEY, String(now + STALE_DISMISS_MS));
  } catch {
    // The notice just comes back next time.
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The sync notice's text while a sync runs. */
export function runningText(status: MemeSyncStatus): string {
  return status.message ?? "正在读取目录，已读 " + chineseNumber(status.done) + " 条。";
}
