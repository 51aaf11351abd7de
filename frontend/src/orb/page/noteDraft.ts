import { createSaveQueue, type SaveQueue } from "../../bridge/saveQueue";
import type { DraftCommit, ItemSummary, OrbDraft } from "../../bridge/wireOrb";

export interface NoteApi {
  draft: (itemId: number | null) => Promise<OrbDraft>;
  saveDraft: (itemId: number | null, draft: OrbDraft) => Promise<null>;
  commitDraft: (itemId: number | null, token: string) => Promise<DraftCommit>;
  stageImage: (file: Blob, token: string, book: string | null) => Promise<string>;
  summaries: (id?: number) => Promise<ItemSummary[]>;
}

export const ITEM_GONE_TEXT = "原灵感已删除，请先从回收站恢复。";

export const emptyDraft = (): OrbDraft => ({ body: "", bookUid: null, moveBook: false, token: "", thumbnailPath: null });

const newToken = () => crypto.randomUUID();

/**
 * The quick note (or a supplement to an item) as the orb holds it: every
 * edit is a new version with a fresh token, saved in the background;
 * recording saves what waits, then commits the version by its token (a
 * repeated commit answers the first).
 */
export class NoteDraft {
  draft: OrbDraft = emptyDraft();
  /** The item a supplement is for; none for the quick note. */
  itemId: number | null = null;
  /** The supplemented item's book when the panel opened. */
  private itemBook: string | null = null;
  committing = false;
  opening = false;
  private readonly queue: SaveQueue<number | null, OrbDraft>;

  constructor(
    private readonly api: NoteApi,
    private readonly changed: () => void,
  ) {
    this.queue = createSaveQueue<number | null, OrbDraft>({
      save: (itemId, draft) => api.saveDraft(itemId, draft),
      delay: 1000,
      maxWait: 2500,
      retryDelay: 3000,
      maxAutoRetries: 5,
    });
  }

  /** Opens the slot of `itemId` (a supplement) or the quick note. */
  async open(itemId: number | null = null): Promise<void> {
    this.opening = true;
    try {
      let item: ItemSummary | null = null;
      if (itemId !== null) {
        item = (await this.api.summaries(itemId))[0] ?? null;
        if (!item) throw ITEM_GONE_TEXT;
      }
      const draft = await this.api.draft(itemId);
      this.itemId = itemId;
      this.itemBook = item?.bookUid ?? null;
      this.draft = item && !draft.moveBook ? { ...draft, bookUid: item.bookUid } : draft;
    } finally {
      this.opening = false;
      this.changed();
    }
  }

  /** A pasted picture: what waits is saved first; the staged version needs no save of its own. */
  async paste(picture: Blob): Promise<void> {
    if (this.itemId !== null) return;
    await this.flush();
    const token = newToken();
    const thumbnailPath = await this.api.stageImage(picture, token, this.draft.bookUid);
    this.draft = { ...this.draft, thumbnailPath, token };
    this.changed();
  }

  edit(patch: Partial<Pick<OrbDraft, "body" | "bookUid" | "thumbnailPath">>) {
    const next = { ...this.draft, ...patch, token: newToken() };
    if (patch.bookUid !== undefined && this.itemId !== null) next.moveBook = patch.bookUid !== this.itemBook;
    this.draft = next;
    this.queue.change(this.itemId, this.draft);
    this.changed();
  }

  canRecord(): boolean {
    return !this.committing && (this.draft.body.trim() !== "" || this.draft.thumbnailPath !== null);
  }

  /** Sends what waits; true when nothing is left unsaved. */
  async flush(): Promise<boolean> {
    await this.queue.flush().catch(() => {});
    return !this.queue.hasUnsaved();
  }

  /** Whether everything the author typed is stored, for the exit. */
  async saveAll(): Promise<boolean> {
    if (this.committing || this.opening) return false;
    return this.flush();
  }

  /** Records the note; none when a save is still outstanding. */
  async record(): Promise<DraftCommit | null> {
    if (!(await this.flush())) return null;
    this.committing = true;
    this.changed();
    try {
      if (!this.draft.token) {
        this.draft = { ...this.draft, token: newToken() };
        await this.api.saveDraft(this.itemId, this.draft);
      }
      const done = await this.api.commitDraft(this.itemId, this.draft.token);
      this.draft = emptyDraft();
      return done;
    } finally {
      this.committing = false;
      this.changed();
    }
  }

  dispose() {
    this.queue.dispose();
  }
}
