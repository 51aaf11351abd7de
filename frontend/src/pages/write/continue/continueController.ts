// The continuation of one editor: at most one candidate and one running
// request; a run previews, is priced, gets a session and streams its text
// into the candidate (prose) or into the frame's note (detail).
import type { Booking, ContinueResult, FrameRequest, Overflow, PreviewResult, Receipt, Recovery } from "../../../bridge/wireContinue";
import { errorText } from "../../../bridge/errors";
import { formatFenRange, providerName } from "../../../shell/aiMoney";
import type { Quote } from "../../../shell/CostApproval";
import type { AiProvider } from "../../../bridge/wireAi";
import { visibleChars } from "../frames/frameLength";
import { nextCandidate, type Basis, type Candidate, type CandidateEvent } from "./candidate";
import { cleanGenerated, mergeNote } from "./cleanText";
import type { ContinueHost, FrameSpot } from "./continueHost";
import { lengthPlan, planHint } from "./lengthPlan";
import { locateFrame, replacedOf, writeRange, type Replaced } from "./placement";
import { unkeptContinuations, unkeptNote } from "./unkept";

export type RunKind = "prose" | "rewrite" | "detail";

export const TEXTS = {
  overflow: "本次材料超过上限",
  rewriteGone: "要重写的框架已变化，请重新选择。",
  unconfigured: "请先在设置中配置 AI 服务。",
  providerSwitched: "AI 服务商已切换，请再试一次。",
  expired: "生成会话已到期，可重新开始。",
  stopped: "已停止生成，已保留收到的内容。",
  timeout: "等待生成超时，已保留收到的内容。",
  network: "连接中断，已保留收到的内容。",
  preparing: "正在准备结构细节…",
  fewPoints: "生成的要点少于 3 条",
};

/** The state of one frame's detail run. */
export interface DetailState {
  message: string | null;
  quote: Quote | null;
  receipt: Receipt | null;
  streamed: string;
  fen: number | null;
  overflow: Overflow | null;
  /** The note before the points went in, for three seconds. */
  previous: string | null;
}

export interface Running {
  id: string;
  frameId: string;
  kind: RunKind;
  rewrite: boolean;
  abort: AbortController;
  session: string | null;
  unlisten: (() => void) | null;
}

export interface ContinueState {
  candidate: Candidate | null;
  /** The text offset the card was placed at. */
  cardAt: number | null;
  /** What the rewrite of the card would replace, from `cardAt` on. */
  replaced: Replaced | null;
  running: Omit<Running, "abort" | "unlisten"> | null;
  recovery: Recovery | null;
  details: Record<string, DetailState>;
  lastQuote: Quote | null;
}

export interface RunOptions {
  continuation?: string;
  skipReplay?: boolean;
}

/** An interruption's notice: by its cause when the reason alone would name a network that was fine. */
export function interruptionText(reason: string, cause?: string): string {
  if (reason === "cancelled") return TEXTS.stopped;
  if (reason === "timeout") return TEXTS.timeout;
  return cause ? `${cause}，已保留收到的内容。` : TEXTS.network;
}

/** What an ended run booked, after its status: nothing when it booked nothing. */
export function bookingNote(booking: Booking): string {
  const fen = booking.bookedFen ?? 0;
  if (booking.bookingOpen) return fen > 0 ? `（已记费用 ${formatFenRange(fen, fen)}，仍在结算，不超过确认的上限）` : "（费用仍在结算，不超过确认的上限）";
  return fen > 0 ? `（已记费用 ${formatFenRange(fen, fen)}）` : "";
}

const EMPTY_DETAIL: DetailState = { message: null, quote: null, receipt: null, streamed: "", fen: null, overflow: null, previous: null };
export const UNDO_NOTE_MS = 3000;

/** The [occurrence, slot] ids of a slot key, or nulls. */
export function slotIds(slotKey: string | null): { occurrenceId: string | null; slotId: string | null } {
  try {
    const ids: unknown = slotKey === null ? null : JSON.parse(slotKey);
    if (Array.isArray(ids) && ids.length === 2 && ids.every((id) => typeof id === "string")) return { occurrenceId: ids[0], slotId: ids[1] };
  } catch {
    // A key of another form names no slot.
  }
  return { occurrenceId: null, slotId: null };
}

