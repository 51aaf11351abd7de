// The meme catalogue: the entry view, the search and statistics answers, the
// sync status, and one typed call per meme command.
import { invokeWithDraft } from "./draft";

/** The author's layer over an entry; sent back as `expected` by the edits. */
export interface MemeAuthor {
  /** Field name to the author's value, in ascending key order. */
  edits: Record<string, unknown>;
  note: string;
  risk: number | null;
  starred: boolean;
  hidden: boolean;
}

export interface MemeVideo {
  bvid: string;
  title: string;
  creator_name: string;
  published_at: string;
}

export type MemeDetailState = "none" | "ready" | "failed";

/** The eight text fields of an entry. */
export interface MemeFields {
  title: string;
  summary: string;
  origin: string;
  usage: string;
  other: string;
  aliases: string[];
  tags: string[];
  era: string;
}

export type MemeFieldKey = keyof MemeFields;

/** One entry as every entry command answers it. */
export interface MemeView extends MemeFields {
  id: number;
  author: MemeAuthor;
  risk: number;
  /** null for a self-made entry. */
  slug: string | null;
  sourceVideo: MemeVideo | null;
  detailState: MemeDetailState;
  detailError: string | null;
  gone: boolean;
  wikiChanged: boolean;
}

export interface MemeGetAnswer {
  entry: MemeView;
  /** The wiki's own fields, for a wiki entry the author edited; else null. */
  original: MemeFields | null;
}

export type MemeScope = "all" | "starred" | "created" | "edited" | "hidden" | "gone";

export interface MemeFilters {
  query?: string;
  scope?: MemeScope;
  tag?: string;
  era?: string;
  risk?: number;
  offset?: number;
  limit?: number;
}

export interface MemeItem {
  id: number;
  title: string;
  summary: string;
  risk: number;
  starred: boolean;
  era: string;
  edited: boolean;
  gone: boolean;
  [key: string]: unknown;
}

export interface MemeSearchAnswer {
  items: MemeItem[];
  total: number;
  nextOffset: number | null;
}

export type MemeLevel = "off" | "moderate" | "open";

export interface MemeStats {
  total: number;
  visible: number;
  starred: number;
  created: number;
  edited: number;
  tags: string[];
  eras: string[];
  /** Seconds since 1970, or null before the first sync. */
  lastSyncAt: number | null;
  lastFullScanAt: number | null;
  staleDays: number | null;
  hasBackup: boolean;
  recovered: boolean;
  level: MemeLevel;
  [key: string]: unknown;
}

export interface MemeSyncStatus {
  /** "list" while a sync runs. */
  phase: "idle" | "list";
  done: number;
  added: number;
  changed: number;
  gone: number;
  message: string | null;
  failed: boolean;
}

export type MemeSyncMode = "auto" | "fullCheck";

/** What meme_update takes; a null edit removes the author's value of that field. */
export interface MemePatch {
  edits?: Record<string, unknown>;
  note?: string;
  risk?: number | null;
  starred?: boolean;
  expected?: MemeAuthor;
}

export interface MemeGetOptions {
  load?: boolean;
  retry?: boolean;
  forAi?: boolean;
}

const call = <T>(cmd: string, args?: object) => invokeWithDraft<T>(cmd, args);

/** The meme commands; `api` carries them under the same names. */
export const memeApi = {
  memeStats: (bookPath: string) => call<MemeStats>("meme_stats", { bookPath }),
  memeSearch: (filters: MemeFilters = {}, forAi = false) => call<MemeSearchAnswer>("meme_search", { filters, forAi }),
  memeFindInText: (text: string, forAi = false) => call<MemeItem[]>("meme_find_in_text", { text, forAi }),
  memeGet: (id: number, options: MemeGetOptions = {}) => call<MemeGetAnswer>("meme_get", { id, ...options }),
  memeCreate: (fields: Partial<MemeFields>, note: string, risk?: number | null) =>
    call<MemeView>("meme_create", risk === undefined || risk === null ? { fields, note } : { fields, note, risk }),
  memeUpdate: (id: number, patch: MemePatch) => call<MemeView>("meme_update", { id, patch }),
  memeSetHidden: (id: number, hidden: boolean, expected?: boolean) => call<null>("meme_set_hidden", { id, hidden, expected }),
  memeDelete: (id: number, deleted: boolean, expected?: MemeAuthor) => call<null>("meme_delete", { id, deleted, expected }),
  memeSetLevel: (bookPath: string, level: MemeLevel) => call<null>("meme_set_level", { bookPath, level }),
  memeSyncStart: (mode: MemeSyncMode = "auto") => call<MemeSyncStatus>("meme_sync_start", { mode }),
  memeSyncStatus: () => call<MemeSyncStatus>("meme_sync_status"),
  memeSyncCancel: () => call<null>("meme_sync_cancel"),
  memeRestoreBackup: (backup?: string) => call<string>("meme_restore_backup", backup === undefined ? {} : { backup }),
  memeOpenFolder: () => call<null>("meme_open_folder"),
  memeOpenWiki: (args: { id: number } | { query: string }) => call<null>("meme_open_wiki", args),
};
