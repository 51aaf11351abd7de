// An undo history of document texts. Each entry keeps only the one changed
// stretch between two texts, in storage of its own, and the view on each side.

export interface Snapshot {
  document: string;
  view: string;
}

export interface TextEdit {
  start: number;
  before: string;
  after: string;
}

export interface HistoryEntry {
  edit: TextEdit | null;
  viewBefore: string;
  viewAfter: string;
}

export interface HistoryArchive {
  version: 1;
  current: Snapshot;
  past: HistoryEntry[];
  future: HistoryEntry[];
}

export const MAX_ENTRIES = 100;
export const MAX_BYTES = 8 * 1024 * 1024;

/** A copy that shares no storage with the text it came from. */
const detached = (text: string) => (text.length === 0 ? "" : (" " + text).slice(1));

/** The single changed stretch between two texts, or null when they are equal. */
export function textDifference(before: string, after: string): TextEdit | null {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let front = 0;
  while (front < limit && before.charCodeAt(front) === after.charCodeAt(front)) front++;
  let back = 0;
  while (back < limit - front && before.charCodeAt(before.length - 1 - back) === after.charCodeAt(after.length - 1 - back)) back++;
  return { start: front, before: detached(before.slice(front, before.length - back)), after: detached(after.slice(front, after.length - back)) };
}

export function entrySize(entry: HistoryEntry): number {
  const edit = entry.edit ? entry.edit.before.length + entry.edit.after.length : 0;
  return 2 * (edit + entry.viewBefore.length + entry.viewAfter.length);
}

const isText = (v: unknown): v is string => typeof v === "string";

function validEntry(v: unknown): v is HistoryEntry {
  if (!v || typeof v !== "object") return false;
  const e = v as Record<string, unknown>;
  if (!isText(e.viewBefore) || !isText(e.viewAfter)) return false;
  if (e.edit === null) return true;
  if (!e.edit || typeof e.edit !== "object") return false;
  const edit = e.edit as Record<string, unknown>;
  return Number.isSafeInteger(edit.start) && (edit.start as number) >= 0 && isText(edit.before) && isText(edit.after);
}

/** Whether an archive may be resumed. */
export function acceptableArchive(v: unknown): v is HistoryArchive {
  if (!v || typeof v !== "object") return false;
  const a = v as Record<string, unknown>;
  if (a.version !== 1 || !a.current || typeof a.current !== "object") return false;
  const current = a.current as Record<string, unknown>;
  if (!isText(current.document) || !isText(current.view)) return false;
  if (!Array.isArray(a.past) || !Array.isArray(a.future) || a.past.length + a.future.length > MAX_ENTRIES) return false;
  const entries = [...a.past, ...a.future];
  if (!entries.every(validEntry)) return false;
  return entries.length < 2 || entries.reduce((sum, e) => sum + entrySize(e), 0) <= MAX_BYTES;
}

const copyEntry = (e: HistoryEntry): HistoryEntry => ({ edit: e.edit && { ...e.edit }, viewBefore: e.viewBefore, viewAfter: e.viewAfter });

export class HistoryStore {
  private currentSnapshot: Snapshot | null = null;
  private past: HistoryEntry[] = [];
  private future: HistoryEntry[] = [];
  private bytes = 0;

  /** Starts over at the snapshot, or resumes the archive when acceptable. */
  reset(snapshot: Snapshot, archive?: unknown): boolean {
    if (archive !== undefined && archive !== null && acceptableArchive(archive)) {
      this.currentSnapshot = { ...archive.current };
      this.past = archive.past.map(copyEntry);
      this.future = archive.future.map(copyEntry);
      this.bytes = [...this.past, ...this.future].reduce((sum, e) => sum + entrySize(e), 0);
      return true;
    }
    this.currentSnapshot = { ...snapshot };
    this.past = [];
    this.future = [];
    this.bytes = 0;
    return false;
  }

  get current(): Snapshot | null {
    return this.currentSnapshot;
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }

  /** Adds one entry leading to `snapshot`; answers whether one was added. */
  record(snapshot: Snapshot, before?: Snapshot): boolean {
    const current = this.currentSnapshot;
    if (!current) {
      this.reset(snapshot);
      return false;
    }
    const start = before && before.document === current.document ? before : current;
    const edit = textDifference(start.document, snapshot.document);
    this.currentSnapshot = { ...snapshot };
    if (!edit && start.view === snapshot.view) return false;
    for (const e of this.future) this.bytes -= entrySize(e);
    this.future = [];
    const entry = { edit, viewBefore: start.view, viewAfter: snapshot.view };
    this.past.push(entry);
    this.bytes += entrySize(entry);
    while (this.past.length > MAX_ENTRIES || (this.bytes > MAX_BYTES && this.past.length > 1)) this.bytes -= entrySize(this.past.shift()!);
    return true;
  }

  undo(): Snapshot | null {
    return this.walk(this.past, this.future, true);
  }

  redo(): Snapshot | null {
    return this.walk(this.future, this.past, false);
  }

  private walk(from: HistoryEntry[], to: HistoryEntry[], back: boolean): Snapshot | null {
    const current = this.currentSnapshot;
    const entry = from[from.length - 1];
    if (!current || !entry) return null;
    let document = current.document;
    if (entry.edit) {
      const { start, before, after } = entry.edit;
      const expected = back ? after : before;
      if (document.length < start + expected.length || document.slice(start, start + expected.length) !== expected) {
        this.reset(current);
        return null;
      }
      document = document.slice(0, start) + (back ? before : after) + document.slice(start + expected.length);
    }
    from.pop();
    to.push(entry);
    this.currentSnapshot = { document, view: back ? entry.viewBefore : entry.viewAfter };
    return this.currentSnapshot;
  }

  archive(): HistoryArchive | null {
    if (!this.currentSnapshot) return null;
    return { version: 1, current: { ...this.currentSnapshot }, past: this.past.map(copyEntry), future: this.future.map(copyEntry) };
  }
}
