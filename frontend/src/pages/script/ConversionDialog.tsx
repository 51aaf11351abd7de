import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { ConversionTarget, ScriptProposal } from "../../bridge/wireScript";
import type { ConversionProgress, StartedEpisode } from "../../bridge/wireScriptPage";
import { Dialog } from "../../shell/Dialog";
import { ArchitectureReview } from "./ArchitectureReview";
import { ConversionQuote } from "./ConversionQuote";
import {
  chapterLabel,
  defaultChoice,
  defaultThrough,
  FIDELITY_LABELS,
  forecastLines,
  GROUPING_LABELS,
  nothingLeftText,
  type ConversionChoice,
} from "./conversionForm";

type Loaded = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "form"; progress: ConversionProgress };

function Choices<K extends string>(props: { legend: string; name: string; labels: Record<K, string>; value: K; onChange: (k: K) => void }) {
  return (
    <fieldset>
      <legend>{props.legend}</legend>
      {(Object.keys(props.labels) as K[]).map((k) => (
        <label key={k}>
          <input type="radio" name={props.name} checked={props.value === k} onChange={() => props.onChange(k)} />
          {props.labels[k]}
        </label>
      ))}
    </fieldset>
  );
}

function ChoiceForm({ progress, choice, onChoice }: { progress: ConversionProgress; choice: ConversionChoice; onChoice: (c: ConversionChoice) => void }) {
  const set = (patch: Partial<ConversionChoice>) => onChoice({ ...choice, ...patch });
  const regroup = (patch: Partial<ConversionChoice>) => {
    const next = { ...choice, ...patch };
    onChoice({ ...next, throughId: defaultThrough(progress.remaining, next.grouping, next.fidelity) });
  };
  const first = progress.remaining[0];
  const last = progress.remaining[progress.remaining.length - 1];
  return (
    <div className="script-convert-form">
      {progress.converted && <p>已转换到{chapterLabel(progress.converted)}</p>}
      {first && <p>从{chapterLabel(first)}开始</p>}
      <label>
        转到
        <select value={choice.throughId ?? ""} onChange={(e) => set({ throughId: Number(e.target.value) })}>
          {progress.remaining.map((c) => (
            <option key={c.id} value={c.id}>
              {chapterLabel(c)}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="script-link" disabled={!last || choice.throughId === last.id} onClick={() => set({ throughId: last.id })}>
        {progress.converted ? "全部剩余" : "全部"}
      </button>
      {forecastLines(progress, choice).map((l) => (
        <p key={l}>{l}</p>
      ))}
      <Choices legend="分集方式" name="grouping" labels={GROUPING_LABELS} value={choice.grouping} onChange={(grouping) => regroup({ grouping })} />
      <Choices legend="改编力度" name="fidelity" labels={FIDELITY_LABELS} value={choice.fidelity} onChange={(fidelity) => regroup({ fidelity })} />
      <label>
        <input type="checkbox" checked={choice.syncLore} onChange={(e) => set({ syncLore: e.target.checked })} />
        同步这几章的设定
      </label>
      {choice.syncLore && <p className="script-note">从新集起，设定和人物关系会与小说对齐，覆盖你在剧本里的相关改动。完成后可撤销这次转换。</p>}
      <label>
        <input type="checkbox" checked={choice.reviewOutline} onChange={(e) => set({ reviewOutline: e.target.checked })} />
        先确认剧集架构
      </label>
    </div>
  );
}

/** "从小说转换": what to convert, then the architecture, then the price and the start. */
export function ConversionDialog({
  bookPath,
  draftId,
  onStarted,
  onClose,
}: {
  bookPath: string;
  draftId: number;
  onStarted: (e: StartedEpisode) => void;
  onClose: () => void;
}) {
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [choice, setChoice] = useState<ConversionChoice | null>(null);
  const [proposal, setProposal] = useState<ScriptProposal | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    api.scriptProgress(bookPath).then(
      (progress) => {
        if (!live) return;
        setLoaded({ kind: "form", progress });
        setChoice(defaultChoice(progress));
      },
      (failure) => live && setLoaded({ kind: "failed", error: errorText(failure) }),
    );
    return () => {
      live = false;
    };
  }, [bookPath, attempt]);

  const reload = () => (setLoaded({ kind: "loading" }), setAttempt((n) => n + 1));
  const progress = loaded.kind === "form" ? loaded.progress : null;
  const reviewing = proposal !== null && progress !== null;
  const title = reviewing ? "确认剧集架构" : progress?.converted ? "继续转换" : "从小说转换";
  let target: ConversionTarget | null = null;
  if (choice && choice.throughId !== null) {
    const input = {
      draftId,
      throughChapterId: choice.throughId,
      fidelity: choice.fidelity,
      reviewOutline: choice.reviewOutline,
      grouping: choice.grouping,
      syncLore: choice.syncLore,
    };
    target = {
      kind: "conversion",
      input: reviewing ? { ...input, throughChapterId: proposal.chapters[proposal.chapters.length - 1]?.id ?? input.throughChapterId, proposal } : input,
    };
  }
  const count = proposal ? Math.min(10, proposal.plan.episodes.length) : 0;
  const label = reviewing ? `按架构写正文（本批最多 ${count} 集）` : choice?.reviewOutline ? "生成剧集架构" : "生成剧集架构和正文";
  return (
    <Dialog label={title} className="draft-dialog script-convert-dialog" onCancel={onClose}>
      <h2>{title}</h2>
      {loaded.kind === "loading" && <p>正在读取章节…</p>}
      {loaded.kind === "failed" && (
        <p role="alert">
          {loaded.error}{" "}
          <button type="button" className="script-link" onClick={reload}>
            重试
          </button>
        </p>
      )}
      {progress && nothingLeftText(progress) && <p>{nothingLeftText(progress)}</p>}
      {progress && choice && !reviewing && progress.remaining.length > 0 && <ChoiceForm progress={progress} choice={choice} onChoice={setChoice} />}
      {reviewing && choice && <ArchitectureReview proposal={proposal} nextEpisode={progress.nextEpisode} grouping={choice.grouping} onChange={setProposal} />}
      {loaded.kind !== "form" ? (
        <button type="button" className="button" onClick={onClose}>
          取消
        </button>
      ) : (
        <ConversionQuote bookPath={bookPath} target={target} label={label} onStarted={onStarted} onClose={onClose} onProposal={setProposal} onRetry={reload} />
      )}
    </Dialog>
  );
}
