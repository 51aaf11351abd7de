// The companion's agent, one per mounted panel: the conversation with the
// model, the record the author sees, and the undo records of this conversation.
import { errorText } from "../../bridge/errors";
import type { AiProvider } from "../../bridge/wireAi";
import { isModuleOn } from "../../modules";
import { AgentCore } from "./core";
import { canonicalJson, mergeStored } from "./follow";
import { largest, readHistory } from "./history";
import { sendMessage } from "./loop";
import { TEXT } from "./texts";
import type { AgentStoreState, UndoRecord, VidozodSnapshot } from "./types";

export class VidozodAgent extends AgentCore {
  private unsubscribe: (() => void) | null = null;

  getSnapshot = (): VidozodSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  attach(): () => void {
    this.attached = true;
    this.unsubscribe?.();
    this.unsubscribe = this.deps.subscribe((state, previous) => this.storeChanged(state, previous));
    return () => this.detach();
  }

  detach(): void {
    this.attached = false;
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.stop();
  }

  private storeChanged(state: AgentStoreState, previous: AgentStoreState): void {
    const memesOff = isModuleOn(previous.prefs, "memes") && !isModuleOn(state.prefs, "memes");
    const blockHigh = previous.prefs?.memeBlockHigh !== true && state.prefs?.memeBlockHigh === true;
    if (memesOff || blockHigh) {
      this.stop();
      this.past = [];
      this.known.delete("meme");
    }
    const oldProvider = previous.prefs?.aiProvider;
    const newProvider = state.prefs?.aiProvider;
    const providerChanged = !!oldProvider && !!newProvider && oldProvider !== newProvider;
    if (state.bookRevision !== this.bookRevision || state.bookChanging || state.prefs?.aiEnabled === false || providerChanged) this.stop();
    if (state.draftRevision !== previous.draftRevision && state.bookRevision === this.bookRevision) this.draftChanged(state);
  }

  private draftChanged(state: AgentStoreState): void {
    this.known.clear();
    this.expireUndos();
    const run = this.run;
    // Only the switch a tool asked for keeps the message going, and its later writes ask first.
    if (run && run.switching !== null && run.switching === state.draftId) {
      run.draftRevision = state.draftRevision;
      run.afterSwitch = true;
    } else {
      this.stop();
    }
  }

  async loadHistory(): Promise<void> {
    if (this.snapshot.phase !== "loading" || this.loadingHistory) return;
    this.loadingHistory = true;
    try {
      const read = await this.deps.api.vidozodHistoryRead(this.bookPath);
      if (!this.belongs()) return;
      const entries = readHistory(read);
      this.nextId = largest(entries, "id");
      this.turn = largest(entries, "turn");
      this.canSave = true;
      this.storedText = canonicalJson(read);
      this.update({ entries, phase: "idle" });
    } catch (failure) {
      // Saving stays off: a record that could not be read is never written over.
      if (this.belongs()) this.update({ phase: "idle", historyError: TEXT.readFailed + errorText(failure) });
    } finally {
      this.loadingHistory = false;
    }
  }

  /** Takes the record as another window of this book saved it, while nothing is under way here. */
  followStored(): Promise<void> {
    if (this.following) return this.following;
    if (this.snapshot.phase !== "idle" || !this.canSave) return Promise.resolve();
    this.following = (async () => {
      try {
        await this.saveQueue;
        const read = await this.deps.api.vidozodHistoryRead(this.bookPath);
        const text = canonicalJson(read);
        if (!this.belongs() || this.snapshot.phase !== "idle" || text === this.storedText) return;
        const merged = mergeStored(this.snapshot.entries, this.undos, readHistory(read));
        this.undos = merged.undos;
        this.nextId = Math.max(this.nextId, largest(merged.entries, "id"));
        this.turn = Math.max(this.turn, largest(merged.entries, "turn"));
        this.storedText = text;
        this.update({ entries: merged.entries, undoCount: this.undos.length });
      } catch {
        // The record stays as this window has it; its next save reports a fault.
      } finally {
        this.following = null;
      }
    })();
    return this.following;
  }

  async send(text: string, provider: AiProvider, selection = ""): Promise<void> {
    await this.following;
    return sendMessage(this, text, provider, selection);
  }

  decide(accepted: boolean): void {
    this.answer?.(accepted);
  }

  private chooseUndos(entryId: number | undefined, all: boolean): UndoRecord[] {
    if (entryId !== undefined) return this.undos.filter((u) => u.id === entryId);
    if (all) return [...this.undos].reverse();
    return this.undos.slice(-1);
  }

  async undo(entryId?: number, all = false): Promise<void> {
    await this.following;
    if (this.snapshot.phase !== "idle") return;
    if (this.undos.length === 0) {
      this.notice(TEXT.nothingToUndo);
      return;
    }
    const chosen = this.chooseUndos(entryId, all);
    this.update({ phase: "undoing" });
    try {
      await this.deps.flushPending();
      for (const record of chosen) {
        this.checkScope(record.draftRevision);
        await record.run();
        this.undos = this.undos.filter((u) => u !== record);
        this.update({ undoCount: this.undos.length });
        this.markEntry(record.id, { outcome: "undone", reversible: false });
      }
    } catch (failure) {
      this.notice(TEXT.undoFailed + errorText(failure));
    } finally {
      void this.persist();
      this.update({ phase: "idle" });
    }
  }

  newSession(): void {
    if (this.snapshot.phase !== "idle") return;
    this.resetSession();
    this.turn++;
    this.notice(TEXT.newSession);
    void this.persist();
  }

  async clear(): Promise<void> {
    if (this.snapshot.phase !== "idle") return;
    this.update({ phase: "clearing" });
    try {
      await this.saveQueue;
      await this.deps.api.vidozodHistorySave(this.bookPath, []);
      this.resetSession();
      this.canSave = true;
      this.update({ entries: [], historyError: null });
    } catch (failure) {
      this.update({ historyError: TEXT.clearFailed + errorText(failure) });
    } finally {
      this.update({ phase: "idle" });
    }
  }
}