/** The candidate as the recovery commands take it back. */
export function recoveryOf(c: Candidate): Recovery {
  const { basis } = c;
  const slot = slotIds(basis.slotKey);
  return {
    requestId: c.id,
    text: c.raw,
    guard: c.guard ?? { replay: null, length: { kind: "ok" }, cutAt: null },
    receipt: c.receipt ?? { used: [], omitted: [] },
    mode: basis.mode,
    frame: {
      frameId: basis.frameId,
      targetChars: basis.targetChars,
      scope: basis.scope,
      deltaChars: basis.deltaChars,
      hasNote: basis.hasNote,
      ...(basis.rewrite ? { rewrite: true } : {}),
    },
    ...(slot.occurrenceId !== null && slot.slotId !== null ? { target: { occurrenceId: slot.occurrenceId, slotId: slot.slotId } } : {}),
  };
}

export class ContinueController {
  protected state: ContinueState = { candidate: null, cardAt: null, replaced: null, running: null, recovery: null, details: {}, lastQuote: null };
  private readonly listeners = new Set<() => void>();
  protected run: Running | null = null;
  protected session: { session: string; provider: AiProvider } | null = null;
  protected bookPath = "";
  protected chapterId: number | null = null;
  private readSeq = 0;
  private readonly undoTimers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(protected readonly host: ContinueHost) {}

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  readonly getState = () => this.state;

  protected update(changes: Partial<ContinueState>): void {
    // Nothing changed: the page renders nothing again (the start sets the context and reads an empty recovery).
    if ((Object.keys(changes) as (keyof ContinueState)[]).every((k) => Object.is(this.state[k], changes[k]))) return;
    this.state = { ...this.state, ...changes };
    for (const l of this.listeners) l();
  }

  protected move(event: CandidateEvent): void {
    const candidate = nextCandidate(this.state.candidate, event);
    if (candidate !== this.state.candidate) this.update(candidate ? { candidate } : { candidate: null, cardAt: null, replaced: null });
  }

  private detail(frameId: string, changes: Partial<DetailState>): void {
    const was = this.state.details[frameId] ?? EMPTY_DETAIL;
    this.update({ details: { ...this.state.details, [frameId]: { ...was, ...changes } } });
  }

  /** The book and chapter the panel works on; another one closes what was there. */
  setContext(bookPath: string, chapterId: number | null): void {
    if (bookPath === this.bookPath && chapterId === this.chapterId) return;
    this.close();
    this.bookPath = bookPath;
    this.chapterId = chapterId;
    this.update(Object.keys(this.state.details).length === 0 ? { recovery: null } : { recovery: null, details: {} });
    void this.readRecovery();
  }

  /** Starts a run of `kind` on the frame. */
  async generate(kind: RunKind, frame: FrameSpot, options: RunOptions = {}): Promise<void> {
    const { host } = this;
    const text = host.text();
    const chapterId = this.chapterId;
    if (!host.canRun() || this.run || this.state.candidate?.phase === "accepting" || text === null || chapterId === null) return;
    const rewrite = kind === "rewrite";
    const stages = host.stages();
    const index = locateFrame(stages, frame);
    if (rewrite && index < 0) return host.toast(TEXTS.rewriteGone);
    const stage = stages[index];
    const existing = stage ? visibleChars(text.slice(stage.startOffset, stage.endOffset)) : 0;
    const plan = lengthPlan(frame.targetChars, frame.reserveRows, existing, host.measure());
    if (kind === "prose" && plan.delta <= 0) return host.toast(planHint(plan, false));
    const { from, to } = writeRange(stages, index, rewrite, frame.position, text.length);
    const request = this.request(kind, frame, chapterId, text, from, plan.total, plan.delta, options);
    const run: Running = { id: host.uuid(), frameId: frame.frameId, kind, rewrite, abort: new AbortController(), session: null, unlisten: null };
    this.run = run;
    this.update({ running: { id: run.id, frameId: run.frameId, kind, rewrite, session: null } });
    const basis: Basis = {
      mode: "frame",
      frameId: frame.frameId,
      title: frame.title,
      slotKey: frame.slotKey,
      position: frame.position,
      targetChars: plan.total,
      scope: frame.scope,
      deltaChars: rewrite ? plan.rewriteDelta : Math.max(0, plan.delta),
      hasNote: frame.note.trim() !== "",
      rewrite,
      boundaries: [],
    };
    host.saveTarget(frame, { targetChars: plan.total, reserveRows: plan.rows });
    if (kind === "detail") {
      host.openNote(frame);
      this.detail(frame.frameId, { ...EMPTY_DETAIL, message: TEXTS.preparing });
    } else {
      this.update({ cardAt: from, replaced: rewrite ? replacedOf(text, from, to) : null });
      this.move({ kind: "start", id: run.id, basis, raw: options.continuation ?? "" });
    }
    try {
      await this.execute(run, frame, request);
    } catch (failure) {
      this.fail(run, errorText(failure));
    } finally {
      this.endRun(run);
    }
  }

