import { createSaveQueue, type SaveQueue } from "../../bridge/saveQueue";
import type { DraftCommit, OrbDraft } from "../../bridge/wireOrb";

export interface NoteApi {
  draft: (itemId: number | null) => Promise<OrbDraft>;
  saveDraft: (itemId: number | null, draft: OrbDraft) => Promise<null>;
  commitDraft: (itemId: number | null, token: string) => Promise<DraftCommit>;
  stageImage: (file: Blob, token: string, book: string | null) => Promise<string>;
}

export const emptyDraft = (): OrbDraft => ({ body: "", bookUid: null, moveBook: false, token: "", thumbnailPath: null });

const newToken = () => crypto.randomUUID();

/**
 * The quick note as the orb holds it: every edit is a new version with a
 * fresh token, saved in the background; recording saves what waits, then
 * commits the version by its token (a repeated commit answers the first).
 */
export class NoteDraft {
  draft: OrbDraft = emptyDraft();
  committing = false;
  opening = false;
  private readonly queue: SaveQueue<string, OrbDraft>;

  constructor(
    private readonly api: NoteApi,
    private readonly changed: () => void,
  ) {
    this.queue = createSaveQueue<string, OrbDraft>({
      save: (_slot, draft) => api.saveDraft(null, draft),
      delay: 1000,
      maxWait: 2500,
      retryDelay: 3000,
      maxAutoRetries: 5,
    });
  }

  async open(): Promise<void> {
    this.opening = true;
    try {
      this.draft = await this.api.draft(null);
    } finally {
      this.opening = false;
      this.changed();
    }
  }

  /** A pasted picture: what waits is saved first; the staged version needs no save of its own. */
  async paste(picture: Blob): Promise<void> {
    await this.flush();
    const token = newToken();
    const thumbnailPath = await this.api.stageImage(picture, token, this.draft.bookUid);
    this.draft = { ...this.draft, thumbnailPath, token };
    this.changed();
  }

  edit(patch: Partial<Pick<OrbDraft, "body" | "bookUid" | "thumbnailPath">>) {
    this.draft = { ...this.draft, ...patch, token: newToken() };
    this.queue.change("quick-note", this.draft);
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
        await this.api.saveDraft(null, this.draft);
      }
      const done = await this.api.commitDraft(null, this.draft.token);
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
