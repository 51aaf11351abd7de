import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../bridge";
import { fenRange, queueEstimate, relationScanApi, scanQuote, type RelationScanEstimate, type ScanStartOutcome } from "../../bridge/wireRelationScan";
import type { RemainingScanChapter } from "../../bridge/wireRelationScan";
import type { RelationChapter } from "../../bridge/wireRelations";
import { CostButton, type SpendContext } from "../../shell/CostButton";
import { Dialog } from "../../shell/Dialog";
import { useChapterTitles } from "./chapterTitles";

export interface ScanScope {
  chapterIds?: number[];
  requireContiguous?: boolean;
  /** A resume: the batch's remaining chapters, read again against a fresh list in a second round. */
  remaining?: number[];
}

export type StartPhase = "key" | "start";

export interface ScanDialogProps {
  bookPath: string;
  chapters: RelationChapter[];
  aiOn: boolean;
  running: boolean;
  /** Re-reads the chapter list; the page keeps what it reads. */
  reread: () => Promise<RelationChapter[]>;
  /** The page's start flow, without stale retries. */
  start: (scope: ScanScope, context: SpendContext, onPhase: (phase: StartPhase) => void) => Promise<ScanStartOutcome>;
  onClose: () => void;
  /** Resume mode: the remaining chapters of the stopped batch instead of a range. */
  resume?: RemainingScanChapter[];
}

export const chapterOption = (c: RelationChapter) =>
  `第 ${c.ordinal} 章 · ${c.title}` +
  (c.volumeTitle ? " · " + c.volumeTitle : "") +
  (c.ignored ? " · 不参与整理" : c.status === "empty" ? " · 空章" : c.ruleUpdate ? " · 待补识别" : c.contextUpdate ? " · 前章依据有变化" : "");

/** The range's chapters and the texts of its scope line; a range over the whole list is the whole book. */
export type RangeScope = { problem: string } | { scope: ScanScope; line: string; hasText: boolean; contextIds: number[]; key: string };

export function rangeScope(chapters: RelationChapter[], firstId: number | null, lastId: number | null): RangeScope {
  const first = chapters.findIndex((c) => c.id === firstId);
  const last = chapters.findIndex((c) => c.id === lastId);
  if (chapters.length === 0) return { problem: "这本书还没有可选择的章节。" };
  if (firstId === null || lastId === null) return { problem: "请至少选择一章" };
  if (first < 0 || last < 0 || first > last) return { problem: "目录已变化，请重新选择起止章节。" };
  const whole = first === 0 && last === chapters.length - 1;
  const inScope = chapters.slice(first, last + 1);
  const live = inScope.filter((c) => !c.ignored);
  const extras = [live.some((c) => c.ruleUpdate) && "待用新版补识别的章节", live.some((c) => c.contextUpdate) && "前章依据有变化的章节"].filter(Boolean);
  const line =
    (whole ? "全书" : "已选") +
    `${inScope.length} 章。` +
    (extras.length === 0 ? "仅整理新增或有改动的正文。" : `整理新增、有改动的正文和${extras.join("或")}。`);
  const scope: ScanScope = whole ? {} : { chapterIds: inScope.map((c) => c.id), requireContiguous: true };
  const hasText = inScope.some((c) => !c.ignored && c.status !== "empty");
  const contextIds = live.filter((c) => c.contextUpdate).map((c) => c.id);
  return { scope, line, hasText, contextIds, key: whole ? "all" : `${inScope[0].id}-${inScope[inScope.length - 1].id}` };
}

/** The remaining chapters of a batch that are still listed, in reading order. */
export function remainingInList(chapters: RelationChapter[], remaining: readonly { id: number }[]): RelationChapter[] {
  const wanted = new Set(remaining.map((c) => c.id));
  return chapters.filter((c) => wanted.has(c.id)).sort((a, b) => a.ordinal - b.ordinal);
}

/** Whether the resume button can start: one remaining chapter is listed, taken part in and has text. */
export const canResume = (chapters: RelationChapter[], remaining: readonly { id: number }[]) =>
  remainingInList(chapters, remaining).some((c) => !c.ignored && c.status !== "empty");

/** A resume's scope: the remaining chapters still listed, in any order of the list. */
export function resumeScope(chapters: RelationChapter[], remaining: readonly { id: number }[]): RangeScope {
  const listed = remainingInList(chapters, remaining);
  const gone = remaining.length - listed.length;
  const removed = gone > 0 ? `原批次有 ${gone} 章已移除。` : "";
  if (listed.length === 0) return { problem: "本次未完成的章节已不在目录中。" + removed };
  const ids = listed.map((c) => c.id);
  return {
    scope: { chapterIds: ids, requireContiguous: false, remaining: remaining.map((c) => c.id) },
    line: `继续本次未完成的 ${listed.length} 章。` + removed,
    hasText: listed.some((c) => !c.ignored && c.status !== "empty"),
    contextIds: listed.filter((c) => !c.ignored && c.contextUpdate).map((c) => c.id),
    key: "resume:" + ids.join(","),
  };
}

