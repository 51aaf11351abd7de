// The inspiration library as the back end sends and takes it. Its commands
// concern the library, not a draft, so they go straight to the transport.
import { invoke, invokeRaw } from "./transport";

export type InspirationKind = "text" | "image" | "file" | "note" | "link";
export type InspirationScope = "all" | "current" | "inbox" | "book" | "used" | "unused" | "starred" | "trash";

export interface InspirationUse {
  id: number;
  bookUid?: string;
  bookPath: string;
  draftId: number;
  target: string;
  label: string;
}

export interface InspirationItem {
  id: number;
  kind: InspirationKind;
  body: string;
  note: string;
  ocr: string;
  source: { app: string; title: string; url: string };
  createdAt: number;
  bookUid: string | null;
  tags: string[];
  starred: boolean;
  private: boolean;
  uses: InspirationUse[];
  deletedAt: number | null;
  thumbnailPath: string | null;
  imagePath: string | null;
  width: number | null;
  height: number | null;
}

export interface CatalogBook {
  uid: string;
  title: string;
}

export interface InspirationCatalog {
  books: CatalogBook[];
  currentBook: CatalogBook | null;
  inbox: number;
  tags: string[];
  recovered: string | null;
}

export interface InspirationQuery {
  scope?: InspirationScope;
  bookUid?: string;
  kind?: string;
  tag?: string;
  text: string;
  limit: number;
  offset?: number;
  forPlan?: boolean;
  /** Leaves out what the companion may not see. */
  forAssistant?: boolean;
}

/** What the side pane saves: the whole entry. */
export interface InspirationEntry {
  body: string;
  note: string;
  bookUid: string | null;
  private: boolean;
  starred: boolean;
  tags: string[];
}

/** What the entry was read as; the back end refuses a save over a note changed meanwhile. */
export interface InspirationBase {
  note: string;
  bookUid: string | null;
}

export interface InspirationUseTarget {
  bookPath: string;
  draftId: number;
  target: string;
  label: string;
}

type Command = (...args: never[]) => Promise<unknown>;
const call = <T>(cmd: string, args?: object) => invoke(cmd, args) as Promise<T>;

/** The file path as the shell's asset protocol serves it. */
export function assetUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

export const PICTURE_TOO_BIG_TEXT = "图片超过 20 MB，请换小图。";

/** Stages a picture pasted into the orb's quick note under `token`; answers its thumbnail's path. */
export function stageImage(file: Blob, token: string, book: string | null): Promise<string> {
  if (file.size > MAX_FILE_BYTES) return Promise.reject(PICTURE_TOO_BIG_TEXT);
  return invokeRaw("inspiration_stage_image", file, { "x-inspiration-token": token, "x-inspiration-book": book ?? "" }) as Promise<string>;
}

export const FILE_TOO_BIG_TEXT = "文件超过 20 MB，无法收录。";
const MAX_FILE_BYTES = 20_971_520;

/**
 * The bytes of a file or a pasted picture; the book header names a book's
 * uid or "inbox", and empty means the open book.
 */
function addBytes(file: Blob, name: string, image: boolean, book = ""): Promise<number> {
  if (file.size > MAX_FILE_BYTES) return Promise.reject(FILE_TOO_BIG_TEXT);
  const headers: Record<string, string> = { "x-inspiration-name": encodeURIComponent(name), "x-inspiration-book": book };
  if (image) headers["x-inspiration-image"] = "1";
  return invokeRaw("inspiration_add_bytes", file, headers) as Promise<number>;
}

export const inspirationLibrary = {
  catalog: () => call<InspirationCatalog>("inspiration_catalog"),
  list: (query: InspirationQuery) => call<InspirationItem[]>("inspiration_list", { query }),
  get: (id: number) => call<InspirationItem>("inspiration_get", { id }),
  /** `assign`: a book, "inbox", or "current" (also when absent) the open book. */
  addText: (body: string, note: boolean, assign?: { book: string } | "inbox" | "current") =>
    call<number>("inspiration_add_text", assign === undefined ? { body, note } : { body, note, assign }),
  addBytes,
  update: (id: number, entry: InspirationEntry, base: InspirationBase) => call<null>("inspiration_update", { id, entry, base }),
  remove: (id: number, restore: boolean) => call<null>("inspiration_delete", { id, restore }),
  assign: (id: number, bookUid: string | null) => call<null>("inspiration_assign", { id, bookUid }),
  purge: () => call<null>("inspiration_purge"),
  copy: (id: number) => call<null>("inspiration_copy", { id }),
  markUsed: (id: number, use: InspirationUseTarget) => call<null>("inspiration_mark_used", { id, ...use }),
  unmark: (id: number) => call<null>("inspiration_unmark", { id }),
  location: () => call<[string, number]>("inspiration_location"),
} satisfies Record<string, Command>;

export const INSPIRATION_CHANGED = "inspiration-changed";