  private request(kind: RunKind, frame: FrameSpot, chapterId: number, text: string, insertOffset: number, total: number, delta: number, options: RunOptions) {
    const dir = this.host.direction();
    const slot = slotIds(frame.slotKey);
    const request: FrameRequest = {
      chapterId,
      baseText: text,
      insertOffset,
      frameId: frame.frameId,
      title: frame.title,
      note: frame.note,
      scope: frame.scope,
      targetChars: total,
      occurrenceId: slot.occurrenceId ?? dir.occurrenceId,
      slotId: slot.slotId,
      completed: dir.completed,
      onlySelected: dir.onlySelected,
      continuation: options.continuation ?? null,
      skipReplay: options.skipReplay ?? false,
    };
    if (kind === "prose") request.appendChars = delta;
    if (kind === "rewrite") request.rewrite = true;
    return request;
  }

  private async execute(run: Running, frame: FrameSpot, request: FrameRequest): Promise<void> {
    const { host, bookPath } = this;
    const detail = run.kind === "detail";
    await host.flush();
    if (!detail) request.eraId = await host.worldEra();
    if (run.abort.signal.aborted) return;
    const preview: PreviewResult = detail ? await host.api.aiFrameDetailPreview(bookPath, request) : await host.api.aiContinuePreview(bookPath, request);
    if (run.abort.signal.aborted) return;
    if (preview.status === "overflow") return this.overflow(run, preview);
    const quote: Quote = { minFen: preview.fenLow, maxFen: preview.fenHigh };
    this.update({ lastQuote: quote });
    if (detail) this.detail(run.frameId, { quote, receipt: preview.receipt });
    else this.move({ kind: "previewed", id: run.id, receipt: preview.receipt });
    const provider = host.provider();
    const name = providerName(provider);
    const consent = { provider, scope: "continue", disclosure: `相关前文、便签和写作资料会发给 ${name}。` };
    if (!(await host.approve(quote, consent, run.abort.signal)) || run.abort.signal.aborted) return this.reset(run);
    const session = await this.sessionFor(run);
    if (session === null) return this.reset(run);
    run.session = session;
    this.update({ running: this.state.running && { ...this.state.running, session } });
    const listener = host.listen((delta) => {
      if (delta.requestId !== run.id || this.run !== run) return;
      if (detail) this.detail(run.frameId, { streamed: (this.state.details[run.frameId]?.streamed ?? "") + delta.text });
      else this.move({ kind: "delta", id: run.id, text: delta.text });
    });
    run.unlisten = listener.stop;
    await listener.listening;
    if (run.abort.signal.aborted) return;
    this.move({ kind: "stream", id: run.id });
    let result: ContinueResult;
    try {
      result = detail
        ? await host.api.aiFrameDetailStart(bookPath, session, run.id, request, quote.maxFen)
        : await host.api.aiContinueStart(bookPath, session, run.id, request, quote.maxFen);
    } finally {
      if (!detail && this.chapterId !== null) host.recoveryChanged(bookPath, request.chapterId);
    }
    this.finish(run, frame, result);
  }