/** A chapter by its place in the list, typed as a number: no list of every chapter is drawn. */
function ChapterField({
  bookPath,
  label,
  chapters,
  id,
  onPick,
}: {
  bookPath: string;
  label: string;
  chapters: RelationChapter[];
  id: number | null;
  onPick: (index: number | null) => void;
}) {
  const index = chapters.findIndex((c) => c.id === id);
  const [picked] = useChapterTitles(bookPath, [chapters[index]]);
  const [typed, setTyped] = useState(index >= 0 ? String(index + 1) : "");
  useEffect(() => setTyped(index >= 0 ? String(index + 1) : ""), [index]);
  const commit = (text: string) => {
    const n = Number(text.trim());
    if (text.trim() === "" || !Number.isInteger(n)) return onPick(null);
    onPick(Math.min(chapters.length, Math.max(1, n)) - 1);
  };
  return (
    <label className="relscan-field">
      <span>{label}</span>
      <input
        type="number"
        inputMode="numeric"
        min={1}
        max={chapters.length}
        value={typed}
        onChange={(e) => {
          setTyped(e.target.value);
          if (!(e.nativeEvent as InputEvent).isComposing) commit(e.target.value);
        }}
        onBlur={(e) => commit(e.target.value)}
      />
      <span className="relscan-pick">{picked ? chapterOption(picked) : "—"}</span>
    </label>
  );
}

