// The storyboard panel's state and steps, one controller per panel: reading
// what is stored, one paid run at a time (quote, approval, key check, start),
// its progress and cancel, copying and export. The view only renders it.
import { errorText } from "../bridge/errors";
import type { Subscription } from "../bridge/events";
import type { AiProvider } from "../bridge/wireAi";
import type { StoryboardProgress, StoryboardQuote, StoryboardRead, storyboardApi } from "../bridge/wireStoryboard";
import { providerName } from "../shell/aiMoney";
import type { ApproveOptions, ConsentRequest, Quote } from "../shell/CostApproval";
import {
  ACTIVITY,
  asksNewQuote,
  CANCELLED,
  initialScene,
  PROVIDER_SWITCHED,
  quoteEstimate,
  savedMessage,
  shownScene,
  targetOf,
  targetText,
  type PanelScene,
  type RunProgress,
  type TargetKind,
} from "./storyboardModel";

/** What the screenplay page hands the panel. */
export interface PanelInputs {
  bookPath: string;
  draftId: number;
  episodeId: number;
  episodeNumber: number;
  /** The episode's headed scenes, in episode order. */
  scenes: PanelScene[];
  /** The scene the editor points at. */
  pointedScene: string | null;
  /** Changes whenever the episode is saved, a card changes or the book's text version changes. */
  version: string;
  /** Saves pending editor changes. */
  flush: () => Promise<void> | void;
  onClose: () => void;
}

export interface StoryboardDeps {
  api: typeof storyboardApi;
  /** The key check: a one-time permit and the provider it was issued for, or null. */
  requestPermit: (bookPath: string, signal: AbortSignal, activity: string) => Promise<{ permit: number; provider: AiProvider } | null>;
  subscribe: (listener: (progress: StoryboardProgress) => void) => Subscription;
  notify: (text: string) => void;
  copy: (text: string) => Promise<void>;
  newRunId: () => string;
  openCard: (entityId: number) => void;
}

export type PanelView = "scenes" | "assets";

export interface PanelState {
  selected: string | null;
  view: PanelView;
  read: StoryboardRead | null;
  lastQuote: { quote: StoryboardQuote; target: string } | null;
  progress: RunProgress | null;
  running: boolean;
  message: string | null;
  error: string | null;
  readError: string | null;
}

export interface Spend {
  approve: (quote: Quote, options?: ApproveOptions) => Promise<boolean>;
  signal: AbortSignal;
}

interface Run {
  abort: AbortController;
  runId: string | null;
}

const storyboardConsent = (provider: string): ConsentRequest => ({
  // Consents are kept by the provider's id; the quote names it for display.
  provider: provider === "OpenAI" ? "openai" : "deepseek",
  scope: "storyboard",
  disclosure: `所选剧本和相关资产会发给 ${provider} 生成分镜。`,
});

export class StoryboardController {
  private state: PanelState;
  private readonly listeners = new Set<() => void>();
  private run: Run | null = null;
  private readSeq = 0;
  private attached = false;
  private readTimer: ReturnType<typeof setTimeout> | undefined;
  private unsubscribe: Subscription | null = null;

  constructor(
    private inputs: PanelInputs,
    private readonly deps: StoryboardDeps,
  ) {
    this.state = {
      selected: initialScene(inputs.scenes, inputs.pointedScene),
      view: "scenes",
      read: null,
      lastQuote: null,
      progress: null,
      running: false,
      message: null,
      error: null,
      readError: null,
    };
  }

