// A small catalogue behind the fake bridge, for the memes page's tests.
import type { MemeAuthor, MemeItem, MemeSyncStatus, MemeView } from "../../bridge/wireMemes";
import type { Handler } from "../../test/fakeIpc";

export const view = (over: Partial<MemeView> = {}): MemeView => ({
  id: 7,
  title: "打工人",
  summary: "上班的人",
  origin: "",
  usage: "",
  other: "",
  aliases: ["社畜"],
  tags: ["职场"],
  era: "2020",
  author: { edits: {}, note: "", risk: null, starred: false, hidden: false },
  risk: 0,
  slug: "dagongren",
  sourceVideo: null,
  detailState: "ready",
  detailError: null,
  gone: false,
  wikiChanged: false,
  ...over,
});

const item = (v: MemeView): MemeItem => ({
  id: v.id,
  title: v.title,
  summary: v.summary,
  risk: v.risk,
  starred: v.author.starred,
  era: v.era,
  edited: Object.keys(v.author.edits).length > 0,
  gone: v.gone,
});

const sameAuthor = (a: unknown, b: MemeAuthor) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The catalogue as the commands see it: entries, a sync that lists `pages`
 * pages of 30 before it lands `arriving`, and an `original` for edited wiki
 * entries. A failure set in `fail` answers that command with its text.
 */
export function fakeCatalogue(entries: MemeView[] = [], arriving: MemeView[] = []) {
  const db = {
    entries: new Map(entries.map((e) => [e.id, e])),
    status: { phase: "idle", done: 0, added: 0, changed: 0, gone: 0, message: null, failed: false } as MemeSyncStatus,
    pages: 2,
    polls: 0,
    lastSyncAt: entries.length ? 1_700_000_000 : null,
    staleDays: null as number | null,
    hasBackup: true,
    fail: {} as Record<string, string>,
    restored: [] as (string | undefined)[],
    level: "moderate",
  };
  const failing = (cmd: string) => {
    if (db.fail[cmd]) throw db.fail[cmd];
  };
  const live = () => [...db.entries.values()].filter((e) => !e.author.hidden);
  const handlers: Record<string, Handler> = {
    meme_stats: () => ({
      total: db.entries.size,
      visible: live().length,
      starred: live().filter((e) => e.author.starred).length,
      created: live().filter((e) => e.slug === null).length,
      edited: live().filter((e) => Object.keys(e.author.edits).length > 0).length,
      tags: ["职场"],
      eras: ["2020"],
      lastSyncAt: db.lastSyncAt,
      lastFullScanAt: db.lastSyncAt,
      staleDays: db.staleDays,
      hasBackup: db.hasBackup,
      recovered: false,
      level: db.level,
    }),
    meme_search: ({ filters }) => {
      failing("meme_search");
      const f = filters as { query?: string; scope?: string };
      const hits = (f.scope === "hidden" ? [...db.entries.values()].filter((e) => e.author.hidden) : live()).filter(
        (e) => !f.query || e.title.includes(f.query),
      );
      return { items: hits.map(item), total: hits.length, nextOffset: null };
    },
    meme_sync_start: () => {
      if (db.status.phase === "list") throw "目录正在更新";
      db.status = { phase: "list", done: 0, added: 0, changed: 0, gone: 0, message: null, failed: false };
      db.polls = 0;
      return { ...db.status };
    },
    meme_sync_status: () => {
      if (db.status.phase === "list") {
        db.polls += 1;
        if (db.status.message === "正在取消下载…") {
          db.status = { ...db.status, phase: "idle", message: "目录更新已取消" };
        } else if (db.polls <= db.pages) {
          db.status = { ...db.status, done: db.polls * 30 };
        } else {
          arriving.forEach((e) => db.entries.set(e.id, e));
          db.lastSyncAt = 1_700_000_000;
          db.status = { ...db.status, phase: "idle", added: arriving.length, message: `目录已更新 · 新增 ${arriving.length} 条，改动 0 条，下架 0 条` };
        }
      }
      return { ...db.status };
    },
    meme_sync_cancel: () => {
      if (db.status.phase === "list") db.status = { ...db.status, message: "正在取消下载…" };
      return null;
    },
    meme_get: ({ id, load, retry }) => {
      const e = db.entries.get(id as number);
      if (!e) throw "找不到这个词条";
      if ((load || retry) && e.detailState !== "ready" && !db.fail.detail) {
        db.entries.set(e.id, { ...e, detailState: "ready", usage: "下载来的用法", detailError: null });
      } else if ((load || retry) && db.fail.detail) {
        db.entries.set(e.id, { ...e, detailState: "failed", detailError: db.fail.detail });
      }
      const now = db.entries.get(e.id)!;
      const edited = Object.keys(now.author.edits).length > 0;
      return { entry: now, original: now.slug !== null && edited ? { ...now, summary: "梗维基的释义", tags: [] } : null };
    },
    meme_update: ({ id, patch }) => {
      failing("meme_update");
      const e = db.entries.get(id as number);
      if (!e) throw "找不到这个词条";
      const p = patch as { edits?: Record<string, unknown>; note?: string; risk?: number | null; starred?: boolean; expected?: MemeAuthor };
      if (p.expected && !sameAuthor(p.expected, e.author)) throw "词条已被修改，请重新打开再操作";
      const edits = { ...e.author.edits };
      for (const [k, v] of Object.entries(p.edits ?? {})) {
        if (v === null) delete edits[k];
        else edits[k] = v;
      }
      const author: MemeAuthor = {
        edits: Object.fromEntries(Object.entries(edits).sort(([a], [b]) => (a < b ? -1 : 1))),
        note: p.note ?? e.author.note,
        risk: p.risk === undefined ? e.author.risk : p.risk,
        starred: p.starred ?? e.author.starred,
        hidden: e.author.hidden,
      };
      const next = { ...e, ...(edits as Partial<MemeView>), author };
      db.entries.set(e.id, next);
      return next;
    },
    meme_set_hidden: ({ id, hidden, expected }) => {
      const e = db.entries.get(id as number)!;
      if (expected !== undefined && expected !== e.author.hidden) throw "词条已被修改，请重新打开再操作";
      db.entries.set(e.id, { ...e, author: { ...e.author, hidden: hidden as boolean } });
      return null;
    },
    meme_delete: ({ id, deleted }) => {
      const e = db.entries.get(id as number)!;
      if (deleted) db.entries.delete(e.id);
      return null;
    },
    meme_create: ({ fields, note }) => {
      const id = Math.max(0, ...db.entries.keys()) + 1;
      const made = view({
        ...(fields as Partial<MemeView>),
        id,
        slug: null,
        author: { edits: {}, note: note as string, risk: null, starred: false, hidden: false },
      });
      db.entries.set(id, made);
      return made;
    },
    meme_set_level: ({ level }) => {
      db.level = level as string;
      return null;
    },
    meme_restore_backup: ({ backup }) => {
      db.restored.push(backup as string | undefined);
      return "memes-20261228-193000.db";
    },
    meme_open_folder: () => null,
    meme_open_wiki: () => null,
  };
  return { db, handlers };
}