  /** A cached session of the preferred provider, else a new one from a permit; null when the author cancelled. */
  private async sessionFor(run: Running): Promise<string | null> {
    const { host } = this;
    const provider = host.provider();
    if (this.session && this.session.provider === provider) return this.session.session;
    const activity = run.kind === "detail" ? "生成结构细节" : run.rewrite ? "本次重写" : "本次续写";
    const granted = await host.permit(activity, run.abort.signal);
    if (granted === "unconfigured") throw TEXTS.unconfigured;
    if (!granted || run.abort.signal.aborted) return null;
    if (granted.provider !== provider) throw TEXTS.providerSwitched;
    const bookPath = this.bookPath;
    const session = await host.api.aiContinueOpen(bookPath, granted.permit, granted.provider);
    if (run.abort.signal.aborted || this.run !== run) {
      void host.api.aiContinueClose(bookPath, session).catch(() => {});
      return null;
    }
    this.session = { session, provider: granted.provider };
    return session;
  }

  private overflow(run: Running, overflow: Overflow): void {
    if (run.kind === "detail") this.detail(run.frameId, { message: TEXTS.overflow, overflow });
    else this.move({ kind: "interrupt", id: run.id, error: TEXTS.overflow, overflow });
  }

  private finish(run: Running, frame: FrameSpot, result: ContinueResult): void {
    if (this.run !== run) return;
    switch (result.status) {
      case "overflow":
        return this.overflow(run, result);
      case "cancelled":
        return this.reset(run);
      case "expired":
      case "key":
        this.session = null;
        break;
    }
    if ("error" in result) return this.fail(run, result.error + bookingNote(result));
    if (result.status !== "done" && result.status !== "interrupted") return this.fail(run, TEXTS.expired);
    if (run.kind === "detail") return this.detailDone(run, frame, result);
    const unkept = result.recoveryError ? unkeptNote(result.recoveryError) : null;
    if (result.status === "done") {
      const { text, guard, receipt, fen, truncated, boundaries } = result;
      this.move({ kind: "ready", id: run.id, text, guard, receipt, fen, truncated, boundaries, unkept });
    } else {
      const fen = result.bookedFen ?? null;
      const error = interruptionText(result.reason, result.cause) + bookingNote(result);
      this.move({ kind: "interrupt", id: run.id, error, text: result.text, guard: result.guard, receipt: result.receipt, fen, unkept });
    }
    const c = this.state.candidate;
    if (this.chapterId === null) return;
    if (!unkept) unkeptContinuations.forget(this.bookPath, this.chapterId);
    else if (c?.id === run.id) unkeptContinuations.put(this.bookPath, this.chapterId, recoveryOf(c), unkept);
  }

  private detailDone(run: Running, frame: FrameSpot, result: Extract<ContinueResult, { status: "done" | "interrupted" }>): void {
    const cut = result.guard.cutAt === null ? result.text : [...result.text].slice(0, result.guard.cutAt).join("");
    const points = cleanGenerated(cut);
    const now = this.host.frame(frame.frameId) ?? frame;
    const previous = now.note;
    this.host.setNote(now, mergeNote(previous, points));
    const short = result.guard.length.kind === "short";
    const fen = result.bookedFen ?? (result.status === "done" ? result.fen : null);
    this.detail(run.frameId, { message: short ? TEXTS.fewPoints : null, streamed: "", fen, previous });
    clearTimeout(this.undoTimers.get(run.frameId));
    this.undoTimers.set(
      run.frameId,
      setTimeout(() => this.detail(run.frameId, { previous: null }), UNDO_NOTE_MS),
    );
  }

  /** Puts back the note a frame detail replaced, within its three seconds. */
  undoDetail(frameId: string): void {
    const previous = this.state.details[frameId]?.previous;
    const frame = this.host.frame(frameId);
    if (previous === null || previous === undefined || !frame) return;
    this.host.setNote(frame, previous);
    this.detail(frameId, { previous: null });
  }

  private fail(run: Running, error: string): void {
    if (this.run !== run) return;
    if (run.kind === "detail") this.detail(run.frameId, { message: error, streamed: "" });
    else this.move({ kind: "interrupt", id: run.id, error });
  }