  getSnapshot = (): PanelState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(patch: Partial<PanelState>): void {
    if (!this.attached) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** The page's latest inputs; the panel's identity (book, draft, episode) never changes. */
  setInputs(inputs: PanelInputs): void {
    this.inputs = inputs;
  }

  selectedScene(): string | null {
    return shownScene(this.inputs.scenes, this.state.selected);
  }

  attach(): () => void {
    this.attached = true;
    this.unsubscribe = this.deps.subscribe((p) => this.progressed(p));
    return () => this.detach();
  }

  /** Closing the panel or leaving the episode: a run on the back end is cancelled too. */
  detach(): void {
    this.attached = false;
    clearTimeout(this.readTimer);
    this.unsubscribe?.();
    this.unsubscribe = null;
    const run = this.run;
    this.run = null;
    run?.abort.abort();
    if (run?.runId) this.deps.api.storyboardCancel(this.inputs.bookPath, this.inputs.draftId, run.runId).catch(() => {});
    this.state = { ...this.state, progress: null, running: false };
  }

  select(sceneId: string): void {
    this.update({ selected: sceneId });
  }

  setView(view: PanelView): void {
    this.update({ view });
  }

  /** Reads on the next turn of the event loop, so a burst of changes reads once. */
  scheduleRead(): void {
    clearTimeout(this.readTimer);
    this.readTimer = setTimeout(() => void this.read(), 0);
  }

  /** An answer that arrives after a newer read began is dropped. */
  async read(): Promise<void> {
    const seq = ++this.readSeq;
    const { bookPath, draftId, episodeId } = this.inputs;
    try {
      const read = await this.deps.api.storyboardRead(bookPath, draftId, episodeId);
      if (seq === this.readSeq) this.update({ read, readError: null });
    } catch (failure) {
      if (seq === this.readSeq) this.update({ readError: errorText(failure) });
    }
  }

  private progressed(p: StoryboardProgress): void {
    const run = this.run;
    if (!run || run.runId === null || run.runId !== p.runId) return;
    this.update({ progress: { phase: p.phase, current: p.current, total: p.total, stopping: this.state.progress?.stopping ?? false } });
    if (p.phase === "saved") void this.read();
  }

  /** One paid run of `kind`: quoted afresh, approved, key-checked, then started; ignored while a run is active. */
  async generate(kind: TargetKind, spend: Spend): Promise<void> {
    if (this.run || !this.attached) return;
    const run: Run = { abort: new AbortController(), runId: null };
    if (spend.signal.aborted) run.abort.abort();
    else spend.signal.addEventListener("abort", () => run.abort.abort(), { once: true });
    this.run = run;
    this.update({ message: null, error: null, running: true });
    try {
      await this.attempts(kind, run, spend);
    } catch (failure) {
      if (this.run === run) this.update({ error: errorText(failure) });
    } finally {
      if (this.run === run) {
        this.run = null;
        this.update({ progress: null, running: false });
        void this.read();
      }
    }
  }

  private async attempts(kind: TargetKind, run: Run, spend: Spend): Promise<void> {
    const target = targetOf(kind, this.selectedScene());
    const live = () => this.run === run && !run.abort.signal.aborted;
    for (let attempt = 1; attempt <= 2; attempt++) {
      if (!live()) return;
      await this.inputs.flush();
      if (!live()) return;
      const { bookPath, draftId, episodeId } = this.inputs;
      const quote = await this.deps.api.storyboardQuote(bookPath, draftId, episodeId, target);
      if (!live()) return;
      this.update({ lastQuote: { quote, target: targetText(target) } });
      const approved = await spend.approve(quoteEstimate(quote), { signal: run.abort.signal, consents: [storyboardConsent(quote.provider)] });
      if (!approved || !live()) return;
      this.update({ progress: { phase: "key", current: 0, total: quote.sceneCount, stopping: false } });
      const granted = await this.deps.requestPermit(bookPath, run.abort.signal, ACTIVITY[kind]);
      if (!granted || !live()) return;
      if (providerName(granted.provider) !== quote.provider) continue;
      run.runId = this.deps.newRunId();
      const first = quote.includeAssets ? { phase: "assets", current: 0 } : { phase: "scene", current: 1 };
      this.update({ progress: { ...first, total: quote.sceneCount, stopping: false } });
      // The first events of the run must find the route in place.
      await this.unsubscribe?.listening;
      try {
        const answer = await this.deps.api.storyboardGenerate(bookPath, draftId, {
          episodeId,
          target,
          basis: quote.basis,
          permit: granted.permit,
          runId: run.runId,
        });
        if (this.run === run) this.update({ message: answer.cancelled ? CANCELLED : savedMessage(kind) });
        return;
      } catch (failure) {
        if (attempt > 1 || !asksNewQuote(errorText(failure)) || this.run !== run) throw failure;
        // The basis moved on before anything was paid: quote again, never start on the old one.
        run.runId = null;
        this.update({ progress: null });
      }
    }
    if (live()) throw new Error(PROVIDER_SWITCHED);
  }

  /** "取消生成": before the start there is nothing on the back end to stop. */
  async cancel(): Promise<void> {
    const run = this.run;
    if (!run) return;
    if (run.runId === null) {
      run.abort.abort();
      this.run = null;
      this.update({ progress: null, running: false });
      return;
    }
    const progress = this.state.progress;
    if (progress?.stopping) return;
    this.update({ progress: progress && { ...progress, stopping: true } });
    run.abort.abort();
    try {
      await this.deps.api.storyboardCancel(this.inputs.bookPath, this.inputs.draftId, run.runId);
    } catch (failure) {
      if (this.run === run) this.update({ progress: this.state.progress && { ...this.state.progress, stopping: false }, error: errorText(failure) });
    }
  }

  async copy(text: string): Promise<void> {
    try {
      await this.deps.copy(text);
      this.deps.notify("已复制提示词");
    } catch (failure) {
      this.deps.notify(errorText(failure));
    }
  }

  async exportMarkdown(): Promise<void> {
    const { bookPath, draftId, episodeId } = this.inputs;
    try {
      await this.inputs.flush();
      if (await this.deps.api.storyboardExport(bookPath, draftId, episodeId, this.state.read?.title ?? "本集")) this.deps.notify("分镜已导出");
    } catch (failure) {
      this.deps.notify(errorText(failure));
    }
  }

  openCard(entityId: number): void {
    this.deps.openCard(entityId);
  }

  close(): void {
    this.inputs.onClose();
  }
}