/** The dialog that chooses a scan's chapters, shows its estimate and starts it. */
export function ScanDialog({ bookPath, chapters: given, aiOn, running, reread, start, onClose, resume }: ScanDialogProps) {
  const [chapters, setChapters] = useState(() => [...given].sort((a, b) => a.ordinal - b.ordinal));
  const [firstId, setFirstId] = useState<number | null>(chapters[0]?.id ?? null);
  const [lastId, setLastId] = useState<number | null>(chapters[chapters.length - 1]?.id ?? null);
  const [estimate, setEstimate] = useState<RelationScanEstimate | null>(null);
  const [estimateError, setEstimateError] = useState<string | null>(null);
  const [estimating, setEstimating] = useState(false);
  const [rereading, setRereading] = useState(false);
  const [asks, setAsks] = useState(0);
  const [phase, setPhase] = useState<StartPhase | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const range = useMemo(() => (resume ? resumeScope(chapters, resume) : rangeScope(chapters, firstId, lastId)), [chapters, firstId, lastId, resume]);
  const scopeKey = "key" in range ? range.key : null;

  useEffect(() => {
    setEstimate(null);
    setEstimateError(null);
    if (!("scope" in range)) return;
    const abort = new AbortController();
    setEstimating(true);
    const { chapterIds, requireContiguous } = range.scope;
    queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, chapterIds, requireContiguous, range.contextIds, true), abort.signal).then(
      (answer) => abort.signal.aborted || (setEstimate(answer), setEstimating(false)),
      (failure) => abort.signal.aborted || (setEstimateError(errorText(failure)), setEstimating(false)),
    );
    return () => abort.abort();
    // The scope's key names the range; the range object changes with every read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookPath, scopeKey, asks]);

  const pickFirst = (i: number | null) => {
    if (i === null) return setFirstId(null);
    setFirstId(chapters[i].id);
    const last = chapters.findIndex((c) => c.id === lastId);
    if (last < i) setLastId(chapters[i].id);
  };
  const pickLast = (i: number | null) => {
    if (i === null) return setLastId(null);
    setLastId(chapters[i].id);
    const first = chapters.findIndex((c) => c.id === firstId);
    if (first < 0 || first > i) setFirstId(chapters[i].id);
  };

  const estimateAgain = async () => {
    setRereading(true);
    setEstimateError(null);
    try {
      const fresh = await reread();
      setChapters([...fresh].sort((a, b) => a.ordinal - b.ordinal));
      setAsks((n) => n + 1);
    } catch (failure) {
      setEstimateError(errorText(failure));
    } finally {
      setRereading(false);
    }
  };

  const onSpend = async (context: SpendContext) => {
    if (!("scope" in range)) return;
    setStartError(null);
    try {
      const outcome = await start(range.scope, context, setPhase);
      if (outcome.kind === "started") onClose();
      else if (outcome.kind === "failed" && outcome.stale) {
        setEstimate(null);
        setEstimateError(outcome.text);
      } else if (outcome.kind === "failed") setStartError(outcome.text);
    } finally {
      setPhase(null);
    }
  };

  const blocked = !aiOn ? "请在设置里开启 AI 后再整理人物关系" : running ? "人物关系正在整理中" : null;
  const empty =
    estimate && estimate.chapters === 0 ? ("hasText" in range && range.hasText ? "所选范围没有待整理的章节。" : "所选范围没有参与整理的正文。") : null;
  const whole = chapters.length > 0 && firstId === chapters[0].id && lastId === chapters[chapters.length - 1].id;
  const one = estimate?.targetChapters.length === 1 ? estimate.targetChapters[0] : null;

  return (
    <Dialog label="整理角色关系" className="reldialog relscan-dialog" onCancel={onClose}>
      <h2>整理角色关系</h2>
      {!resume && (
        <fieldset className="relscan-range" disabled={phase !== null}>
          <legend>选择整理章节</legend>
          <ChapterField bookPath={bookPath} label="起始章节" chapters={chapters} id={firstId} onPick={pickFirst} />
          <ChapterField bookPath={bookPath} label="结束章节" chapters={chapters} id={lastId} onPick={pickLast} />
          <button
            type="button"
            disabled={whole || chapters.length === 0}
            onClick={() => (setFirstId(chapters[0].id), setLastId(chapters[chapters.length - 1].id))}
          >
            选择全书
          </button>
        </fieldset>
      )}
      <p className="relscan-scope">{"line" in range ? range.line : range.problem}</p>
      {rereading && <p>正在读取最新目录…</p>}
      {estimating && <p>正在估算费用…</p>}
      {estimateError && (
        <p className="relspace-problem" role="alert">
          {estimateError}
        </p>
      )}
      {empty && <p>{empty}</p>}
      {estimate && estimate.chapters > 0 && (
        <details className="relscan-basis" open>
          <summary>整理依据</summary>
          <dl>
            <dt>待整理</dt>
            <dd>
              {estimate.chapters} 章{one?.title ? ` 《${one.title}》` : ""}
            </dd>
            <dt>正文改动</dt>
            <dd>
              新增 {estimate.newChapters} 章 · 改动 {estimate.changedChapters} 章
            </dd>
            {estimate.ruleUpdateChapters > 0 && (
              <>
                <dt>新版补识别</dt>
                <dd>{estimate.ruleUpdateChapters} 章</dd>
              </>
            )}
            {estimate.contextUpdateChapters > 0 && (
              <>
                <dt>前章依据变化</dt>
                <dd>{estimate.contextUpdateChapters} 章</dd>
              </>
            )}
            <dt>预计费用</dt>
            <dd>{estimate.requiresNetwork ? fenRange(estimate.minFen, estimate.maxFen) : "无需付费"}</dd>
          </dl>
          {estimate.targetChapters.length > 1 && (
            <details>
              <summary>查看本次要读取的章节</summary>
              <ul className="relscan-targets">
                {estimate.targetChapters.slice(0, 200).map((c) => (
                  <li key={c.id}>{c.title}</li>
                ))}
                {estimate.targetChapters.length > 200 && <li>…</li>}
              </ul>
            </details>
          )}
          {estimate.contextChapters.length > 0 && (
            <p>
              以下章节仅发送末尾少量正文作为前文背景，费用已计入估算。
              {estimate.contextChapters
                .slice(0, 50)
                .map((c) => `《${c.title}》`)
                .join("")}
              {estimate.contextChapters.length > 50 ? "…" : ""}
            </p>
          )}
        </details>
      )}
      {blocked && <p className="relscan-blocked">{blocked}</p>}
      {startError && (
        <p className="relspace-problem" role="alert">
          {startError}
        </p>
      )}
      <div className="reldialog-actions">
        <button type="button" onClick={onClose}>
          取消
        </button>
        {estimate ? (
          <CostButton
            quote={scanQuote(estimate)}
            quoteKey={`relations-scan-dialog:${bookPath}:${scopeKey}:${asks}`}
            disabled={blocked !== null || estimate.chapters === 0 || phase !== null}
            activity="整理角色关系"
            onSpend={onSpend}
          >
            {phase === "key" ? "正在检查 API Key…" : phase === "start" ? "正在开始…" : "开始整理"}
          </CostButton>
        ) : (
          <button type="button" className="is-primary" disabled={estimating || rereading} onClick={() => void estimateAgain()}>
            重新估算
          </button>
        )}
      </div>
    </Dialog>
  );
}

/** "继续整理未完成章节": its quote is a preview of the remaining chapters still listed. */
export function ResumeButton({
  bookPath,
  chapters,
  remaining,
  disabled,
  onSpend,
}: {
  bookPath: string;
  chapters: RelationChapter[];
  remaining: RemainingScanChapter[];
  disabled: boolean;
  onSpend: (context: SpendContext, scope: ScanScope) => Promise<void>;
}) {
  const resumed = resumeScope(chapters, remaining);
  if (!("scope" in resumed))
    return (
      <button type="button" disabled title={resumed.problem}>
        继续整理未完成章节
      </button>
    );
  const { scope, contextIds, key } = resumed;
  return (
    <CostButton
      size="small"
      quoteKey={`relations-scan-resume:${bookPath}:${key}`}
      quote={() => queueEstimate(bookPath, () => relationScanApi.estimate(bookPath, scope.chapterIds, false, contextIds, true)).then(scanQuote)}
      disabled={disabled}
      activity="整理角色关系"
      onSpend={(context) => onSpend(context, scope)}
    >
      继续整理未完成章节
    </CostButton>
  );
}
