import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { AiEstimate, AiModule, AiRunMode, ForeshadowEstimate, TargetChapter } from "../../bridge/wire";
import type { ConsentRequest } from "../CostApproval";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { formatChars, formatFenRange, providerName } from "../aiMoney";
import { aiStatusOf, refreshAiStatus } from "./aiStatus";
import {
  analysisConsent,
  consentGiven,
  estimateQuote,
  hasWork,
  MODES,
  needsNetwork,
  offeredModules,
  asksNewEstimate,
  providerId,
  REASON_LABELS,
} from "./estimate";
import { startArguments, type StartContext } from "./startAnalysis";

const store = () => useAppStore.getState();

export const PERMIT_REFUSED_MARK = "请重新打开 AI 整理并验证 API Key";
export const WAIT_FOR_RUN = "请等当前的 AI 整理结束，再开始这次整理。";
export const NO_MODULE = "请选择至少一项整理项目。";

/** Chapters the dialog was opened for, from the catalogue. */
export interface ChapterChoice {
  mode: AiRunMode;
  ids: number[];
  title: string;
  estimate?: AiEstimate;
}

export interface EstimateDialogState {
  /** null while the author picks a way to organise. */
  mode: AiRunMode | null;
  modules: AiModule[];
  estimate: AiEstimate | null;
  estimating: boolean;
  problem: string | null;
  starting: boolean;
  /** The foreshadow scan ticked for this run. */
  foreshadow?: boolean;
}

export interface EstimateDialogOptions {
  bookPath: string;
  chapter?: ChapterChoice | null;
  onClose: () => void;
}

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The estimate dialog without its rendering: the author's choice, the
 * estimate that belongs to it, the problem line and the start.
 */
export class EstimateDialogController {
  private state: EstimateDialogState;
  private listeners = new Set<() => void>();
  private generation = 0;
  private readonly bookRevision = store().bookRevision;
  private readonly offeredAtOpen: AiModule[];
  readonly bookPath: string;
  readonly chapter: ChapterChoice | null;
  private readonly close: () => void;

  constructor(options: EstimateDialogOptions) {
    this.bookPath = options.bookPath;
    this.chapter = options.chapter ?? null;
    this.close = options.onClose;
    this.offeredAtOpen = offeredModules(store().prefs);
    this.state = {
      mode: this.chapter?.mode ?? "new",
      modules: [...this.offeredAtOpen],
      estimate: null,
      estimating: false,
      problem: null,
      starting: false,
      foreshadow: false,
    };
  }