  private reset(run: Running): void {
    if (run.kind === "detail") this.detail(run.frameId, { message: null, streamed: "" });
    else if (this.state.candidate?.id === run.id) this.move({ kind: "clear" });
  }

  private endRun(run: Running): void {
    run.unlisten?.();
    run.unlisten = null;
    if (this.run !== run) return;
    this.run = null;
    this.update({ running: null });
  }

  /** "停止" and Escape: the back end stops the run once it has a session, else it ends here. */
  stop(): void {
    const run = this.run;
    if (!run) return;
    if (run.session !== null) {
      void this.host.api.aiContinueStop(this.bookPath, run.session, run.id).catch((e) => this.host.toast(errorText(e)));
      return;
    }
    run.abort.abort();
    this.reset(run);
    this.endRun(run);
  }

  /** Stops the run, closes the session and removes the card. */
  close(): void {
    const run = this.run;
    if (run) {
      if (run.session !== null) void this.host.api.aiContinueStop(this.bookPath, run.session, run.id).catch(() => {});
      run.abort.abort();
      this.endRun(run);
    }
    if (this.session) void this.host.api.aiContinueClose(this.bookPath, this.session.session).catch(() => {});
    this.session = null;
    for (const t of this.undoTimers.values()) clearTimeout(t);
    this.undoTimers.clear();
    this.move({ kind: "clear" });
  }

  /** Reads the chapter's recovery; only the latest read of the current chapter counts. */
  async readRecovery(): Promise<void> {
    const { bookPath, chapterId } = this;
    const seq = ++this.readSeq;
    if (!bookPath || chapterId === null) return;
    try {
      // A text the book could not keep is the newer one: offered before the stored.
      const recovery = unkeptContinuations.get(bookPath, chapterId)?.recovery ?? (await this.host.api.aiContinueRecoveryRead(bookPath, chapterId));
      if (seq === this.readSeq && bookPath === this.bookPath && chapterId === this.chapterId) this.update({ recovery });
    } catch (failure) {
      if (seq === this.readSeq) this.host.toast(errorText(failure));
    }
  }

  /** The window's recovery event: read again when it names this chapter. */
  readonly recoveryEvent = (bookPath: string, chapterId: number): void => {
    if (bookPath === this.bookPath && chapterId === this.chapterId) void this.readRecovery();
  };

  /** The chip: the stored recovery becomes an interrupted candidate at its frame, else at the cursor. */
  restore(): void {
    const recovery = this.state.recovery;
    const text = this.host.text();
    if (!recovery || this.state.candidate || this.run || text === null) return;
    const frameId = recovery.frame?.frameId ?? "";
    const spot = this.host.frame(frameId);
    const slotKey = spot?.slotKey ?? (recovery.target ? JSON.stringify([recovery.target.occurrenceId, recovery.target.slotId]) : null);
    const stages = this.host.stages();
    const index = locateFrame(stages, { frameId, slotKey });
    const rewrite = recovery.frame?.rewrite === true;
    const range = index >= 0 || spot?.position != null ? writeRange(stages, index, rewrite, spot?.position ?? null, text.length) : null;
    const at = range?.from ?? this.host.cursor();
    const basis: Basis = {
      mode: "frame",
      frameId,
      title: spot?.title ?? "",
      slotKey,
      position: spot?.position ?? null,
      targetChars: recovery.frame?.targetChars ?? 0,
      scope: recovery.frame?.scope ?? "partial",
      deltaChars: recovery.frame?.deltaChars ?? 0,
      hasNote: recovery.frame?.hasNote ?? false,
      rewrite,
      boundaries: [],
    };
    this.update({ cardAt: at, replaced: range && rewrite ? replacedOf(text, range.from, range.to) : null });
    const unkept = this.chapterId === null ? null : unkeptContinuations.get(this.bookPath, this.chapterId);
    const note = unkept?.recovery.requestId === recovery.requestId ? unkept.note : null;
    this.move({
      kind: "start",
      id: recovery.requestId,
      basis,
      raw: recovery.text,
      recovered: { guard: recovery.guard, receipt: recovery.receipt, unkept: note },
    });
  }
}
