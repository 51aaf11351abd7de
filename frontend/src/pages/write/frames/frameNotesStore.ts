// The page's frame notes: a cache per chapter, the book's save queue, and
// the note open in the panel. Nothing typed into a note is dropped: a note
// that can never be saved stops the queue for it and is offered for copying,
// and a note that changed elsewhere while the author typed keeps the typed text.
import { errorText } from "../../../bridge/errors";
import { createSaveQueue, type SaveQueue } from "../../../bridge/saveQueue";
import type { FrameNote } from "../../../bridge/wireFrames";
import type { SlotSource } from "../direction/directionModel";
import { BOOK_CHANGED_TEXT } from "../editor/saveCycle";

export const UNSAVED_NOTES_TEXT = "框架便签还未存好，请稍后重试。";

// Failures after which the same note can never be written.
const NEVER_SAVABLE = new Set(["找不到这一章，它可能已被删除", BOOK_CHANGED_TEXT, "框架或目标总长无效，请重新打开这一章。"]);

export interface FrameNotesBackend {
  read: (bookPath: string, chapterId: number) => Promise<FrameNote[]>;
  save: (bookPath: string, chapterId: number, note: FrameNote) => Promise<unknown>;
  move: (bookPath: string, chapterId: number, frameId: string, dest: FrameNote) => Promise<unknown>;
  remove: (bookPath: string, chapterId: number, frameId: string) => Promise<unknown>;
  toast: (text: string) => void;
}

/** A note that could not be written, for the author to copy out. */
export interface LostNote {
  chapterId: number;
  frameId: string;
  text: string;
  reason: string;
}

/** The open note changed elsewhere while the panel held other text: theirs waits for the author's choice. */
export interface StaleNote {
  frameId: string;
  theirs: FrameNote;
}

export interface FrameNotesState {
  chapterId: number | null;
  notes: FrameNote[];
  loaded: boolean;
  openFrameId: string | null;
  stale: StaleNote | null;
  lost: LostNote | null;
  /** The plot slots of the open chapter's telling in the story weave, when it is placed there. */
  slots: SlotSource | null;
}

interface Queued {
  chapterId: number;
  note: FrameNote;
}

const keyOf = (chapterId: number, frameId: string) => `${chapterId}:${frameId}`;

// A write held back while the author decides between the typed note and the one saved elsewhere.
const HELD = Symbol("held");

export class FrameNotesStore {
  private state: FrameNotesState = { chapterId: null, notes: [], loaded: false, openFrameId: null, stale: null, lost: null, slots: null };
  private readonly listeners = new Set<() => void>();
  private readonly cache = new Map<number, FrameNote[]>();
  private readonly requests = new Map<number, number>();
  // What the book holds as far as this page knows: last read or last saved.
  private readonly stored = new Map<string, FrameNote>();
  // Notes changed here and not written yet.
  private readonly unsaved = new Map<string, FrameNote>();
  // The last note sent for each frame: its echo from the book is no change made elsewhere.
  private readonly sent = new Map<string, FrameNote>();
  private bookPath = "";
  private queue: SaveQueue<string, Queued> | null = null;