  getState = (): EstimateDialogState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(patch: Partial<EstimateDialogState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  offered(): AiModule[] {
    return this.offeredAtOpen;
  }

  /** The foreshadow scan joins a whole-book organise only, not one of chapters or of arcs. */
  foreshadowOffered(): boolean {
    return !this.chapter && this.state.mode !== null && this.state.mode !== "arcs" && isModuleOn(store().prefs, "foreshadow");
  }

  private scanAsked(): boolean {
    return this.state.foreshadow === true && this.foreshadowOffered();
  }

  toggleForeshadow = (): void => {
    if (this.state.starting) return;
    this.set({ foreshadow: !this.state.foreshadow, problem: null, estimate: null });
    void this.estimate();
  };

  private bookStill(): boolean {
    const s = store();
    return s.book?.path === this.bookPath && s.bookRevision === this.bookRevision;
  }

  chooseMode = (mode: AiRunMode | null): void => {
    if (this.state.starting) return;
    this.set({ mode, problem: null, estimate: null });
    if (mode !== null) void this.estimate();
  };

  toggleModule = (module: AiModule): void => {
    if (this.state.starting) return;
    const on = this.state.modules.includes(module);
    const modules = this.offeredAtOpen.filter((m) => (m === module ? !on : this.state.modules.includes(m)));
    this.set({ modules, problem: null, estimate: null });
    void this.estimate();
  };

  /** The chapter choice's own estimate stands for its untouched choice. */
  private reusable(): AiEstimate | null {
    const { chapter } = this;
    if (!chapter?.estimate || this.state.mode !== chapter.mode || !sameList(this.state.modules, this.offeredAtOpen) || this.scanAsked()) return null;
    return chapter.estimate;
  }

  private ask(): Promise<AiEstimate> {
    const { mode, modules } = this.state;
    if (mode === "arcs") return api.aiEstimate(this.bookPath, "arcs");
    return api.aiEstimate(this.bookPath, mode ?? "new", this.chapter?.ids, modules, this.scanAsked());
  }

  /** Estimates the current choice; an answer for an older choice or another book is dropped. */
  estimate = async (): Promise<AiEstimate | null> => {
    const mine = ++this.generation;
    if (this.state.mode === null) return null;
    if (this.state.mode !== "arcs" && this.state.modules.length === 0 && !this.scanAsked()) {
      this.set({ estimate: null, estimating: false, problem: NO_MODULE });
      return null;
    }
    const reused = this.reusable();
    if (reused) {
      this.set({ estimate: reused, estimating: false });
      return reused;
    }
    this.set({ estimating: true });
    try {
      const estimate = await this.ask();
      if (mine !== this.generation || !this.bookStill()) return null;
      this.set({ estimate, estimating: false });
      return estimate;
    } catch (failure) {
      if (mine === this.generation && this.bookStill()) this.set({ estimating: false, problem: errorText(failure) });
      return null;
    }
  };

  /** The price of the start button: the estimate's own quote. */
  quote() {
    return this.state.estimate ? estimateQuote(this.state.estimate) : { minFen: 0, maxFen: 0 };
  }

  canStart(running: boolean): boolean {
    const { estimate, estimating, starting, problem, mode } = this.state;
    return !!estimate && mode !== null && !estimating && !starting && !running && hasWork(estimate) && problem !== NO_MODULE;
  }

  canClose(): boolean {
    return !this.state.starting;
  }

  requestClose = (): void => {
    if (this.canClose()) this.close();
  };

  /** Starts the run of the shown choice; a second start while one runs is ignored. */
  start = async (context: Pick<StartContext, "approve" | "permit" | "signal">): Promise<void> => {
    if (this.state.starting || this.state.mode === null) return;
    const mode = this.state.mode;
    const modules = mode === "arcs" ? undefined : this.state.modules;
    const ids = mode === "arcs" ? undefined : this.chapter?.ids;
    this.set({ starting: true, problem: null });
    const stillHere = () => !context.signal.aborted && this.bookStill();
    try {
      await store().flushPending();
      if (!stillHere()) return;
      if (!sameList(offeredModules(store().prefs), this.offeredAtOpen)) return;
      if (aiStatusOf(store())?.running) {
        this.set({ problem: WAIT_FOR_RUN });
        return;
      }
      const estimate = await this.ask();
      if (!stillHere()) return;
      this.set({ estimate });
      const network = needsNetwork(estimate);
      if (!hasWork(estimate) && !network) {
        this.set({ problem: "所选范围没有需要整理的内容。" });
        return;
      }
      const scan = this.scanAsked() && estimate.foreshadow && estimate.foreshadow.chars > 0 ? estimate.foreshadow : null;
      const consents = network ? [analysisConsent(estimate)] : [];
      if (scan) consents.push(scanConsent(scan.provider));
      const approved = await context.approve(estimateQuote(estimate), { signal: context.signal, consents });
      if (!approved || !stillHere()) return;
      const granted = await context.permit(this.bookPath, context.signal, "整理设定");
      if (!granted || !stillHere()) return;
      if (providerName(granted.provider) !== estimate.provider) {
        this.set({ starting: false });
        await this.estimate();
        this.set({ problem: "AI 服务商已切换，请重新开始。" });
        return;
      }
      const localOnly = !network && !consentGiven(estimate.provider);
      const earlier = aiStatusOf(store())?.last?.runId ?? 0;
      const args = startArguments(mode, estimate, ids, modules, localOnly);
      await api.aiStart(this.bookPath, mode, granted.permit, args.chapterIds, args.localOnly, args.modules, args.allowMoodRefresh, scan?.fingerprint);
      await refreshAiStatus(this.bookPath, earlier);
      this.set({ starting: false });
      this.close();
      // The scan is followed on the library page, in its panel for the scanned chapters.
      if (scan) void openScanResults(scan.chapterIds);
    } catch (failure) {
      if (!stillHere()) return;
      const text = errorText(failure);
      if (text.includes(PERMIT_REFUSED_MARK)) {
        this.set({ starting: false });
        this.close();
        store().showToast(text);
      } else if (asksNewEstimate(text)) {
        this.set({ starting: false });
        await this.estimate();
      } else this.set({ problem: text });
    } finally {
      if (this.state.starting) this.set({ starting: false });
    }
  };
}

/** The consent of sending the chosen chapters to a service for the foreshadow scan. */
export function scanConsent(provider: string): ConsentRequest {
  return { provider: providerId(provider), scope: "foreshadow", disclosure: "所选章节的正文会发给 " + provider + " 扫描伏笔。" };
}

/** "查看扫描结果": the library page with its scan panel, for the given chapters when there are any. */
export function openScanResults(chapterIds: readonly number[] = []): Promise<boolean> {
  return openPage({ view: "tools", tool: "foreshadow", scan: { chapterIds: [...chapterIds] } });
}

/** The body's line on the foreshadow part of the estimate. */
export function foreshadowLine(scan: ForeshadowEstimate): string {
  if (scan.chars === 0) return "伏笔扫描需要书中已有正文。";
  const span = scan.chapterIds.length === 1 ? "「" + scan.firstTitle + "」" : "「" + scan.firstTitle + "」至「" + scan.lastTitle + "」";
  return "伏笔扫描会把" + span + "共 " + scan.chapterIds.length + " 章的已保存正文发送给 " + scan.provider + "。";
}

/** The dialog's heading. */
export function dialogTitle(mode: AiRunMode | null, chapter: ChapterChoice | null): string {
  if (mode === null) return "重新整理";
  if (chapter) return chapter.mode === "new" ? "整理本章" : "重新分析该篇章";
  return MODES.find((m) => m.mode === mode)?.title ?? "让 AI 整理设定";
}

/** What the dialog says when the estimate has nothing to do. */
export function emptyLines(mode: AiRunMode, modules: AiModule[], offered: AiModule[]): string[] {
  const someLeftOut = mode !== "arcs" && modules.length < offered.length;
  const lines = [
    someLeftOut ? "所选项目没有需要整理的内容。" : mode === "new" ? "目前没有需要整理的内容。新增章节或改字后可以再整理。" : "目前没有需要重新整理的内容。",
  ];
  if (mode === "new" && !someLeftOut) lines.push("标点、空白和拆合段在本机处理。");
  return lines;
}

export interface EstimateSummary {
  lead: string | null;
  items: string[];
  notes: string[];
  targets: TargetChapter[];
  closing: string[];
}

/** The summary of an estimate with work, in the order the dialog shows it. */
export function estimateSummary(estimate: AiEstimate, mode: AiRunMode, chapter: ChapterChoice | null): EstimateSummary {
  let lead: string | null = null;
  if (chapter && chapter.ids.length > estimate.targetChapters.length)
    lead = chapter.ids.length === 1 ? `所选章节为「${chapter.title}」。` : `已选 ${chapter.ids.length} 章。`;
  const items: string[] = [];
  if (estimate.chars > 0) items.push(`设定涉及 ${estimate.chapters} 章。`);
  else if (estimate.chapters > 0) items.push(`检查 ${estimate.chapters} 章的删减对待确认设定的影响。`);
  if (estimate.arcs)
    items.push(estimate.arcChapters > 0 ? `篇章与子篇章涉及 ${estimate.arcChapters} 章，保留你手动设置的归属。` : "检查篇章与子篇章的归属，保留你的手动设置。");
  const structures = estimate.primaryStructures || estimate.structures;
  if (structures > 0) items.push(`主结构涉及 ${structures} 章，结果显示在正文左侧。`);
  if (estimate.moods > 0) items.push(`读者心理涉及 ${estimate.moods} 章，结果显示在正文左侧的色带。`);
  if (estimate.checks > 0) items.push(`核对 ${estimate.checks} 处资料变化。`);
  const notes: string[] = [];
  if (estimate.moodRefreshChapters > 0)
    notes.push(`有 ${estimate.moodRefreshChapters} 章的旧版自动心理需要重评。会把相关正文发送给 ${estimate.provider}，保留手工标注和可对齐的留白。`);
  if (estimate.impactChecks > 0) notes.push(`有 ${estimate.impactChecks} 章的改稿还需要判断是否影响已有分析。数量和费用为预估，确定无需更新的项目会跳过。`);
  const closing: string[] = [];
  if (mode !== "arcs" && estimate.chars > 0) closing.push("以各章上次分析或手动忽略的版本为准。标点、空白和拆合段在本机处理。整理时会参考已有设定和相关原文。");
  if (estimate.chars > 0 || estimate.checks > 0) closing.push("发现的新设定和已有设定的补充、调整，都由你确认。");
  if (estimate.arcs) closing.push("AI 想调整以前分的篇章时，会先请你确认。");
  return { lead, items, notes, targets: estimate.targetChapters, closing };
}

export function reasonLabel(chapter: TargetChapter): string {
  return REASON_LABELS[chapter.reason] ?? chapter.reason;
}

/** The cost line under the summary. */
export function footerText(estimate: AiEstimate): string {
  if (estimate.maxFen > 0)
    return (
      (estimate.estimatedChars !== 0 ? `待分析正文约 ${formatChars(estimate.estimatedChars)}，` : "") +
      `预计花费 ${formatFenRange(estimate.minFen, estimate.maxFen)}。`
    );
  return needsNetwork(estimate) ? "本次需要联网核实。" : "本次无需付费。";
}

/** The label of the button that leaves the dialog. */
export function closeLabel(state: EstimateDialogState, chapter: ChapterChoice | null): string {
  if (state.problem) return "知道了";
  if (state.estimate && !hasWork(state.estimate) && state.mode === "new") return "完成";
  if (chapter || state.mode === "new") return "取消";
  return "返回";
}

export function startLabel(state: EstimateDialogState): string {
  if (state.starting) return "正在开始…";
  if (state.estimating) return "等待估算…";
  return "开始整理";
}
