// The agent's state and the steps every part of it shares: the snapshot the
// panel renders, the record's entries, the checks made after every await,
// questions to the author, the save queue, stopping and resetting.
import { errorText } from "../../bridge/errors";
import type { VidozodBalance } from "../../bridge/wireVidozod";
import type { AiProvider } from "../../bridge/wireAi";
import type { KnownId, KnownKind, ToolContext, ToolModule } from "../tools/types";
import { canonicalJson } from "./follow";
import { historyToSave } from "./history";
import { TEXT } from "./texts";
import type { AgentDecision, AgentDeps, AgentPhase, Turn, UndoRecord, VidozodEntry, VidozodRun, VidozodSnapshot } from "./types";

const INITIAL: VidozodSnapshot = { entries: [], phase: "loading", balance: null, decision: null, historyError: null, undoCount: 0 };

export class AgentCore {
  snapshot: VidozodSnapshot = INITIAL;
  readonly listeners = new Set<() => void>();
  readonly modules = new Set<ToolModule>();
  readonly known = new Map<KnownKind, Set<KnownId>>();
  past: Turn[] = [];
  undos: UndoRecord[] = [];
  run: VidozodRun | null = null;
  answer: ((accepted: boolean) => void) | null = null;
  saveQueue: Promise<void> = Promise.resolve();
  canSave = false;
  /** The record as this window last read or wrote it, to tell another window's save. */
  storedText: string | null = null;
  following: Promise<void> | null = null;
  loadingHistory = false;
  attached = false;
  nextId = 0;
  turn = 0;
  sent = 0;
  resetOnOpen = false;
  provider: AiProvider | null = null;

  constructor(
    readonly bookPath: string,
    readonly bookRevision: number,
    readonly deps: AgentDeps,
  ) {}

  update(patch: Partial<VidozodSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  addEntry(entry: Omit<VidozodEntry, "id" | "turn">): VidozodEntry {
    const full = { ...entry, id: ++this.nextId, turn: this.turn } as VidozodEntry;
    this.update({ entries: [...this.snapshot.entries, full] });
    return full;
  }

  notice(text: string): void {
    this.addEntry({ kind: "notice", text });
  }

  markEntry(id: number, patch: Partial<VidozodEntry>): void {
    this.update({ entries: this.snapshot.entries.map((e) => (e.id === id ? { ...e, ...patch } : e)) });
  }

  /** The agent is still the panel's and its book is still the open one. */
  belongs(): boolean {
    const s = this.deps.getState();
    return this.attached && s.bookRevision === this.bookRevision && s.book?.path === this.bookPath;
  }

  checkScope(draftRevision: number): void {
    const s = this.deps.getState();
    if (!this.belongs() || s.bookChanging || s.draftRevision !== draftRevision || s.prefs?.aiEnabled === false) throw new Error(TEXT.switched);
  }

  checkRunning(run: VidozodRun): void {
    if (run.stopped) throw new Error(TEXT.stopped);
    this.checkScope(run.draftRevision);
  }

  /** Puts a question to the author and waits for `decide` (or a stop, which declines). */
  ask(phase: AgentPhase, decision: AgentDecision): Promise<boolean> {
    return new Promise((resolve) => {
      this.answer = (accepted) => {
        this.answer = null;
        this.update({ phase: "working", decision: null });
        resolve(accepted);
      };
      this.update({ phase, decision });
    });
  }

  /** Queues a save of the record as it stands now; answers when that save is done. */
  persist(): Promise<void> {
    if (!this.canSave) return this.saveQueue;
    const history = historyToSave(this.snapshot.entries);
    this.saveQueue = this.saveQueue.then(async () => {
      if (!this.belongs()) return;
      try {
        await this.deps.api.vidozodHistorySave(this.bookPath, history);
        this.storedText = canonicalJson(history);
      } catch (failure) {
        if (this.belongs()) this.update({ historyError: TEXT.saveFailed + errorText(failure) });
      }
    });
    return this.saveQueue;
  }

  stop(): void {
    const run = this.run;
    if (!run || run.stopped) return;
    run.stopped = true;
    this.answer?.(false);
    const balance = this.snapshot.balance;
    if (!balance || !run.sending) return;
    this.deps.api.vidozodCancel(this.bookPath, balance.id).then(
      (answered) => {
        if (this.belongs() && answered.id === this.snapshot.balance?.id) this.update({ balance: answered });
      },
      () => {},
    );
  }

  expireUndos(): void {
    const ids = new Set(this.undos.map((u) => u.id));
    this.undos = [];
    this.update({
      entries: this.snapshot.entries.map((e) => (ids.has(e.id) ? { ...e, outcome: "expired", reversible: false } : e)),
      undoCount: 0,
    });
  }

  resetSession(): void {
    this.expireUndos();
    this.past = [];
    this.known.clear();
    this.modules.clear();
    this.sent = 0;
    this.resetOnOpen = true;
    this.update({ balance: null });
  }

  setBalance(balance: VidozodBalance): void {
    this.update({ balance });
  }

  remember(kind: KnownKind, ids: KnownId[]): void {
    const set = this.known.get(kind) ?? new Set<KnownId>();
    for (const id of ids) set.add(id);
    this.known.set(kind, set);
  }

  private currentId(kind: KnownKind): KnownId | null {
    if (kind === "draft") return this.deps.getState().draftId;
    if (kind === "chapter") return this.deps.openChapterId();
    return null;
  }

  /** The context of one tool call, checked against the draft revision of this moment. */
  toolContext(run: VidozodRun): ToolContext {
    const state = this.deps.getState();
    const revision = state.draftRevision;
    const check = () => this.checkScope(revision);
    return {
      bookPath: this.bookPath,
      draftId: state.draftId,
      check,
      flush: async () => {
        check();
        await this.deps.flushPending();
        check();
      },
      remember: (kind, ids) => {
        check();
        this.remember(kind, ids);
      },
      require: (kind, ids) => {
        check();
        const known = this.known.get(kind);
        const current = this.currentId(kind);
        if (ids.some((id) => id !== current && !known?.has(id))) throw new Error(TEXT.unknownIds);
      },
      loadTools: (module) => {
        this.modules.add(module);
      },
      switchDraft: async (draftId) => {
        run.switching = draftId;
        try {
          return await this.deps.switchDraft(draftId);
        } finally {
          run.switching = null;
        }
      },
      selection: run.afterSwitch ? "" : run.selection,
    };
  }
}