  constructor(
    private readonly backend: FrameNotesBackend,
    private readonly delay = 600,
  ) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  private set(patch: Partial<FrameNotesState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** Another book: the old queue is flushed, then dropped, and the cache emptied. */
  setBook(bookPath: string): void {
    if (bookPath === this.bookPath && this.queue) return;
    const old = this.queue;
    if (old) void old.flush().finally(() => old.dispose());
    this.bookPath = bookPath;
    this.cache.clear();
    this.stored.clear();
    this.unsaved.clear();
    this.sent.clear();
    this.queue = bookPath ? this.makeQueue(bookPath) : null;
    this.set({ chapterId: null, notes: [], loaded: false, openFrameId: null, stale: null, lost: null });
  }

  private makeQueue(bookPath: string): SaveQueue<string, Queued> {
    const queue: SaveQueue<string, Queued> = createSaveQueue<string, Queued, unknown>({
      delay: this.delay,
      save: async (key, { chapterId, note }) => {
        const stale = this.state.stale;
        if (stale && this.state.chapterId !== null && key === keyOf(this.state.chapterId, stale.frameId)) return HELD;
        this.sent.set(key, note);
        try {
          return await this.backend.save(bookPath, chapterId, note);
        } catch (failure) {
          const reason = errorText(failure);
          if (NEVER_SAVABLE.has(reason) && this.queue === queue) this.noteLost(chapterId, note, reason);
          throw failure;
        }
      },
      onSaved: (key, answer, { note }) => {
        if (this.queue !== queue || answer === HELD) return;
        this.stored.set(key, note);
        if (this.unsaved.get(key) === note) this.unsaved.delete(key);
      },
      isGone: (failure) => NEVER_SAVABLE.has(errorText(failure)),
    });
    return queue;
  }

  private noteLost(chapterId: number, note: FrameNote, reason: string) {
    this.unsaved.delete(keyOf(chapterId, note.frameId));
    if (note.noteText.trim() === "") return this.backend.toast(reason);
    this.set({ lost: { chapterId, frameId: note.frameId, text: note.noteText, reason } });
  }

  dismissLost = () => this.set({ lost: null });

  /** The open chapter changed: its notes are read again. */
  openChapter(chapterId: number | null): void {
    if (chapterId === this.state.chapterId) return;
    const cached = chapterId === null ? undefined : this.cache.get(chapterId);
    this.set({ chapterId, notes: cached ?? [], loaded: cached !== undefined, openFrameId: null, stale: null });
    if (chapterId !== null) void this.reload(chapterId);
  }

  /** The book says a chapter's notes changed: the open one is read again, another when it is opened. */
  notesChanged(chapterId: number): void {
    if (chapterId === this.state.chapterId) void this.reload(chapterId);
    else this.cache.delete(chapterId);
  }

  find = (frameId: string): FrameNote | undefined => this.state.notes.find((n) => n.frameId === frameId);

  setSlots(slots: SlotSource | null): void {
    if (slots !== this.state.slots) this.set({ slots });
  }

  setOpenFrame(frameId: string | null): void {
    this.set({ openFrameId: frameId, stale: frameId === this.state.stale?.frameId ? this.state.stale : null });
  }

  /** Reads a chapter's notes; an answer counts only while no newer read was asked and the book is the same. */
  async reload(chapterId = this.state.chapterId): Promise<void> {
    if (chapterId === null || !this.queue) return;
    const ask = (this.requests.get(chapterId) ?? 0) + 1;
    this.requests.set(chapterId, ask);
    const queue = this.queue;
    let answer: FrameNote[];
    try {
      answer = await this.backend.read(this.bookPath, chapterId);
    } catch (failure) {
      if (this.queue === queue) this.backend.toast(errorText(failure));
      return;
    }
    if (this.requests.get(chapterId) !== ask || this.queue !== queue) return;
    this.take(chapterId, answer);
  }

  /** Takes what the book holds, keeping each note changed here and not saved yet, and the open note's typed text. */
  private take(chapterId: number, incoming: FrameNote[]) {
    const current = chapterId === this.state.chapterId ? this.state.notes : (this.cache.get(chapterId) ?? []);
    const open = chapterId === this.state.chapterId ? this.state.openFrameId : null;
    let stale = this.state.stale;
    const result: FrameNote[] = [];
    for (const theirs of incoming) {
      const key = keyOf(chapterId, theirs.frameId);
      const base = this.stored.get(key)?.noteText;
      const mine = this.unsaved.get(key) ?? current.find((n) => n.frameId === theirs.frameId);
      this.stored.set(key, theirs);
      const elsewhere = base === undefined || (theirs.noteText !== base && theirs.noteText !== this.sent.get(key)?.noteText);
      const typed = mine !== undefined && mine.noteText !== theirs.noteText && mine.noteText !== base;
      if (theirs.frameId === open && elsewhere && typed) {
        stale = { frameId: open, theirs };
        result.push(mine);
      } else result.push(this.unsaved.get(key) ?? theirs);
    }
    // A note made here and not written yet is not in the answer.
    for (const [key, note] of this.unsaved) {
      if (key.startsWith(`${chapterId}:`) && !incoming.some((n) => n.frameId === note.frameId)) result.push(note);
    }
    this.cache.set(chapterId, result);
    if (chapterId === this.state.chapterId) this.set({ notes: result, loaded: true, stale });
  }

  /** Keeps the open note as typed here: it is written over what came from elsewhere. */
  keepMine = () => {
    const stale = this.state.stale;
    const mine = stale && this.find(stale.frameId);
    this.set({ stale: null });
    if (mine && this.state.chapterId !== null) this.enqueue(this.state.chapterId, { ...mine });
  };

  /** Takes the open note as it was saved elsewhere, dropping the typed text. */
  takeTheirs = () => {
    const stale = this.state.stale;
    const chapterId = this.state.chapterId;
    if (!stale || chapterId === null) return;
    this.unsaved.delete(keyOf(chapterId, stale.frameId));
    this.put(chapterId, stale.theirs);
    this.set({ stale: null });
  };

  private put(chapterId: number, note: FrameNote) {
    const list = chapterId === this.state.chapterId ? this.state.notes : (this.cache.get(chapterId) ?? []);
    const next = list.some((n) => n.frameId === note.frameId) ? list.map((n) => (n.frameId === note.frameId ? note : n)) : [...list, note];
    this.cache.set(chapterId, next);
    if (chapterId === this.state.chapterId) this.set({ notes: next });
  }

  private enqueue(chapterId: number, note: FrameNote) {
    const key = keyOf(chapterId, note.frameId);
    this.unsaved.set(key, note);
    this.put(chapterId, note);
    this.queue?.change(key, { chapterId, note });
  }

  /** The frame's note with `changes`, in the cache at once and written after the quiet time. */
  save(frame: FrameNote, changes: Partial<FrameNote>): FrameNote | null {
    const chapterId = this.state.chapterId;
    if (chapterId === null) return null;
    const stored = this.find(frame.frameId);
    const all = { ...frame, ...stored, title: frame.title, slotKey: frame.slotKey, position: frame.position, ...changes };
    // Only the note's own keys travel: a frame of the band carries more.
    const { frameId, slotKey, title, position, noteText, noteScope, targetChars, reserveRows, noteOpen } = all;
    const note: FrameNote = { frameId, slotKey, title, position, noteText, noteScope, targetChars, reserveRows, noteOpen };
    this.enqueue(chapterId, note);
    return note;
  }

  /** Waits for the queue; fails when a note is still unsaved afterwards. */
  async flush(): Promise<void> {
    await this.queue?.flush();
    if (this.queue?.hasUnsaved()) throw new Error(UNSAVED_NOTES_TEXT);
  }

  move = (frameId: string, target: FrameNote) => this.afterFlush((book, chapter) => this.backend.move(book, chapter, frameId, target));

  remove = (frameId: string) => this.afterFlush((book, chapter) => this.backend.remove(book, chapter, frameId));

  private async afterFlush(command: (bookPath: string, chapterId: number) => Promise<unknown>): Promise<void> {
    const chapterId = this.state.chapterId;
    if (chapterId === null) return;
    try {
      await this.flush();
      await command(this.bookPath, chapterId);
    } catch (failure) {
      this.backend.toast(errorText(failure));
    }
    await this.reload(chapterId);
  }

  dispose(): void {
    const queue = this.queue;
    this.queue = null;
    if (queue) void queue.flush().finally(() => queue.dispose());
  }
}
